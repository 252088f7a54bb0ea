/*
 * Builds the schemas for lane summaries and index statistics, each created on the first call of
 * its schema() and shared by later callers. LaneIndexSummary is the outermost index record: it
 * holds one IndexingSummary of totals and a list of LaneIndexingCount entries, which in turn hold
 * a sample sheet entry, a biosample and a library. RunLaneSummary stands apart and refers to its
 * run and lane by string identifiers.
 */
#include "cartavokit/entity/models/lanes.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& RunLaneSummary::schema() {
  using Self = RunLaneSummary;
  static const schema::RecordSchema s("RunLaneSummary", {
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

const schema::RecordSchema& SampleSheet::schema() {
  using Self = SampleSheet;
  // SampleID takes no explicit key, so its capital ID is kept, unlike the ID members in the run
  // records that are mapped to Id.
  static const schema::RecordSchema s("SampleSheet", {
      CAV_FIELD(SampleID),
      CAV_FIELD(ProjectName),
  });
  return s;
}

const schema::RecordSchema& LaneIndexingCount::schema() {
  using Self = LaneIndexingCount;
  // Id is an integer here, while the nested BioSample and Library have string identifiers.
  static const schema::RecordSchema s("LaneIndexingCount", {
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

const schema::RecordSchema& IndexingSummary::schema() {
  using Self = IndexingSummary;
  static const schema::RecordSchema s("IndexingSummary", {
      CAV_FIELD(TotalReads),
      CAV_FIELD(TotalPFReads),
      CAV_FIELD(TotalFractionMappedReads),
      CAV_FIELD(MappedReadsCV),
      CAV_FIELD(MinMappedReads),
      CAV_FIELD(MaxMappedReads),
  });
  return s;
}

const schema::RecordSchema& LaneIndexSummary::schema() {
  using Self = LaneIndexSummary;
  // MappedReads is a plain list of doubles, separate from the entries of IndexingCounts; nothing
  // here ties their lengths together.
  static const schema::RecordSchema s("LaneIndexSummary", {
      CAV_FIELD(LaneNumber),
      CAV_FIELD(IndexingSummary),
      CAV_FIELD(IndexingCounts),
      CAV_FIELD(MappedReads),
      CAV_FIELD(UndeterminedIndexReads),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
