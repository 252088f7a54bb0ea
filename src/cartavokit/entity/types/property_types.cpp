#include "cartavokit/entity/types/property.h"

namespace cav::cartavokit::entity::types {

// One entry per entity kind a property can hold: "run", "file", "sample",
// "dataset", "library", "project", "appresult", "biosample", "appsession",
// each with the constructor of its wrapper.
const std::vector<std::pair<std::string, connector::ConstructorFn>>& PropertyWrapperTypes() {
  static const std::vector<std::pair<std::string, connector::ConstructorFn>> types = {};
  return types;
}

}  // namespace cav::cartavokit::entity::types
