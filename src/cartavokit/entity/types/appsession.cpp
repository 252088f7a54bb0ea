/*
 * Reads and changes app sessions, and reaches their inputs and outputs through named properties. A
 * property is fetched first and its items are then paged through a constructor that fixes their
 * type; most listings here take that route through one helper. State changes are value updates on
 * one path, with the record as target of the reply, so the const methods can still change the
 * record's contents. Closing is built on the execution state update. The older-generation wrapper
 * only reads.
 */
#include "cartavokit/entity/types/appsession.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/io/download.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

namespace {

// The Id replaces %s. Href, the value updates, Children and the getter share this pattern, while
// Stop and the listing of all sessions spell out their own paths and must be kept in step with it.
constexpr std::string_view kAppSessionPath = "/v2/appsessions/%s";

// The reply of the children read: the app session's own members (not used)
// and its children.
struct ChildResponse : models::AppSession {
  // Filled only when the request asks for children, which is why the one reader of this type,
  // AppSession::Children, adds the "include" condition.
  schema::List<models::AppSession> Children;
  static const schema::RecordSchema& schema() {
    using Self = ChildResponse;
    using AppSessionRecord = models::AppSession;
    // Built on the first call and then reused, so returning a reference to it is valid for the
    // rest of the program.
    static const schema::RecordSchema s("childResponse", {
        CAV_INCLUDE(AppSessionRecord),
        CAV_FIELD(Children),
    });
    return s;
  }
};

// The items of the named property of an entity, decoded by constructor.
Result<connector::PaginatorPtr> PropertyItems(const ConnectorPtr& connector, const connector::Linker& entity,
                                              const std::string& name, const connector::ConstructorFn& constructor,
                                              const std::map<std::string, std::string>& params = {}) {
  // The property is requested here, so a missing or unreadable one fails at once, before the
  // caller has a pager. The params travel with this read; an empty map adds none.
  CAV_ASSIGN_OR_RETURN(PropertyPtr p, property::GetWithParams(connector, entity, name, params));
  return p->Items(constructor);
}

}  // namespace

std::string AppSession::Href() const { return Path(kAppSessionPath, record().Id); }

types::Application AppSession::Application() const { return types::Application(connector(), record().Application); }

Result<io::GetterContainerPtr> AppSession::Getter(const std::vector<std::string>& extensions) const {
  // Unlike OutputDataSets, this read carries the "Exclude" key, so a download and a listing of the
  // same session may cover different datasets.
  CAV_ASSIGN_OR_RETURN(connector::PaginatorPtr datasets,
                       PropertyItems(connector(), *this, "Output.Datasets", constructor::DataSet,
                                     {{"Exclude", "NonAccessible"}}));
  // The files are collected during this call, so the local pager need not outlive it. The
  // container gets its own copy of the session wrapper.
  return io::NewMultiGetterContainer(connector(), false, std::make_shared<AppSession>(*this), *datasets,
                                     extensions, io::EntityItem<DataSet>());
}

io::GetterContainerPtr AppSession::LogFiles(bool resolve, const std::vector<std::string>& extensions) const {
  return io::LogFiles(connector(), resolve, std::make_shared<AppSession>(*this), extensions);
}

Result<PropertyPtr> AppSession::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<PropertyPtr> AppSession::PropertyWithParams(const std::string& name,
                                                   const std::map<std::string, std::string>& params) const {
  return property::GetWithParams(connector(), *this, name, params);
}

Result<std::vector<PropertyPtr>> AppSession::Properties() const { return detail::AllProperties(connector(), *this); }

Error AppSession::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

Result<connector::PaginatorPtr> AppSession::InputBioSamples() const {
  return PropertyItems(connector(), *this, "Input.Biosamples", constructor::BioSample);
}

Result<connector::PaginatorPtr> AppSession::InputDataSets() const {
  return PropertyItems(connector(), *this, "Input.Datasets", constructor::DataSet);
}

Result<connector::PaginatorPtr> AppSession::OutputDataSets() const {
  return PropertyItems(connector(), *this, "Output.Datasets", constructor::DataSet);
}

Result<bool> AppSession::IsMultiNode() const {
  // A failed property read is returned as it is. Only the later steps, opening the items and
  // taking the first, get the added message.
  CAV_ASSIGN_OR_RETURN(PropertyPtr p, Property("Cartavo.Private.IsMultiNode"));
  auto fail = [](const Error& cause) { return cause.Wrap("failed parsing appsession multi-node property"); };
  auto items = p->Items();
  if (!items.ok()) return fail(items.error());
  // Just the first item is looked at: "True" followed by "False" answers true. The comparison
  // below is exact, so "true" answers false.
  Result<connector::Item> first = (*items)->Next();
  if (!first.ok()) return fail(first.error());
  // Only a text value can read "True"; any other value answers false.
  const auto* text = std::any_cast<std::string>(&first.value());
  return text != nullptr && *text == "True";
}

