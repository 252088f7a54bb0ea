/*
 * Serves a pool's libraries and requeues from paths built on its own Href(), so a change of that
 * path moves both requests.
 */
#include "cartavokit/entity/types/pool.h"

#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/preprequest.h"

namespace cav::cartavokit::entity::types {

std::string Pool::Href() const { return Path("/v2/librarypools/%s", record().Id); }

connector::PaginatorPtr Pool::Libraries() const {
  return detail::HrefListing(connector(), Href(), "/libraries", {}, constructor::Library);
}

// A yield of 5 for pool 12 posts to /v2/librarypools/12/labrequeues with
// RequestedAdditionalYield=5.
base::Error Pool::Requeue(std::int64_t additionalYield) const {
  return setter::AdditionalYield(connector(), Href() + "/labrequeues", additionalYield);
}

namespace constructor {
const connector::ConstructorFn Pool = Construct<types::Pool>();
}  // namespace constructor

}  // namespace cav::cartavokit::entity::types
