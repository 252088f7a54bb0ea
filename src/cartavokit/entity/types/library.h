// Libraries prepared from biosamples: their pools and requeues. These
// complete the client of the service's library operations, whether or not a
// command of this program uses them.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"

namespace cav::cartavokit::entity::types {

class Pool;

class Library : public Wrapper<models::Library>, public connector::Entity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/libraries/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // The record's dates.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  // One wrapper per pool of the record, in record order; no request.
  std::vector<Pool> Pools() const;
  // A requeue for the additional yield on "{href}/labrequeues".
  base::Error Requeue(std::int64_t additionalYield) const;
};

namespace constructor {
extern const connector::ConstructorFn Library;
}  // namespace constructor

namespace getter {
// GET "/v2/libraries/{id}".
base::Result<types::Library> Library(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
