// Records of sequencing runs of both API generations and their sequencing
// statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cartavokit/entity/models/users.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

// The instrument as nested in Run. Its numeric members start at 0, so a record that was never
// filled has defined values.
struct V2Instrument {
  // Goes by the key Id, and is an integer although the run's own Id is a string.
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Number = 0;
  std::string Type;
  std::string PlatformName;
  std::string SerialNumber;

  static const schema::RecordSchema& schema();
};

// A run as the current API generation gives it.
struct Run {
  std::string Id;
  std::string Name;
  std::string ExperimentName;
  // Plain dates, not optionals: this record has no separate state for a date that is absent.
  // V1Pre3Run does make that distinction for its two upload dates.
  schema::Date DateCreated;
  schema::Date DateModified;
  std::string Status;
  UserCompact UserOwnedBy;
  // Held by value, so copying a run copies its instrument as well.
  V2Instrument Instrument;
  std::string InstrumentRunStatus;
  schema::Date DateInstrumentStarted;
  schema::Date DateInstrumentCompleted;
  std::string FlowcellBarcode;
  std::string ReagentBarcode;
  std::string BufferBarcode;
  std::string FlowcellPosition;
  // Statuses are kept as free strings rather than enums, so a value unknown to this code can still
  // be held.
  std::string LaneAndQcStatus;
  std::string PrepKitName;
  std::string SampleSheetName;
  // Signed 64-bit, so totals beyond the 32-bit limit of about 2.1 billion fit.
  std::int64_t TotalSize = 0;
  UserCompact UserUploadedBy;
  std::string UploadStatus;
  schema::Date DateUploadStarted;
  schema::Date DateUploadCompleted;
  bool IsArchived = false;
  bool IsDeleted = false;
  bool IsFileDataDeleted = false;
  std::string Href;
  std::string HrefFiles;
  // A string, like the Id of V1Pre3Run.
  std::string V1Pre3Id;

  static const schema::RecordSchema& schema();
};

// Base that gives a record its web link along with an accessor. UIHref() returns a reference into
// the object, so the result must not outlive the record or be kept across a change of
// HrefCartavoUI.
struct CartavoUIHref {
  std::string HrefCartavoUI;
  // The link of the entity in the platform's web interface.
  const std::string& UIHref() const { return HrefCartavoUI; }

  static const schema::RecordSchema& schema();
};

// Cycle counts meant to be inherited, which lets a run expose them directly, as in
// run.NumCyclesRead1, instead of through a nested record.
struct SequencingCycles {
  std::int64_t NumCyclesRead1 = 0;
  std::int64_t NumCyclesRead2 = 0;
  std::int64_t NumCyclesIndex1 = 0;
  std::int64_t NumCyclesIndex2 = 0;

  static const schema::RecordSchema& schema();
};

// The instrument of the older run form; it lacks the Number, Type and PlatformName that
// V2Instrument has. V1Pre3Run keeps its type and platform in members of its own.
struct V1Pre3Instrument {
  std::int64_t InstrumentID = 0;
  std::string Name;
  std::string SerialNumber;

  static const schema::RecordSchema& schema();
};

