// Library preparation requests: their required yield and requeues; and the
// requeue request that libraries and pools share with them. These complete
// the client of the service's preparation operations, whether or not a command
// of this program uses them.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"

namespace cav::cartavokit::entity::types {

// A preparation request has an href but no name, so it is no Entity.
class PrepRequest : public Wrapper<models::PrepRequest>, public connector::Linker {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/preprequests/{Id}"
  std::string ID() const { return record().Id; }

  // POST {"RequiredYield": n}; the reply is not read.
  base::Error UpdateYield(std::int64_t requiredYield) const;
  // A requeue for the additional yield on "{href}/labrequeues".
  base::Error Requeue(std::int64_t additionalYield) const;
};

namespace constructor {
extern const connector::ConstructorFn PrepRequest;
}  // namespace constructor

namespace setter {
// POST to the href (an escaped absolute path) with the query
// "RequestedAdditionalYield" = yield and no body; only the request's error
// is returned.
base::Error AdditionalYield(const ConnectorPtr& connector, const std::string& href, std::int64_t yield);
}  // namespace setter

}  // namespace cav::cartavokit::entity::types
