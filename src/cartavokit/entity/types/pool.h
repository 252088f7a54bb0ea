// Library pools: their libraries and requeues. These complete the client of
// the service's pool operations, whether or not a command of this program uses
// them.
#pragma once

#include <any>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"

namespace cav::cartavokit::entity::types {

class Pool : public Wrapper<models::Pool>, public connector::Entity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/librarypools/{Id}"
  std::string ID() const override { return record().Id; }
  // The pool's name as the user gave it.
  std::string Name() const override { return record().UserPoolId; }
  std::any Model() const override { return ModelValue(); }

  // The record's dates.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  // "{href}/libraries", read lazily; Library items.
  connector::PaginatorPtr Libraries() const;
  // A requeue for the additional yield on "{href}/labrequeues".
  base::Error Requeue(std::int64_t additionalYield) const;
};

namespace constructor {
extern const connector::ConstructorFn Pool;
}  // namespace constructor

}  // namespace cav::cartavokit::entity::types
