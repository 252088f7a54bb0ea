#include "cartavokit/entity/types/trash.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

std::string TrashItem::Href() const { return Path("/v1pre3/trash/%s", record().Id); }

bool TrashItem::Contains(const std::string& inclusion) const {
  const auto& includes = record().Includes;
  return std::find(includes.begin(), includes.end(), inclusion) != includes.end();
}

Error TrashItem::Restore() const {
  auto reply = connector()->Post(nullptr, "/v1pre3/trash/%s/restorefromtrash", {record().Id});
  // The reply is not read: any success status restored the item, whatever
  // its body holds (none, null, text that is not JSON). Only an error status
  // or a failed request is a failure, as the connector reports it.
  if (reply.ok() || reply.error().As<connector::UnreadableReply>() != nullptr) return Error();
  return reply.error();
}

namespace constructor {
const connector::ConstructorFn TrashItem = Construct<types::TrashItem>();
const connector::ConstructorFn V2TrashItem = [](const ConnectorPtr& c,
                                                const nlohmann::json& item) -> Result<connector::Item> {
  Made<types::TrashItem> m = Make<types::TrashItem>(c, item);
  if (m.error) return m.error;
  models::TrashItem& r = m.value.record();
  r.Type = r.DeletedDataset ? "Dataset"
           : r.DeletedRun   ? "Run"
           : r.DeletedProject ? "Project"
           : r.DeletedAppSession ? "AppSession"
                                 : "Unknown";
  return connector::Item(std::move(m.value));
};
}  // namespace constructor

namespace getter {
Result<types::TrashItem> TrashItem(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::TrashItem>(connector, "/v1pre3/trash/%s", {id});
}
}  // namespace getter

namespace filters {
Result<connector::PaginatorPtr> Trash(const ConnectorPtr& connector) {
  return entity::List(connector, "/v1pre3/users/current/trash", {}, {}, constructor::TrashItem);
}
Result<connector::PaginatorPtr> V2Trash(const ConnectorPtr& connector) {
  return entity::List(connector, "/v2/trash", {}, {}, constructor::V2TrashItem);
}
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
