/*
 * Fetches the signed-in user and opens an activity feed from the history link in the user's
 * record.
 */
#include "cartavokit/entity/types/user.h"

namespace cav::cartavokit::entity::types {

std::string User::Href() const { return Path("/v1pre3/users/%s", record().Id); }

base::Result<std::shared_ptr<history::Feed>> User::History() const {
  // Feed::New refuses an empty link too, but this check comes first to explain it in terms of the
  // account.
  if (record().HrefHistory.empty()) {
    return base::Error::New(
        "the history feature is not enabled for this account, are you logged in to an enterprise domain?");
  }
  return history::Feed::New(connector(), record().HrefHistory, history::kOldestFirst, 10);
}

namespace getter {
base::Result<types::User> User(const ConnectorPtr& connector) {
  return GetOne<types::User>(connector, "/v1pre3/users/current");
}
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
