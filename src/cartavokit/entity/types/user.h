// The signed-in user and the account's activity feed.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/history/history.h"

namespace cav::cartavokit::entity::types {

class User : public Wrapper<models::User>, public connector::Entity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/users/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  const std::string& Email() const { return record().Email; }
  // The person logged in, who may differ from the user described.
  const std::string& LoggedInUserID() const { return record().LoggedInUser.Id; }
  const std::string& LoggedInUserName() const { return record().LoggedInUser.Name; }

  // The account's activity, oldest first, ten records a page, read lazily;
  // fails without a request when the account has no history link (the history
  // command builds its own feed instead).
  base::Result<std::shared_ptr<history::Feed>> History() const;
};

namespace getter {
// GET "/v1pre3/users/current".
base::Result<types::User> User(const ConnectorPtr& connector);
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
