#include "cartavokit/entity/models/lanes.h"

#include "cartavokit/entity/models/schema_builder.h"

namespace cav::cartavokit::entity::models {

const RecordSchema& RunLaneSummary::schema() {
  using Self = RunLaneSummary;
  static const RecordSchema s("RunLaneSummary", {
      CAV_FIELD(RunId),
      CAV_FIELD(LaneId),
      CAV_FIELD(ExperimentName),
      CAV_FIELD(FlowcellBarcode),
      CAV_FIELD(Workflow),
      CAV_FIELD(DateModified),
      CAV_FIELD(RunStatus),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(LaneNumber),
      CAV_FIELD(LaneStatus),
      CAV_FIELD(LibraryName),
      CAV_FIELD(FastQStatus),
  });
  return s;
}

const RecordSchema& SampleSheet::schema() {
  using Self = SampleSheet;
  static const RecordSchema s("SampleSheet", {
      CAV_FIELD(SampleID),
      CAV_FIELD(ProjectName),
  });
  return s;
}

const RecordSchema& LaneIndexingCount::schema() {
  using Self = LaneIndexingCount;
  static const RecordSchema s("LaneIndexingCount", {
      CAV_FIELD(Id),
      CAV_FIELD(Index1),
      CAV_FIELD(Index2),
      CAV_FIELD(FractionMapped),
      CAV_FIELD(Count),
      CAV_FIELD(SampleSheet),
      CAV_FIELD(BioSample),
      CAV_FIELD(Library),
  });
  return s;
}

const RecordSchema& IndexingSummary::schema() {
  using Self = IndexingSummary;
  static const RecordSchema s("IndexingSummary", {
      CAV_FIELD(TotalReads),
      CAV_FIELD(TotalPFReads),
      CAV_FIELD(TotalFractionMappedReads),
      CAV_FIELD(MappedReadsCV),
      CAV_FIELD(MinMappedReads),
      CAV_FIELD(MaxMappedReads),
  });
  return s;
}

const RecordSchema& LaneIndexSummary::schema() {
  using Self = LaneIndexSummary;
  static const RecordSchema s("LaneIndexSummary", {
      CAV_FIELD(LaneNumber),
      CAV_FIELD(IndexingSummary),
      CAV_FIELD(IndexingCounts),
      CAV_FIELD(MappedReads),
      CAV_FIELD(UndeterminedIndexReads),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
