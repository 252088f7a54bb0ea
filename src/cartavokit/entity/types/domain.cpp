/*
 * Gives domains their path, constructor and single read; Href and the getter spell the path
 * separately, so a change to one must be made to both.
 */
#include "cartavokit/entity/types/domain.h"

namespace cav::cartavokit::entity::types {

std::string Domain::Href() const { return Path("/v2/domains/%s", record().ID); }

namespace constructor {
const connector::ConstructorFn Domain = Construct<types::Domain>();
}  // namespace constructor

namespace getter {
base::Result<types::Domain> Domain(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::Domain>(connector, "/v2/domains/%s", {id});
}
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
