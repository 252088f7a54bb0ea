/*
 * Turns lane records into the entities they refer to, in two ways: an identifier in the record
 * costs a request through a getter and can fail, while an embedded record is wrapped on the spot
 * with the same connector. The lane lookups of both record types end in getter::Lane, so a change
 * there reaches both.
 */
#include "cartavokit/entity/types/lane.h"

#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/run.h"

namespace cav::cartavokit::entity::types {

using base::Result;

Result<Lane> LaneLibraryMapping::Lane() const { return getter::Lane(connector(), record().LaneId); }

// Inside the class the plain name DataSet finds this method, so the type needs its types:: prefix.
DataSet LaneLibraryMapping::DataSet() const { return types::DataSet(connector(), record().DataSet); }

BioSample LaneLibraryMapping::BioSample() const { return types::BioSample(connector(), record().BioSample); }

Library LaneLibraryMapping::Library() const { return types::Library(connector(), record().Library); }

Project LaneLibraryMapping::Project() const { return types::Project(connector(), record().Project); }

Result<V2Run> RunLaneSummary::Run() const { return getter::Run(connector(), record().RunId); }

Result<Lane> RunLaneSummary::Lane() const { return getter::Lane(connector(), record().LaneId); }

namespace constructor {
const connector::ConstructorFn Lane = Construct<types::Lane>();
const connector::ConstructorFn LaneLibraryMapping = Construct<types::LaneLibraryMapping>();
const connector::ConstructorFn RunLaneSummary = Construct<types::RunLaneSummary>();
}  // namespace constructor

namespace getter {
Result<types::Lane> Lane(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::Lane>(connector, "/v2/lanes/%s", {id});
}
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
