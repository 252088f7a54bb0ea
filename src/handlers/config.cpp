#include "handlers/config.h"

#include "base/url.h"
#include "cartavokit/entity/types/token.h"
#include "cartavokit/entity/types/user.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "schema/schema.h"
#include "schema/schema_builder.h"

namespace cav::handlers {

namespace types = cartavokit::entity::types;

const schema::RecordSchema& ConfigRecord::schema() {
  using Self = ConfigRecord;
  using User = models::User;
  using Token = models::Token;
  static const schema::RecordSchema s("Config", {
                                                    CAV_INCLUDE(User),
                                                    CAV_INCLUDE(Token),
                                                    CAV_FIELD(Host),
                                                });
  return s;
}

Config::Config(types::User user, types::Token token, std::string host)
    : user_(std::move(user)), token_(std::move(token)) {
  static_cast<models::User&>(record_) = user_.record();
  static_cast<models::Token&>(record_) = token_.record();
  record_.Host = std::move(host);
}

base::Result<std::shared_ptr<Config>> NewConfig(const cartavokit::Instance& instance) {
  CAV_ASSIGN_OR_RETURN(types::User user, types::getter::User(instance.Connector()));
  CAV_ASSIGN_OR_RETURN(types::Token token, cartavokit::NewV1(instance).CurrentToken());
  // No output of the record may show the secret.
  token.record().AccessToken.clear();
  // Nor may it show a user name and password of the server's address, or
  // the values of credential parameters in its query.
  return std::make_shared<Config>(std::move(user), std::move(token), base::MaskUrlSecrets(instance.Host.String()));
}

}  // namespace cav::handlers
