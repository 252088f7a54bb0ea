// The record that `whoami` prints: the signed-in user, the current access
// token (always without its secret) and the API server of the connection.
// Made and read on the command's thread.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/token.h"
#include "cartavokit/entity/types/user.h"
#include "cartavokit/instance.h"

namespace cav::handlers {

namespace models = cartavokit::entity::models;

// The printed shape: the user's fields, then the token's (a name the user
// record has is the user's: "Name", "Id", "DateCreated"), then "Host".
struct ConfigRecord : models::User, models::Token {
  std::string Host;

  static const schema::RecordSchema& schema();
};

class Config : public schema::RecordHolder {
 public:
  Config(cartavokit::entity::types::User user, cartavokit::entity::types::Token token, std::string host);

  // The operations of the token's and the user's wrappers, offered on the
  // record; whoami prints the record's fields and calls none of them.
  cartavokit::entity::types::Application Application() const { return token_.Application(); }
  const std::string& Email() const { return user_.Email(); }
  auto History() const { return user_.History(); }
  std::string Href() const { return user_.Href(); }
  std::string ID() const { return user_.ID(); }
  const std::string& LoggedInUserID() const { return user_.LoggedInUserID(); }
  const std::string& LoggedInUserName() const { return user_.LoggedInUserName(); }
  std::string Name() const { return user_.Name(); }
  const std::string& Host() const { return record_.Host; }

  schema::ConstRecordRef record() const override { return schema::Ref(record_); }

 private:
  cartavokit::entity::types::User user_;
  cartavokit::entity::types::Token token_;
  ConfigRecord record_;
};

// Reads the signed-in user (GET "/v1pre3/users/current"), then the current
// token (GET "/v1pre3/oauthv2/token/current"), clears the token's secret and
// sets Host to the instance's server without its user name and password. The
// first failure is returned.
base::Result<std::shared_ptr<Config>> NewConfig(const cartavokit::Instance& instance);

}  // namespace cav::handlers
