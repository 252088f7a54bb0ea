/*
 * Builds requests for applications and turns the replies into typed objects. Reading one
 * application, listing them, listing an application's app sessions, renaming and launching all go
 * to the same "/v1pre3" resource, with the Id placed in the path. App sessions obtained here, by
 * listing or by launch, are of the type AppSession, whose own later requests go to
 * "/v2/appsessions". Rename passes the wrapped record along as the target of the reply.
 */
#include "cartavokit/entity/types/application.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/dataset.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

std::string Application::Href() const { return Path("/v1pre3/applications/%s", record().Id); }

// An empty list gives no conditions, so the listing is not narrowed by status. Two statuses give
// two separate entries with the same key, not one joined value. EntityAppResults builds its query
// here too.
std::vector<connector::filter::Filter> StatusesQuery(const std::vector<connector::filter::ExecutionStatus>& statuses) {
  std::vector<connector::filter::Filter> out;
  for (const auto& s : statuses) out.emplace_back("Statuses", s.String());
  return out;
}

connector::PaginatorPtr Application::AppSessions(const std::vector<connector::filter::ExecutionStatus>& statuses) const {
  return detail::Listing(connector(), "/v1pre3/applications/%s/appsessions", {record().Id}, StatusesQuery(statuses),
                         constructor::AppSession);
}

Error Application::Rename(const std::string& name) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), "/v1pre3/applications/%s", {record().Id},
                             {{"Name", name}});
}

Result<AppSession> Application::Launch(const models::LaunchSpec& spec) const {
  // The types:: prefix is needed: inside the class, plain Launch would find this member and hide
  // the free function.
  return types::Launch(connector(), record().Id, spec);
}

Result<AppSession> Launch(const ConnectorPtr& connector, const std::string& applicationId,
                          const models::LaunchSpec& spec) {
  CAV_ASSIGN_OR_RETURN(connector::Payload payload,
                       detail::PostOrdered(connector, schema::Encode(schema::Ref(spec)),
                                           "/v1pre3/applications/%s/appsessions", {applicationId}));
  // The order matters, because the payload may be looked into only once it is known to hold a
  // value.
  if (!payload.has_value() || payload->is_null()) {
    return base::Errorf("launching application {}: the reply holds no app session", applicationId);
  }
  // An empty record is created first to give the decoder a target. If decoding fails, the error is
  // returned and this half-filled session is dropped.
  AppSession session(connector, std::make_shared<models::AppSession>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(session.record()), payload));
  return session;
}

namespace constructor {
const connector::ConstructorFn Application = Construct<types::Application>();
}  // namespace constructor

namespace getter {
Result<types::Application> Application(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::Application>(connector, "/v1pre3/applications/%s", {id});
}
}  // namespace getter

namespace filters {
Result<connector::PaginatorPtr> Applications(const ConnectorPtr& connector, const std::vector<std::string>& categories) {
  return entity::List(connector, "v1pre3/applications", {}, Generic("category", categories), constructor::Application);
}
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
