/*
 * Addresses a run's sequencing statistics by the run's id, both in the item's href and in the
 * single GET that fetches them.
 */
#include "cartavokit/entity/types/seqstats.h"

#include "cartavokit/io/download.h"

namespace cav::cartavokit::entity::types {

std::string SeqStatItem::Href() const { return Path("/v2/runs/%s/sequencingstats", record().Run.Id); }

io::GetterContainerPtr SeqStatItem::Getter(const std::vector<std::string>& extensions) const {
  // The container gets its own shared copy of this item, so it does not depend on this object
  // staying alive.
  return io::NewGetterContainer(connector(), false, std::make_shared<SeqStatItem>(*this), extensions);
}

namespace constructor {
const connector::ConstructorFn SeqStat = Construct<types::SeqStatItem>();
}  // namespace constructor

namespace getter {
base::Result<types::SeqStatItem> SeqStatItem(const ConnectorPtr& connector, const std::string& runId) {
  return GetOne<types::SeqStatItem>(connector, "/v2/runs/%s/sequencingstats", {runId});
}
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
