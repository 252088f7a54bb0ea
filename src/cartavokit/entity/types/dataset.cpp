/*
 * Sends dataset operations to the service and supplies the listing, property, POST and archive
 * helpers that other wrappers can share. Field and attribute updates hand over the record that all
 * copies of a wrapper share as the place for the reply, so each copy sees the change. Copy fills a
 * fresh record instead, and archiving or restoring leaves the record untouched. The detail
 * listings turn a bad path or filter into a pager that fails on read, so their callers have one
 * place to check for errors.
 */
#include "cartavokit/entity/types/dataset.h"

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/upload.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

const schema::RecordSchema& ArchiveSuccessItem::schema() {
  using Self = ArchiveSuccessItem;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. C++ guarantees that concurrent first calls initialise a local static once.
  static const schema::RecordSchema s("ArchiveSuccessItem", {
      CAV_FIELD(Id),
      CAV_FIELD(ResourceType),
      CAV_FIELD(Status),
      CAV_FIELD(Message),
  });
  return s;
}

const schema::RecordSchema& ArchiveFailureItem::schema() {
  using Self = ArchiveFailureItem;
  static const schema::RecordSchema s("ArchiveFailureItem", {
      CAV_FIELD(Id),
      CAV_FIELD(ErrorCode),
      CAV_FIELD(ErrorMessage),
  });
  return s;
}

// ArchiveOrRestore decides from the two failure members alone; the success members are decoded but
// not consulted there.
const schema::RecordSchema& ArchiveResponse::schema() {
  using Self = ArchiveResponse;
  static const schema::RecordSchema s("ArchiveResponse", {
      CAV_FIELD(SuccessItems),
      CAV_FIELD(TotalSuccessCount),
      CAV_FIELD(FailureItems),
      CAV_FIELD(TotalFailureCount),
  });
  return s;
}

namespace {

// Href, the single read, the updates and the upload target take their path from here. Copy spells
// out its own longer path, so a change here must be repeated there.
constexpr std::string_view kDataSetPath = "/v2/datasets/%s";

// Next never reports an end, only the stored error, so a loop over a pager must stop on an error
// as well as on the end.
class ErrorPager : public connector::Paginator {
 public:
  explicit ErrorPager(Error why) : why_(std::move(why)) {}
  Result<connector::Item> Next() override { return why_; }
  Result<int64_t> Total() override { return why_; }

 private:
  Error why_;
};

// Takes the URL still wrapped in its Result, so both listing helpers can pass on a failed path
// unchecked. The error test must come before the first *url, which has no value to give on
// failure. Filters are merged into the URL in place, before it is moved into the pager.
connector::PaginatorPtr PagerOver(const ConnectorPtr& connector, Result<connector::Url> url,
                                  const std::vector<Filter>& filters,
                                  connector::ConstructorFn constructor) {
  if (!url.ok()) return detail::FailingPager(url.error());
  if (Error e = connector::ApplyFilterURL(*url, filters)) return detail::FailingPager(e);
  return connector::NewPaginator(connector, std::move(*url), std::move(constructor));
}

}  // namespace

namespace detail {

connector::PaginatorPtr FailingPager(Error why) { return std::make_shared<ErrorPager>(std::move(why)); }

connector::PaginatorPtr Listing(const ConnectorPtr& connector, std::string_view format,
                                const connector::PathArgs& values, const std::vector<Filter>& filters,
                                connector::ConstructorFn constructor) {
  return PagerOver(connector, connector->URLf(format, values), filters, std::move(constructor));
}

connector::PaginatorPtr HrefListing(const ConnectorPtr& connector, const std::string& href,
                                    std::string_view suffix, const std::vector<Filter>& filters,
                                    connector::ConstructorFn constructor) {
  return PagerOver(connector, HrefURL(connector, href, suffix), filters, std::move(constructor));
}

Result<std::vector<PropertyPtr>> AllProperties(const ConnectorPtr& connector, const connector::Linker& entity) {
  CAV_ASSIGN_OR_RETURN(connector::PaginatorPtr all, property::All(connector, entity));
  Error err;
  // FromPager reports a failed read through err and not through its return value, so the list must
  // not be handed on before err is checked.
  auto list = property::FromPager(*all, &err);
  if (err) return err;
  return list;
}

// The library's plain json type sorts members by key, which would lose the order in which the
// caller added them; ordered_json keeps it as far as the request text.
Result<connector::Payload> PostOrdered(const ConnectorPtr& connector, const nlohmann::ordered_json& body,
                                       std::string_view format, const connector::PathArgs& values) {
  CAV_ASSIGN_OR_RETURN(connector::Url url, connector->URLf(format, values));
  base::http::Request req;
  req.method = "POST";
  req.url = url.String();
  CAV_ASSIGN_OR_RETURN(req.body, connector::BodyJson(body));
  req.body += "\n";
  return connector->Do(std::move(req));
}

Error ArchiveOrRestore(const ConnectorPtr& connector, bool archive, std::string_view idsKey,
                       std::string_view kind, const std::string& id) {
  // The outer braces hold one pair starting with a string, which the library reads as an object,
  // and array() keeps a single id a list: id 12 under DatasetIds gives {"DatasetIds": ["12"]}.
  nlohmann::json body = {{std::string(idsKey), nlohmann::json::array({id})}};
  ArchiveResponse reply;
  CAV_RETURN_IF_ERROR(DecodeReplyInto(schema::MutRef(reply),
                                      connector->Post(body, archive ? "/v2/archive" : "/v2/restore")));
  // A request that went through can still carry failures in its reply, so success needs both a
  // zero count and an empty list.
  if (reply.TotalFailureCount == 0 && reply.FailureItems.empty()) return Error();
  std::string why;
  if (!reply.FailureItems.empty()) {
    const ArchiveFailureItem& first = reply.FailureItems.front();
    why = first.ErrorMessage.empty() ? first.ErrorCode : first.ErrorMessage;
  }
  // Reached with no text when the list is empty or its first item has neither message nor code. A
  // count of 2 with an empty list gives "the service counted 2 failures".
  if (why.empty()) {
    why = "the service counted " + std::to_string(reply.TotalFailureCount) +
          (reply.TotalFailureCount == 1 ? " failure" : " failures");
  }
  return base::Errorf("Error {} {} {}: {}", archive ? "archiving" : "restoring", kind, base::http::CapReplyText(id),
                      base::http::CapReplyText(std::move(why)));
}

}  // namespace detail