// The summary statistics of a run.
struct SequencingStatsCompact {
  std::string Chemistry;
  // Left out of the written form when 0, as are Clusters, ClustersPf, Href and Occupancy.
  double ClusterDensity = 0;
  std::int64_t Clusters = 0;
  std::int64_t ClustersPf = 0;
  double ErrorRate = 0;
  double ErrorRateR1 = 0;
  double ErrorRateR2 = 0;
  std::string Href;
  double IntensityCycle1 = 0;
  bool IsIndexed = false;
  std::int64_t MaxCycleCalled = 0;
  std::int64_t MaxCycleExtracted = 0;
  std::int64_t MaxCycleScored = 0;
  std::int64_t MinCycleCalled = 0;
  std::int64_t MinCycleExtracted = 0;
  std::int64_t MinCycleScored = 0;
  double NonIndexedErrorRate = 0;
  double NonIndexedIntensityCycle1 = 0;
  double NonIndexedPercentAligned = 0;
  double NonIndexedPercentGtQ30 = 0;
  double NonIndexedProjectedTotalYield = 0;
  // Yields are doubles, unlike the integer read and cluster counts.
  double NonIndexedYieldTotal = 0;
  // These four counts are separate from the ones in SequencingCycles. A V1Pre3Run has both sets,
  // its inherited one and the one inside SequencingStats, and nothing here keeps them equal.
  std::int64_t NumCyclesIndex1 = 0;
  std::int64_t NumCyclesIndex2 = 0;
  std::int64_t NumCyclesRead1 = 0;
  std::int64_t NumCyclesRead2 = 0;
  std::int64_t NumLanes = 0;
  std::int64_t NumReads = 0;
  std::int64_t NumSurfaces = 0;
  std::int64_t NumSwathsPerLane = 0;
  std::int64_t NumTilesPerSwath = 0;
  double Occupancy = 0;
  double PercentAligned = 0;
  double PercentGtQ30 = 0;
  double PercentGtQ30R1 = 0;
  double PercentGtQ30R2 = 0;
  double PercentPf = 0;
  double PercentResynthesis = 0;
  double PhasingR1 = 0;
  double PhasingR2 = 0;
  double PrePhasingR1 = 0;
  double PrePhasingR2 = 0;
  double ProjectedTotalYield = 0;
  std::int64_t ReadsPfTotal = 0;
  std::int64_t ReadsTotal = 0;
  double YieldTotal = 0;

  static const schema::RecordSchema& schema();
};

// A run as the older generation gives it.
struct V1Pre3Run : public CartavoUIHref, public SequencingCycles {
  std::string Name;
  std::string Id;
  schema::Date DateCreated;
  schema::Date DateModified;
  // Optional, so a run whose upload has not started or finished can be told from one with a date.
  // Check for a value before reading either of them.
  std::optional<schema::Date> DateUploadStarted;
  std::optional<schema::Date> DateUploadCompleted;
  schema::Date DateInstrumentStarted;
  schema::Date DateInstrumentCompleted;
  std::int64_t Number = 0;
  UserCompact UserOwnedBy;
  UserCompact UserUploadedBy;
  std::string ExperimentName;
  std::string Status;
  std::string ReagentBarcode;
  std::string FlowcellBarcode;
  // The older instrument record, not the V2Instrument that Run holds.
  V1Pre3Instrument Instrument;
  std::string InstrumentName;
  std::string InstrumentType;
  std::string PlatformName;
  std::string Workflow;
  // The compact type despite the member's name: the lists per lane and read exist only in the
  // separate SequencingStats struct.
  SequencingStatsCompact SequencingStats;
  std::string LaneAndQcStatus;
  // Goes by the key LimsStatus.
  std::string LIMSStatus;
  std::int64_t TotalSize = 0;
  bool IsFileDataDeleted = false;
  bool IsArchived = false;
  bool IsZipping = false;
  bool IsZipped = false;
  bool IsUnzipping = false;

  static const schema::RecordSchema& schema();
};

// The run a statistics record belongs to.
struct RunSummary {
  std::string Id;
  std::string Name;
  schema::Date DateCreated;
  schema::Date DateModified;
  UserCompact UserOwnedBy;
  std::string Href;

  static const schema::RecordSchema& schema();
};

// Statistics of one lane.
struct Lane {
  std::string Id;
  double Density = 0;
  double ErrorRate = 0;
  double ErrorRate35 = 0;
  double ErrorRate50 = 0;
  double ErrorRate75 = 0;
  double ErrorRate100 = 0;
  std::string Href;
  double IntensityCycle1 = 0;
  // An integer field distinct from the string Id; LaneByRead has only the number, so that is the
  // member the two records share for identifying a lane.
  std::int64_t LaneNumber = 0;
  std::int64_t MaxCycleCalled = 0;
  double MaxProjectedYieldInGbp = 0;
  double PercentAligned = 0;
  double PercentGtQ30 = 0;
  double PercentGtQ30Last10Cycles = 0;
  double PercentPf = 0;
  double Phasing = 0;
  double PhasingSlope = 0;
  double PhasingOffset = 0;
  double PrePhasingSlope = 0;
  double PrePhasingOffset = 0;
  double PrePhasing = 0;
  double ProjectedYieldInGbp = 0;
  // A count, whereas SequencingStats::Reads is a list of records.
  std::int64_t Reads = 0;
  std::int64_t ReadsPf = 0;
  std::string Status;
  // A plain double with no unit in its name, unlike ProjectedYieldInGbp above.
  double Yield = 0;

