// Laboratory records: biosamples, library preparations, libraries, pools,
// preparation requests, requeues and lane-library mappings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cartavokit/entity/models/data.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

struct BioSample {
  std::string Id;
  UserCompact UserOwnedBy;
  std::string BioSampleName;
  Project DefaultProject;
  schema::Date DateModified;
  schema::Date DateCreated;
  std::string ContainerName;
  std::string ContainerPosition;
  std::string Status;
  std::string LabStatus;

  static const schema::RecordSchema& schema();
};

// A library preparation kit.
struct LibraryPrep {
  std::string Id;
  std::string Name;
  std::string ValidIndexingStrategies;
  std::string ValidReadTypes;
  std::int64_t NumIndexCycles = 0;
  schema::Date DateModified;
  std::string State;
  std::int64_t DefaultRead1Cycles = 0;
  std::int64_t DefaultRead2Cycles = 0;
  std::string AdapterSequenceRead1;
  std::string AdapterSequenceRead2;
  std::string ProtocolVersion;
  std::string LibraryType;

  static const schema::RecordSchema& schema();
};

// One item of a biosample's yields.
struct BioSampleYield {
  models::LibraryPrep LibraryPrep;
  std::int64_t TotalExpectedYield = 0;
  std::int64_t TotalActualYield = 0;
  std::int64_t TotalFastQDataSets = 0;
  std::int64_t TotalLanes = 0;

  static const schema::RecordSchema& schema();
};

// A library pool; UserPoolId is its name as the user gave it.
struct Pool {
  std::string Id;
  std::string UserPoolId;
  UserCompact UserOwnedBy;
  std::int64_t LibraryCount = 0;
  schema::Date DateCreated;
  schema::Date DateModified;
  std::string Status;
  schema::List<std::string> LibraryPrep;

  static const schema::RecordSchema& schema();
};

struct Library {
  std::string Id;
  std::string Name;
  schema::Date DateCreated;
  schema::Date DateModified;
  models::BioSample BioSample;
  models::LibraryPrep LibraryPrep;
  models::Project Project;
  schema::List<Pool> Pools;
  std::string BioMolecule;
  UserCompact UserOwnedBy;

  static const schema::RecordSchema& schema();
};

// A request to prepare a library from a biosample.
struct PrepRequest {
  std::string Id;
  std::string Status;
  models::BioSample BioSample;
  models::LibraryPrep LibraryPrep;
  schema::Date DateCreated;
  schema::Date DateModified;
  std::int64_t RequiredYield = 0;
  double RequiredYieldGb = 0;

  static const schema::RecordSchema& schema();
};

// A request for additional sequencing.
struct LabRequeue {
  std::string Id;
  std::string Status;
  std::string Type;
  UserCompact UserOwnedBy;
  schema::Date DateCreated;
  schema::Date DateModified;
  std::int64_t RequestedAdditionalYield = 0;

  static const schema::RecordSchema& schema();
};

// Which library of which biosample was sequenced on which lane.
struct LaneLibraryMapping {
  std::string LaneId;
  std::int64_t LaneNumber = 0;
  std::string BioSampleName;
  std::string LibraryName;
  models::BioSample BioSample;
  models::Library Library;
  std::string LibraryPoolName;
  std::string DataSetName;
  double DataSetYieldBp = 0;
  models::DataSet DataSet;
  std::string ProjectName;
  models::Project Project;

  static const schema::RecordSchema& schema();
};


}  // namespace cav::cartavokit::entity::models
