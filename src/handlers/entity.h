// The entity-kind interface through which the argument handlers and the
// launch command reach a kind: the same operations as the kinds of the
// command layer's registry, in the same order. A kind is one process-wide
// value; its operations run on the command's own thread. (A kind's own
// commands are rows of the command table, commands/builders/table.h.)
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/instance.h"

namespace cav::handlers {

// One resolved platform entity (an entity wrapper of the client library).
using APIEntity = std::shared_ptr<const cartavokit::connector::Entity>;

class Entity {
 public:
  virtual ~Entity() = default;

  // The entity with that id.
  virtual base::Result<APIEntity> ByID(const cartavokit::Instance& instance, const std::string& id) = 0;
  // The one entity with exactly that name.
  virtual base::Result<APIEntity> ByName(const cartavokit::Instance& instance,
                                         const std::string& name) = 0;
  // The default output columns, dotted field paths into the kind's record.
  virtual std::vector<std::string> DefaultHeaders() = 0;
  // The listing of the kind's entities under the kind's current list options.
  virtual base::Result<cartavokit::connector::PaginatorPtr> Filter(const cartavokit::Instance& instance) = 0;
  // A fresh, empty wrapper of the kind, only to be tested for optional operations.
  virtual APIEntity Methods() = 0;
  // The zero record of the kind, as an entity::ModelRef (what wrappers' Model gives).
  virtual std::any Model() = 0;
  // The kind's name ("project").
  virtual std::string Name() = 0;
};

using EntityPtr = std::shared_ptr<Entity>;

}  // namespace cav::handlers
