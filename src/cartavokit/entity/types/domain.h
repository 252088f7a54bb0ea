// An enterprise domain: identity only; its name is its identifier.
#pragma once

#include <any>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"

namespace cav::cartavokit::entity::types {

class Domain : public Wrapper<models::Domain>, public connector::Entity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/domains/{ID}"
  std::string ID() const override { return record().ID; }
  std::string Name() const override { return record().ID; }
  std::any Model() const override { return ModelValue(); }
};

namespace constructor {
extern const connector::ConstructorFn Domain;
}  // namespace constructor

namespace getter {
// GET "/v2/domains/{id}".
base::Result<types::Domain> Domain(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
