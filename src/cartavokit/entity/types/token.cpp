/*
 * Asks the service to describe an access token and wraps the decoded record.
 */
#include "cartavokit/entity/types/token.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/application.h"

namespace cav::cartavokit::entity::types {

Application Token::Application() const { return types::Application(connector(), record().Application); }

base::Result<Token> TokenReflect(const ConnectorPtr& connector, const std::string& token) {
  CAV_ASSIGN_OR_RETURN(connector::Url url, connector->URLf("/v1pre3/oauthv2/token/current"));
  if (!token.empty()) url.SetQuery({{"access_token", {token}}});
  base::http::Request req;
  req.url = url.String();
  // The wrapper starts over an empty record, which the decode below fills in place through
  // t.record().
  Token t(connector, std::make_shared<models::Token>());
  auto reply = connector->Do(std::move(req));
  // Only a successful reply is checked here; a failed one goes on to DecodeReplyInto with its
  // error.
  if (reply.ok()) CAV_RETURN_IF_ERROR(connector::RequireGotRecord(*reply, "GET", url));
  CAV_RETURN_IF_ERROR(DecodeReplyInto(schema::MutRef(t.record()), reply));
  return t;
}

}  // namespace cav::cartavokit::entity::types
