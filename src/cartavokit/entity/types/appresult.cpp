/*
 * Ties an app result to its files, properties and originating app session. The wrapper keeps only
 * the connector and the record; its methods pass these, or the wrapper itself as the linked
 * entity, to shared helpers for transfers, properties and deletion. An app result is obtained by
 * id, from a listing under another entity, or by creating one in a project.
 */
#include "cartavokit/entity/types/appresult.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/upload.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

std::string AppResult::Href() const { return Path("/v1pre3/appresults/%s", record().Id); }

Result<io::GetterContainerPtr> AppResult::Getter(const std::vector<std::string>& extensions) const {
  // The container receives its own heap copy of the wrapper, so it does not depend on how long
  // this object lives.
  return io::NewGetterContainer(connector(), false, std::make_shared<AppResult>(*this), extensions);
}

Result<io::PutterContainerPtr> AppResult::Putter() const {
  return io::NewPutterContainer(connector(), Path("/v1pre3/appresults/%s", record().Id));
}

types::AppSession AppResult::AppSession() const {
  // The types:: prefix is needed because within the class the plain name means this method. The
  // embedded record is converted first, since the AppSession wrapper accepts only the newer record
  // type.
  return types::AppSession(connector(), models::ToV2AppSession(record().AppSession));
}

Error AppResult::Delete() const { return entity::Delete(connector(), *this); }

Result<PropertyPtr> AppResult::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> AppResult::Properties() const { return detail::AllProperties(connector(), *this); }

Error AppResult::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

connector::PaginatorPtr EntityAppResults(const ConnectorPtr& connector, const connector::Linker& entity,
                                         const std::vector<connector::filter::ExecutionStatus>& statuses) {
  // Only the entity's href is used, so whatever has one can be the parent: "/v1pre3/projects/7" is
  // listed from "/v1pre3/projects/7/appresults".
  return detail::HrefListing(connector, entity.Href(), "/appresults", StatusesQuery(statuses),
                             constructor::AppResult);
}

namespace constructor {
const connector::ConstructorFn AppResult = Construct<types::AppResult>();
}  // namespace constructor

namespace getter {
Result<types::AppResult> AppResult(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::AppResult>(connector, "/v1pre3/appresults/%s", {id});
}
}  // namespace getter

namespace creator {
Result<types::AppResult> AppResult(const ConnectorPtr& connector, const std::string& projectId,
                                   const std::string& name, const std::string& description) {
  // The ordered JSON type keeps the keys as written, "Name" before "Description". An empty
  // description is still sent, as an empty string.
  nlohmann::ordered_json body = {{"Name", name}, {"Description", description}};
  CAV_ASSIGN_OR_RETURN(connector::Payload payload,
                       detail::PostOrdered(connector, body, "/v1pre3/projects/%s/appresults", {projectId}));
  // The service has already answered the POST here, so this error does not prove that nothing was
  // created.
  if (!payload.has_value() || payload->is_null()) {
    return base::Errorf("creating app result {}: the reply holds no app result", Quote(name));
  }
  types::AppResult made(connector, std::make_shared<models::AppResult>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(made.record()), payload));
  return made;
}
}  // namespace creator

}  // namespace cav::cartavokit::entity::types
