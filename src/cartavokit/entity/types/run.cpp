/*
 * Turns calls on a run into requests to the service, for an older record addressed by its single
 * Id and a newer record that carries two ids. Property calls and statistics start from a wrapper's
 * Href, while the newer record's updates, lane listings and pre-signed uploads go to the v2 path
 * with Id. The free functions fetch, list, create or update runs and wrap the decoded reply
 * together with the connector, which the wrapper's later calls go through.
 */
#include "cartavokit/entity/types/run.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/lane.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/upload.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

namespace {
constexpr std::string_view kV1RunPath = "/v1pre3/runs/%s";
constexpr std::string_view kV2RunPath = "/v2/runs/%s";
}  // namespace

std::string Run::Href() const { return Path(kV1RunPath, record().Id); }

// Hands the record over as a mutable reference although the method is const: constness of the
// wrapper does not extend to the record behind it.
Error Run::Rename(const std::string& name) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), kV1RunPath, {record().Id},
                      {{"ExperimentName", name}, {"Id", record().Id}});
}

// The container gets its own shared copy of the wrapper, so it does not depend on the lifetime of
// the object this is called on.
Result<io::GetterContainerPtr> Run::Getter(const std::vector<std::string>& extensions) const {
  return io::NewGetterContainer(connector(), true, std::make_shared<Run>(*this), extensions);
}

// The namespace is spelled out because a plain Delete here would name this member and hide the
// free function.
Error Run::Delete() const { return entity::Delete(connector(), *this); }

Error Run::DeletePreserveMetadata() const { return entity::DeletePreserveMetadata(connector(), *this); }

// The flag picks the direction, true to archive and false to restore; the remaining arguments must
// stay the same in both methods.
Error Run::Archive() const { return detail::ArchiveOrRestore(connector(), true, "RunIds", "run", record().Id); }

Error Run::Unarchive() const { return detail::ArchiveOrRestore(connector(), false, "RunIds", "run", record().Id); }

Result<PropertyPtr> Run::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> Run::Properties() const { return detail::AllProperties(connector(), *this); }

Error Run::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

// Needs V1Pre3Id to be filled: with Id "77" and V1Pre3Id "12" the href is "/v1pre3/runs/12".
// Property calls, statistics and the direct-upload record build on it, so using Id here would
// misdirect them.
std::string V2Run::Href() const { return Path(kV1RunPath, record().V1Pre3Id); }

// The direct-upload record lives under the older-generation path; the
// pre-signed resources under the newer one, which takes the newer id.
Result<io::PutterContainerPtr> V2Run::Putter() const {
  // For Id "77" and V1Pre3Id "12" the arguments are "/v1pre3/runs/12" and then "/v2/runs/77";
  // their order matters, as both are plain paths.
  return io::NewPutterContainer(connector(), Href(), Path(kV2RunPath, record().Id));
}

Result<io::GetterContainerPtr> V2Run::Getter(const std::vector<std::string>& extensions) const {
  return io::NewGetterContainer(connector(), true, std::make_shared<V2Run>(*this), extensions);
}

Error V2Run::Delete() const { return entity::Delete(connector(), *this); }

Error V2Run::DeletePreserveMetadata() const { return entity::DeletePreserveMetadata(connector(), *this); }

Error V2Run::Update(const models::RunUpdateRequest& request) const {
  // The setter yields an older-generation run, a different record type from this wrapper's, so the
  // value is dropped and only its error is passed on. A caller that needs the new values calls the
  // setter itself or fetches the run again.
  auto updated = setter::UpdateRun(connector(), record().Id, request);
  return updated.ok() ? Error() : updated.error();
}

// Addressed by Id under the v2 path, not through Href, which carries the other id.
connector::PaginatorPtr V2Run::LaneLibraryMappings() const {
  return detail::Listing(connector(), "/v2/runs/%s/lanelibrarymappings", {record().Id}, {},
                         constructor::LaneLibraryMapping);
}

connector::PaginatorPtr V2Run::LaneIndexSummaries() const {
  return detail::Listing(connector(), "/v2/runs/%s/laneindexsummaries", {record().Id}, {},
                         constructor::LaneIndexSummary);
}

Result<models::SequencingStats> V2Run::SequencingStats() const {
  CAV_ASSIGN_OR_RETURN(connector::Url url, HrefURL(connector(), Href(), "/sequencingstats"));
  base::http::Request req;
  req.url = url.String();
  models::SequencingStats stats;
  // The outcome of the request goes straight into the decoder, so one check covers both a failed
  // call and a reply that does not decode; the local stats are returned only after both succeed.
  CAV_RETURN_IF_ERROR(DecodeReplyInto(schema::MutRef(stats), connector()->Do(std::move(req))));
  return stats;
}

Result<PropertyPtr> V2Run::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> V2Run::Properties() const { return detail::AllProperties(connector(), *this); }

Error V2Run::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

namespace constructor {
// The types:: prefix is required: inside this namespace a bare Run names the constructor value
// being defined, not the class.
const connector::ConstructorFn Run = Construct<types::Run>();
const connector::ConstructorFn V2Run = Construct<types::V2Run>();
const connector::ConstructorFn LaneIndexSummary = [](const ConnectorPtr&,
                                                     const nlohmann::json& item) -> Result<connector::Item> {
  models::LaneIndexSummary s;
  Error err = schema::DecodeInto(schema::MutRef(s), item);
  if (err) return err;
  return connector::Item(std::move(s));
};
}  // namespace constructor

namespace getter {
// Run means the newer wrapper here and in the creator, but the older one in the constructor
// namespace; check the return type before swapping one for another.
Result<types::V2Run> Run(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::V2Run>(connector, kV2RunPath, {id});
}
Result<types::Run> V1Pre3Run(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::Run>(connector, kV1RunPath, {id});
}
}  // namespace getter

namespace filters {
Result<connector::PaginatorPtr> Runs(const ConnectorPtr& connector,
                                     const std::vector<connector::filter::Filter>& filters) {
  // The older constructor decides what the items can do: they offer Rename, Archive and Unarchive,
  // which the newer wrapper lacks.
  return entity::List(connector, "/v2/runs", {}, filters, constructor::Run);
}
}  // namespace filters

namespace creator {
Result<types::V2Run> Run(const ConnectorPtr& connector, const models::RunCreateRequest& request) {
  CAV_ASSIGN_OR_RETURN(connector::Payload payload,
                       detail::PostOrdered(connector, schema::Encode(schema::Ref(request)), "/v2/runs"));
  // Starts from a fresh record for the decoder to fill through the wrapper. The run's Href works
  // only once the reply has supplied V1Pre3Id.
  types::V2Run run(connector, std::make_shared<models::Run>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(run.record()), payload));
  return run;
}
}  // namespace creator

namespace setter {
Result<types::Run> UpdateRun(const ConnectorPtr& connector, const std::string& runId,
                             const models::RunUpdateRequest& request) {
  CAV_ASSIGN_OR_RETURN(connector::Payload payload, detail::PostOrdered(connector, schema::Encode(schema::Ref(request)),
                                                                       kV2RunPath, {runId}));
  // The record type must match the older generation, though the request went to the v2 path.
  types::Run run(connector, std::make_shared<models::V1Pre3Run>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(run.record()), payload));
  return run;
}
}  // namespace setter

}  // namespace cav::cartavokit::entity::types
