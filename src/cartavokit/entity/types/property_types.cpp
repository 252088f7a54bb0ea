#include "cartavokit/entity/types/property.h"

#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/file.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/entity/types/sample.h"

namespace cav::cartavokit::entity::types {

namespace {
// The constructors are namespace-scope values defined beside their wrappers;
// they are read when a value is decoded, never while this table is built, so
// the order in which the program initialises them does not matter.
connector::ConstructorFn Through(const connector::ConstructorFn* fn) {
  return [fn](const ConnectorPtr& c, const nlohmann::json& item) { return (*fn)(c, item); };
}
}  // namespace

// One entry per entity kind a property can hold, with the constructor of its
// wrapper: "run" the older-generation run, "project" the older-generation
// project, "appsession" the newer-generation app session.
const std::vector<std::pair<std::string, connector::ConstructorFn>>& PropertyWrapperTypes() {
  static const std::vector<std::pair<std::string, connector::ConstructorFn>> types = {
      {"run", Through(&constructor::Run)},
      {"file", Through(&constructor::File)},
      {"sample", Through(&constructor::Sample)},
      {"dataset", Through(&constructor::DataSet)},
      {"library", Through(&constructor::Library)},
      {"project", Through(&constructor::Project)},
      {"appresult", Through(&constructor::AppResult)},
      {"biosample", Through(&constructor::BioSample)},
      {"appsession", Through(&constructor::AppSession)},
  };
  return types;
}

}  // namespace cav::cartavokit::entity::types
