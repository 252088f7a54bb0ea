// Files of the newer API generation: a single file's download listing.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/entity/types/capabilities.h"

namespace cav::cartavokit::entity::types {

class File : public Wrapper<models::File>, public connector::Entity, public GetterEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/files/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // This one file, read again from the href with its content link resolved;
  // the extensions do not apply to a single file.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
};

namespace constructor {
extern const connector::ConstructorFn File;
}  // namespace constructor

namespace getter {
// GET "/v2/files/{id}".
base::Result<types::File> File(const ConnectorPtr& connector, const std::string& id);
// GET "/v1pre3/files/{id}".
base::Result<types::File> V1File(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
