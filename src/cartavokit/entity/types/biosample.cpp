/*
 * Reads and updates biosamples, and lists what hangs off them. Some listings use a path below the
 * biosample, while app sessions and datasets come from the general listings narrowed by a
 * condition on the biosample's Id. Yields and the lock state are not taken from the held record:
 * each call reads the biosample again with an "Include" key and decodes into a small reply type of
 * its own. Updates instead use the held record as the target of the reply.
 */
#include "cartavokit/entity/types/biosample.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/lane.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/preprequest.h"
#include "cartavokit/io/download.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

namespace {

// Shared by Href, the "Include" reads, most updates and the getter. LabRequeues and Unlock write
// the same prefix out in full, so a change of path must reach them too.
constexpr std::string_view kBioSamplePath = "/v2/biosamples/%s";

// The reply of the biosample read with the aggregation check.
struct AggregationResponse {
  // Both flags start as false, so if the reply sets neither, Locked answers false.
  bool UserHasUnlockedBioSampleForAggregation = false;
  bool HasFastqDatasetsAggregatedFromMultipleSources = false;
  static const schema::RecordSchema& schema() {
    using Self = AggregationResponse;
    static const schema::RecordSchema s("aggregationResponse", {
        CAV_FIELD(UserHasUnlockedBioSampleForAggregation),
        CAV_FIELD(HasFastqDatasetsAggregatedFromMultipleSources),
    });
    return s;
  }
};

struct YieldsResponse {
  schema::List<models::BioSampleYield> Yields;
  static const schema::RecordSchema& schema() {
    using Self = YieldsResponse;
    static const schema::RecordSchema s("yieldsResponse", {CAV_FIELD(Yields)});
    return s;
  }
};

// GET of the biosample with "Include" set to what, decoded into reply.
Error ReadIncluding(const BioSample& b, const std::string& what, schema::RecordRef reply) {
  // The steps are URL, then condition, then request; a failure in either of the first two returns
  // before anything is sent. Taking the reply as a record reference lets one function serve both
  // reply types.
  CAV_ASSIGN_OR_RETURN(connector::Url url, b.connector()->URLf(kBioSamplePath, {b.record().Id}));
  CAV_RETURN_IF_ERROR(connector::ApplyFilterURL(url, {Filter("Include", what)}));
  base::http::Request req;
  req.url = url.String();
  return DecodeReplyInto(reply, b.connector()->Do(std::move(req)));
}

// The caller's filters followed by the condition on this biosample.
std::vector<Filter> InputOf(const BioSample& b, std::vector<Filter> filters) {
  // The list arrives by value, so the caller's own filters are not changed. With no filters the
  // result is still one condition, which keeps the listing from covering every biosample.
  filters.emplace_back("InputBiosamples", b.record().Id);
  return filters;
}

}  // namespace

std::string BioSample::Href() const { return Path(kBioSamplePath, record().Id); }

connector::PaginatorPtr BioSample::RunLaneSummaries() const {
  return detail::HrefListing(connector(), Href(), "/runlanesummaries", {}, constructor::RunLaneSummary);
}

connector::PaginatorPtr BioSample::LabRequeues(const LabQueueType& type) const {
  // The items are plain models::LabRequeue records, not wrappers, because of the constructor given
  // here.
  return detail::Listing(connector(), "/v2/biosamples/%s/labrequeues", {record().Id}, {Filter("type", type)},
                         constructor::LabRequeueModel);
}

connector::PaginatorPtr BioSample::Libraries() const {
  return detail::HrefListing(connector(), Href(), "/libraries", {}, constructor::Library);
}

connector::PaginatorPtr BioSample::PrepRequests() const {
  return detail::HrefListing(connector(), Href(), "/preprequests", {}, constructor::PrepRequest);
}

// Only the default project is wrapped. The types:: prefix is needed because the plain name means
// this method inside the class.
Project BioSample::Project() const { return types::Project(connector(), record().DefaultProject); }

connector::PaginatorPtr BioSample::AppSessions(const std::vector<Filter>& filters) const {
  return detail::Listing(connector(), "/v2/appsessions", {}, InputOf(*this, filters), constructor::AppSession);
}

