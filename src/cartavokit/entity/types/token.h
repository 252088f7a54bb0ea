// Access tokens as the service describes them.
#pragma once

#include <any>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"

namespace cav::cartavokit::entity::types {

class Application;  // application.h

class Token : public Wrapper<models::Token> {
 public:
  using Wrapper::Wrapper;

  std::any Model() const { return ModelValue(); }
  // A wrapper over a copy of the application the token was issued to, on
  // this connector; no request.
  types::Application Application() const;
};

// GET "/v1pre3/oauthv2/token/current": the connector's own token when token
// is empty, else that token (sent as the query "access_token").
base::Result<Token> TokenReflect(const ConnectorPtr& connector, const std::string& token = {});

}  // namespace cav::cartavokit::entity::types
