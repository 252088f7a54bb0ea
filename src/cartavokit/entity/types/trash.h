// Items in the trash: what they hold and their restore.
#pragma once

#include <any>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"

namespace cav::cartavokit::entity::types {

class TrashItem : public Wrapper<models::TrashItem>, public connector::Entity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/trash/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }
  // The kind of the deleted entity.
  const std::string& Type() const { return record().Type; }

  // True when the item's inclusions hold exactly that text.
  bool Contains(const std::string& inclusion) const;
  bool Metadata() const { return Contains("METADATA"); }
  bool Filedata() const { return Contains("FILEDATA"); }

  // POST "/v1pre3/trash/{Id}/restorefromtrash" without a body; the reply is
  // not read: any 2xx is a restore whatever its body, an error status fails
  // with the connector's error.
  base::Error Restore() const;
};

namespace constructor {
extern const connector::ConstructorFn TrashItem;
// A TrashItem whose Type is inferred from the deleted entity it holds.
extern const connector::ConstructorFn V2TrashItem;
}  // namespace constructor

namespace getter {
// GET "/v1pre3/trash/{id}"; the type is the service's.
base::Result<types::TrashItem> TrashItem(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace filters {
// GET "/v1pre3/users/current/trash".
base::Result<connector::PaginatorPtr> Trash(const ConnectorPtr& connector);
// GET "/v2/trash", each item's type inferred.
base::Result<connector::PaginatorPtr> V2Trash(const ConnectorPtr& connector);
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