  static const schema::RecordSchema& schema();
};

// Statistics of one read.
struct Read {
  double ErrorRate = 0;
  double IntensityCycle1 = 0;
  // Always written, even when false, since the schema does not mark it OmitEmpty.
  bool IsIndexed = false;
  double PercentAligned = 0;
  double PercentGtQ30 = 0;
  double PercentGtQ30Last10Cycles = 0;
  double ProjectedTotalYield = 0;
  std::int64_t ReadNumber = 0;
  std::int64_t TotalCycles = 0;
  double YieldTotal = 0;

  static const schema::RecordSchema& schema();
};

// Statistics of one lane in one read; every field is left out when empty.
struct LaneByRead {
  // As 0 is the empty value, a measured zero and a value never set look the same once written.
  double ClusterDensity = 0;
  double Density = 0;
  double DensityDeviation = 0;
  double ErrorRate = 0;
  double ErrorRateDeviation = 0;
  double ErrorRate35 = 0;
  double ErrorRate35Deviation = 0;
  double ErrorRate50 = 0;
  double ErrorRate50Deviation = 0;
  double ErrorRate75 = 0;
  double ErrorRate75Deviation = 0;
  double ErrorRate100 = 0;
  double ErrorRate100Deviation = 0;
  double IntensityCycle1 = 0;
  double IntensityCycle1Deviation = 0;
  // Together with ReadNumber this tells which lane and read the entry is for; both are dropped
  // from the written form at 0.
  std::int64_t LaneNumber = 0;
  std::int64_t MaxCycleCalled = 0;
  std::int64_t MaxCycleError = 0;
  std::int64_t MinCycleCalled = 0;
  std::int64_t MinCycleError = 0;
  double Occupancy = 0;
  double PercentAligned = 0;
  double PercentAlignedDeviation = 0;
  double PercentGtQ30 = 0;
  double PercentGtQ30Last10Cycles = 0;
  double PercentNoCalls = 0;
  double PercentPf = 0;
  double PercentPfDeviation = 0;
  double Phasing = 0;
  double PhasingSlope = 0;
  double PhasingOffset = 0;
  double PrePhasing = 0;
  double PrePhasingSlope = 0;
  double PrePhasingOffset = 0;
  std::int64_t ReadNumber = 0;
  std::int64_t Reads = 0;
  std::int64_t ReadsPf = 0;
  std::int64_t TileCount = 0;
  double Yield = 0;

  static const schema::RecordSchema& schema();
};

// The statistics of a run ("/v2/runs/%s/sequencingstats").
struct SequencingStats : public SequencingStatsCompact {
  // Inside this struct the name Run means this member, so the full run type has to be written as
  // models::Run here.
  RunSummary Run;
  // The inherited NumLanes and NumReads are independent of the sizes of these lists. Loop over the
  // lists by their own size.
  schema::List<Lane> Lanes;
  schema::List<Read> Reads;
  // One entry describes a pair of lane and read, so 2 lanes with 4 reads each would give up to 8
  // entries.
  schema::List<LaneByRead> LanesByRead;

  static const schema::RecordSchema& schema();
};

// The body that creates a run.
struct RunCreateRequest {
  // Left empty, it is omitted from the body; when set, it goes out under the key Id.
  std::string ID;
  std::string Name;
  std::string ExperimentName;
  std::string InstrumentType;
  std::string SampleSheetName;

  static const schema::RecordSchema& schema();
};

// The body that updates a run; only the fields given are sent.
struct RunUpdateRequest {
  std::string InstrumentRunID;
  // 0 means not given, so a run number is sent only when it is not 0.
  std::int64_t InstrumentRunNumber = 0;
  std::string InstrumentRunStatus;
  std::string UploadStatus;
  // The XML is carried as one string under the key RunParametersXml; this record does not parse or
  // check it.
  std::string RunParametersXML;
  std::string FlowcellBarcode;
  std::string PrepKitName;

  static const schema::RecordSchema& schema();
};


}  // namespace cav::cartavokit::entity::models