connector::PaginatorPtr BioSample::DataSets(const std::vector<Filter>& filters) const {
  return detail::Listing(connector(), "/v2/datasets", {}, InputOf(*this, filters), constructor::DataSet);
}

Result<io::GetterContainerPtr> BioSample::Getter(const std::vector<std::string>& extensions) const {
  connector::PaginatorPtr datasets = DataSets();
  // The datasets come from DataSets() without extra filters, so the download spans those that have
  // this biosample as input. The source entity is a copy of this wrapper, owned by the container.
  return io::NewMultiGetterContainer(connector(), false, std::make_shared<BioSample>(*this), *datasets, extensions,
                                     io::EntityItem<DataSet>());
}

Result<std::vector<models::BioSampleYield>> BioSample::Yields() const {
  YieldsResponse reply;
  CAV_RETURN_IF_ERROR(ReadIncluding(*this, "Yields", schema::MutRef(reply)));
  // The reply's list is copied into a plain vector, since the reply ends with this call. No yields
  // gives an empty vector.
  return std::vector<models::BioSampleYield>(reply.Yields.begin(), reply.Yields.end());
}

Result<bool> BioSample::Locked() const {
  AggregationResponse reply;
  CAV_RETURN_IF_ERROR(ReadIncluding(*this, "FastqDatasetAggregationCheck", schema::MutRef(reply)));
  // Locked needs both halves: data aggregated from several sources and no unlock by the user.
  // Aggregated true with unlocked false answers true; aggregated and unlocked both true answers
  // false; without aggregation the answer is false whatever the other flag says.
  return reply.HasFastqDatasetsAggregatedFromMultipleSources && !reply.UserHasUnlockedBioSampleForAggregation;
}

Error BioSample::Unlock() const {
  // The value is sent as the text "false". Locked reads the service afresh, so it does not rely on
  // what this reply leaves in the record.
  return entity::UpdateValues(connector(), schema::MutRef(record()), "/v2/biosamples/%s/aggregation", {record().Id},
                      {{"Locked", "false"}});
}

Error BioSample::Rename(const std::string& name) const {
  // The service's key is "BioSampleName"; "Name", which app sessions and applications use, is not
  // the key here.
  return entity::UpdateValues(connector(), schema::MutRef(record()), kBioSamplePath, {record().Id},
                      {{"BioSampleName", name}});
}

Error BioSample::Update(const std::string& field, const std::string& value) const {
  // The key behind "project" is "DefaultProjectId", so the value must be a project's id, not its
  // name. The entries "name" and "status" write the same keys as Rename and SetStatus.
  static const FieldMap kFields = {
      {"project", "DefaultProjectId"},
      {"name", "BioSampleName"},
      {"status", "Status"},
  };
  return entity::UpdateField(connector(), schema::MutRef(record()), kBioSamplePath, {record().Id}, kFields, field,
                     value);
}

Error BioSample::SetStatus(const std::string& status) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), kBioSamplePath, {record().Id}, {{"Status", status}});
}

Result<PropertyPtr> BioSample::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> BioSample::Properties() const { return detail::AllProperties(connector(), *this); }

Error BioSample::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

namespace constructor {
const connector::ConstructorFn BioSample = Construct<types::BioSample>();
// The connector is ignored because a plain record makes no requests. A listing item built here
// holds a models::LabRequeue, so readers must cast to exactly that type; an item that cannot be
// decoded yields an error instead.
const connector::ConstructorFn LabRequeueModel = [](const ConnectorPtr&,
                                                    const nlohmann::json& item) -> Result<connector::Item> {
  CAV_ASSIGN_OR_RETURN(models::LabRequeue r, schema::Decode<models::LabRequeue>(item));
  return connector::Item(std::move(r));
};
}  // namespace constructor

namespace getter {
Result<types::BioSample> BioSample(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::BioSample>(connector, kBioSamplePath, {id});
}
}  // namespace getter

namespace filters {
Result<connector::PaginatorPtr> BioSamples(const ConnectorPtr& connector, const std::vector<Filter>& filters) {
  return entity::List(connector, "/v2/biosamples", {}, filters, constructor::BioSample);
}
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