std::string DataSet::Href() const { return Path(kDataSetPath, record().Id); }

AppSession DataSet::AppSession() const { return types::AppSession(connector(), record().AppSession); }

Project DataSet::Project() const { return types::Project(connector(), record().Project); }

Result<PropertyPtr> DataSet::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> DataSet::Properties() const { return detail::AllProperties(connector(), *this); }

Error DataSet::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

Error DataSet::Update(const std::string& field, const std::string& value) const {
  // Translates command field names to the service's: "qc-status" is sent as QcStatus. A further
  // updatable field needs an entry here.
  static const FieldMap kFields = {{"qc-status", "QcStatus"}};
  return entity::UpdateField(connector(), schema::MutRef(record()), kDataSetPath, {record().Id}, kFields,
                     field, value);
}

Result<io::GetterContainerPtr> DataSet::Getter(const std::vector<std::string>& extensions) const {
  // The container gets its own copy of the wrapper, so it may outlive this object; the copy still
  // shares the record.
  return io::NewGetterContainer(connector(), false, std::make_shared<DataSet>(*this), extensions);
}

Result<io::PutterContainerPtr> DataSet::Putter() const {
  return io::NewPutterContainer(connector(), Path(kDataSetPath, record().Id));
}

// The entity:: prefix is needed: inside the class, plain Delete finds this member, which takes no
// arguments.
Error DataSet::Delete() const { return entity::Delete(connector(), *this); }

Error DataSet::DeletePreserveMetadata() const { return entity::DeletePreserveMetadata(connector(), *this); }

Result<DataSet> DataSet::Copy(const std::string& destinationProjectId, bool keepParent) const {
  nlohmann::ordered_json body;
  body["ProjectId"] = destinationProjectId;
  // Without a parent session id the member is left out and the copy goes ahead, even when
  // keepParent is true.
  if (keepParent && !record().AppSession.Id.empty()) body["ParentAppSessionId"] = record().AppSession.Id;
  CAV_ASSIGN_OR_RETURN(connector::Payload payload,
                       detail::PostOrdered(connector(), body, "/v2/datasets/%s/copy", {record().Id}));
  if (!payload.has_value()) {
    return Error::New("the service answered the copy of dataset " + base::http::CapReplyText(record().Id) +
                      " without the new dataset");
  }
  // Starting from a copy of *this would share its record, and decoding would then overwrite the
  // source dataset with the new one.
  DataSet copy(connector(), std::make_shared<models::DataSet>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(copy.record()), payload));
  return copy;
}

Error DataSet::Archive() const {
  return detail::ArchiveOrRestore(connector(), true, "DatasetIds", "dataset", record().Id);
}

Error DataSet::Unarchive() const {
  return detail::ArchiveOrRestore(connector(), false, "DatasetIds", "dataset", record().Id);
}

Error DataSet::SetQcState(const std::string& status, const std::string& summary) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), kDataSetPath, {record().Id},
                      {{"QcStatus", status}, {"QcStatusSummary", summary}});
}

Error DataSet::SetUploadState(const std::string& status, const std::string& summary) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), kDataSetPath, {record().Id},
                      {{"UploadStatus", status}, {"UploadStatusSummary", summary}});
}

AttributeMap DataSet::Attributes() const {
  AttributeMap out;
  const nlohmann::json& all = record().Attributes.get();
  // Anything but an object, null included, gives an empty map. On an array, it.key() would throw.
  if (!all.is_object()) return out;
  for (auto it = all.begin(); it != all.end(); ++it) out.emplace(it.key(), it.value());
  return out;
}

Error DataSet::SetAttributes(const AttributeMap& attributes) const {
  // Made an object explicitly so that an empty map is sent as {}; a default json value would go
  // out as null.
  nlohmann::json groups = nlohmann::json::object();
  for (const auto& [group, values] : attributes) groups[group] = values.get();
  return DecodeReplyInto(schema::MutRef(record()),
                         connector()->Post(nlohmann::json{{"Attributes", groups}}, kDataSetPath, {record().Id}));
}

connector::PaginatorPtr EntityDataSets(const ConnectorPtr& connector, const connector::Linker& entity,
                                       const std::vector<Filter>& filters) {
  return detail::HrefListing(connector, entity.Href(), "/datasets", filters, constructor::DataSet);
}

namespace constructor {
// Here the name DataSet means this constant, so the class has to be written types::DataSet.
const connector::ConstructorFn DataSet = Construct<types::DataSet>();
}  // namespace constructor

namespace getter {
Result<types::DataSet> DataSet(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::DataSet>(connector, kDataSetPath, {id});
}
}  // namespace getter

namespace filters {
// Unlike EntityDataSets, this returns a Result, so callers must check it before they read from the
// pager.
Result<connector::PaginatorPtr> DataSets(const ConnectorPtr& connector, const std::vector<Filter>& filters) {
  return entity::List(connector, "/v2/datasets", {}, filters, constructor::DataSet);
}
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