Error AppSession::Rename(const std::string& name) const {
  // The wrapper is const but its record is not, so after a successful rename Name() reads from a
  // record that has taken the reply.
  return entity::UpdateValues(connector(), schema::MutRef(record()), kAppSessionPath, {record().Id}, {{"Name", name}});
}

Error AppSession::SetDeliveryState(const std::string& status) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), kAppSessionPath, {record().Id},
                      {{"DeliveryStatus", status}});
}

Error AppSession::SetQcState(const std::string& status, const std::string& summary) const {
  // Both values go out in one update, so the status and its explanation are not split over two
  // requests. StatusSummary is also the key that SetExecutionState writes, so the two methods
  // share a single summary.
  return entity::UpdateValues(connector(), schema::MutRef(record()), kAppSessionPath, {record().Id},
                      {{"QcStatus", status}, {"StatusSummary", summary}});
}

Error AppSession::SetExecutionState(const std::string& status, const std::string& summary) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), kAppSessionPath, {record().Id},
                      {{"ExecutionStatus", status}, {"StatusSummary", summary}});
}

Error AppSession::Update(const std::string& field, const std::string& value) const {
  // Maps the names callers use to the service's keys. Update("qc-status", value) sends "QcStatus"
  // alone, whereas SetQcState can send a summary with it.
  static const FieldMap kFields = {
      {"name", "Name"},
      {"exec-status", "ExecutionStatus"},
      {"qc-status", "QcStatus"},
      {"delivery-status", "DeliveryStatus"},
  };
  return entity::UpdateField(connector(), schema::MutRef(record()), kAppSessionPath, {record().Id}, kFields, field, value);
}

Error AppSession::Stop() const {
  // The result of the POST is passed on whole, so a failed request comes back as this method's
  // error. Otherwise the reply is decoded into this session's record.
  return DecodeReplyInto(schema::MutRef(record()),
                         connector()->Post(nullptr, "/v2/appsessions/%s/stop", {record().Id}));
}

Error AppSession::Close(const Error& failure, const std::string& summary) const {
  // A failure's text may quote a local file name in any bytes; the session
  // must still be closed, so what cannot be sent is sent escaped.
  if (failure) return SetExecutionState("Aborted", base::EscapeInvalid(failure.message()));
  return SetExecutionState("Complete", base::EscapeInvalid(summary));
}

Error AppSession::Delete() const { return entity::Delete(connector(), *this); }

Result<std::vector<AppSession>> AppSession::Children() const {
  // The condition is added to the finished URL, before the request copies it as text. For Id 5
  // this reads "/v2/appsessions/5" with "include=children".
  CAV_ASSIGN_OR_RETURN(connector::Url url, connector()->URLf(kAppSessionPath, {record().Id}));
  CAV_RETURN_IF_ERROR(connector::ApplyFilterURL(url, {connector::filter::Filter("include", "children")}));
  base::http::Request req;
  req.method = "GET";
  req.url = url.String();
  // A separate reply object is used, so this session's record stays as it was even though the
  // reply repeats its members.
  ChildResponse reply;
  CAV_RETURN_IF_ERROR(DecodeReplyInto(schema::MutRef(reply), connector()->Do(std::move(req))));
  std::vector<AppSession> out;
  out.reserve(reply.Children.size());
  // The records can be moved out because the reply is local and not used again. A session without
  // children gives an empty list, not an error.
  for (auto& child : reply.Children) out.emplace_back(connector(), std::move(child));
  return out;
}

std::string V1AppSession::Href() const { return Path("/v1pre3/appsessions/%s", record().Id); }

Result<PropertyPtr> V1AppSession::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> V1AppSession::Properties() const { return detail::AllProperties(connector(), *this); }

Result<connector::PaginatorPtr> V1AppSession::OutputAppResults() const {
  // No query keys are added here, nor in OutputSamples. Each item becomes a full wrapper on this
  // connector and can make requests of its own.
  return PropertyItems(connector(), *this, "Output.AppResults", constructor::AppResult);
}

Result<connector::PaginatorPtr> V1AppSession::OutputSamples() const {
  return PropertyItems(connector(), *this, "Output.Samples", constructor::Sample);
}

namespace constructor {
// Paged listings use these to turn each JSON item into a wrapper. The two differ in record type
// and in the path of later requests, so the choice decides which API generation an item talks to.
const connector::ConstructorFn AppSession = Construct<types::AppSession>();
const connector::ConstructorFn V1AppSession = Construct<types::V1AppSession>();
}  // namespace constructor

namespace getter {
Result<types::AppSession> AppSession(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::AppSession>(connector, kAppSessionPath, {id});
}
Result<types::V1AppSession> V1AppSession(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::V1AppSession>(connector, "/v1pre3/appsessions/%s", {id});
}
}  // namespace getter

namespace filters {
Result<connector::PaginatorPtr> AppSessions(const ConnectorPtr& connector,
                                            const std::vector<connector::filter::Filter>& filters) {
  return entity::List(connector, "/v2/appsessions", {}, filters, constructor::AppSession);
}
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
