// Lane summaries of a biosample and index summaries of a run's lanes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cartavokit/entity/models/lab.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

// One lane of a run on which a biosample was sequenced.
struct RunLaneSummary {
  std::string RunId;
  std::string LaneId;
  std::string ExperimentName;
  std::string FlowcellBarcode;
  std::string Workflow;
  schema::Date DateModified;
  std::string RunStatus;
  UserCompact UserOwnedBy;
  std::int32_t LaneNumber = 0;
  std::string LaneStatus;
  std::string LibraryName;
  std::string FastQStatus;

  static const schema::RecordSchema& schema();
};

struct SampleSheet {
  std::string SampleID;
  std::string ProjectName;

  static const schema::RecordSchema& schema();
};

// The reads of one index pair in a lane.
struct LaneIndexingCount {
  std::int64_t Id = 0;
  std::string Index1;
  std::string Index2;
  double FractionMapped = 0;
  std::int64_t Count = 0;
  models::SampleSheet SampleSheet;
  models::BioSample BioSample;
  models::Library Library;

  static const schema::RecordSchema& schema();
};

struct IndexingSummary {
  std::int64_t TotalReads = 0;
  std::int64_t TotalPFReads = 0;
  double TotalFractionMappedReads = 0;
  double MappedReadsCV = 0;
  double MinMappedReads = 0;
  double MaxMappedReads = 0;

  static const schema::RecordSchema& schema();
};

// The index summary of one lane of a run.
struct LaneIndexSummary {
  std::int64_t LaneNumber = 0;
  models::IndexingSummary IndexingSummary;
  schema::List<LaneIndexingCount> IndexingCounts;
  schema::List<double> MappedReads;
  DataSet UndeterminedIndexReads;

  static const schema::RecordSchema& schema();
};


}  // namespace cav::cartavokit::entity::models
