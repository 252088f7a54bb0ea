// Lanes of runs and the records that tie them to biosamples and libraries:
// the lane itself, the lane-library mapping of a run and the lane summary of
// a biosample. None of them has an href of its own. They complete the client
// of the service's lane operations, whether or not a command of this program
// uses them.
#pragma once

#include <any>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"

namespace cav::cartavokit::entity::types {

class BioSample;  // biosample.h
class DataSet;    // dataset.h
class Library;    // library.h
class Project;    // project.h
class V2Run;      // run.h

class Lane : public Wrapper<models::Lane> {
 public:
  using Wrapper::Wrapper;
  std::string ID() const { return record().Id; }
};

class LaneLibraryMapping : public Wrapper<models::LaneLibraryMapping> {
 public:
  using Wrapper::Wrapper;

  // GET "/v2/lanes/{LaneId}".
  base::Result<types::Lane> Lane() const;
  // Wrappers over copies of the embedded records, on this connector.
  types::DataSet DataSet() const;
  types::BioSample BioSample() const;
  types::Library Library() const;
  types::Project Project() const;
};

class RunLaneSummary : public Wrapper<models::RunLaneSummary> {
 public:
  using Wrapper::Wrapper;

  // The lane's identifier, not the run's.
  std::string ID() const { return record().LaneId; }
  std::any Model() const { return ModelValue(); }
  // GET "/v2/runs/{RunId}".
  base::Result<V2Run> Run() const;
  // GET "/v2/lanes/{LaneId}".
  base::Result<types::Lane> Lane() const;
};

namespace constructor {
extern const connector::ConstructorFn Lane;
extern const connector::ConstructorFn LaneLibraryMapping;
extern const connector::ConstructorFn RunLaneSummary;
}  // namespace constructor

namespace getter {
// GET "/v2/lanes/{id}".
base::Result<types::Lane> Lane(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
