/*
 * Builds a library's paths from its Id and hands the requests on: lookups go to GetOne, requeues
 * to the setter shared with pools and preparation requests. Pools come from the record already
 * held.
 */
#include "cartavokit/entity/types/library.h"

#include "cartavokit/entity/types/pool.h"
#include "cartavokit/entity/types/preprequest.h"

namespace cav::cartavokit::entity::types {

std::string Library::Href() const { return Path("/v2/libraries/%s", record().Id); }

std::vector<Pool> Library::Pools() const {
  std::vector<Pool> out;
  for (const models::Pool& p : record().Pools) out.emplace_back(connector(), p);
  return out;
}

// For library 12 the suffix makes the path /v2/libraries/12/labrequeues.
base::Error Library::Requeue(std::int64_t additionalYield) const {
  return setter::AdditionalYield(connector(), Href() + "/labrequeues", additionalYield);
}

namespace constructor {
const connector::ConstructorFn Library = Construct<types::Library>();
}  // namespace constructor

namespace getter {
base::Result<types::Library> Library(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::Library>(connector, "/v2/libraries/%s", {id});
}
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
