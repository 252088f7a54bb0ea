/*
 * Describes run records, their instruments, their statistics and the bodies that create or update
 * a run to the schema layer. Each schema() builds its description on first use and then returns
 * that same object, so callers may keep the reference. Two forms of run exist side by side: Run is
 * flat apart from its users and instrument, while V1Pre3Run takes part of its fields from base
 * structs and carries compact statistics. SequencingStats extends those compact statistics with
 * lists per lane, per read and per lane and read. The key and the OmitEmpty option given with a
 * field decide how it appears in the data, so changing either changes what is exchanged with the
 * service.
 */
#include "cartavokit/entity/models/runs.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& V2Instrument::schema() {
  using Self = V2Instrument;
  // The member is spelled ID but the service's key is Id, hence the explicit second argument.
  // Dropping it would make the key follow the member name and no longer match.
  static const schema::RecordSchema s("V2Instrument", {
      CAV_FIELD(ID, "Id"),
      CAV_FIELD(Name),
      CAV_FIELD(Number),
      CAV_FIELD(Type),
      CAV_FIELD(PlatformName),
      CAV_FIELD(SerialNumber),
  });
  return s;
}

const schema::RecordSchema& Run::schema() {
  using Self = Run;
  // All keys here equal the member names, and no field is marked OmitEmpty. A member renamed in
  // the header therefore changes its key as well, unless the old key is then given explicitly.
  static const schema::RecordSchema s("Run", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(ExperimentName),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(Status),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(Instrument),
      CAV_FIELD(InstrumentRunStatus),
      CAV_FIELD(DateInstrumentStarted),
      CAV_FIELD(DateInstrumentCompleted),
      CAV_FIELD(FlowcellBarcode),
      CAV_FIELD(ReagentBarcode),
      CAV_FIELD(BufferBarcode),
      CAV_FIELD(FlowcellPosition),
      CAV_FIELD(LaneAndQcStatus),
      CAV_FIELD(PrepKitName),
      CAV_FIELD(SampleSheetName),
      CAV_FIELD(TotalSize),
      CAV_FIELD(UserUploadedBy),
      CAV_FIELD(UploadStatus),
      CAV_FIELD(DateUploadStarted),
      CAV_FIELD(DateUploadCompleted),
      CAV_FIELD(IsArchived),
      CAV_FIELD(IsDeleted),
      CAV_FIELD(IsFileDataDeleted),
      CAV_FIELD(Href),
      CAV_FIELD(HrefFiles),
      CAV_FIELD(V1Pre3Id),
  });
  return s;
}

const schema::RecordSchema& CartavoUIHref::schema() {
  using Self = CartavoUIHref;
  // This schema is also taken in by V1Pre3Run, so a field added here becomes part of that record
  // too.
  static const schema::RecordSchema s("CartavoUIHref", {
      CAV_FIELD(HrefCartavoUI),
  });
  return s;
}

const schema::RecordSchema& SequencingCycles::schema() {
  using Self = SequencingCycles;
  // V1Pre3Run includes this base, while SequencingStatsCompact declares four members of the same
  // names itself. A change here reaches the run record but not the statistics.
  static const schema::RecordSchema s("SequencingCycles", {
      CAV_FIELD(NumCyclesRead1),
      CAV_FIELD(NumCyclesRead2),
      CAV_FIELD(NumCyclesIndex1),
      CAV_FIELD(NumCyclesIndex2),
  });
  return s;
}

const schema::RecordSchema& V1Pre3Instrument::schema() {
  using Self = V1Pre3Instrument;
  // Here the key is InstrumentId, whereas V2Instrument uses plain Id; the two instrument records
  // are not interchangeable.
  static const schema::RecordSchema s("V1Pre3Instrument", {
      CAV_FIELD(InstrumentID, "InstrumentId"),
      CAV_FIELD(Name),
      CAV_FIELD(SerialNumber),
  });
  return s;
}

const schema::RecordSchema& SequencingStatsCompact::schema() {
  using Self = SequencingStatsCompact;
  // Only ClusterDensity, Clusters, ClustersPf, Href and Occupancy are left out when empty. The
  // other fields are written even at their defaults, so an ErrorRate of 0 still appears while an
  // Occupancy of 0 does not. The list is shared with SequencingStats, which includes this struct
  // as its base, so a change here affects both the compact and the full statistics.
  static const schema::RecordSchema s("SequencingStatsCompact", {
      CAV_FIELD(Chemistry),
      CAV_FIELD(ClusterDensity, schema::OmitEmpty),
      CAV_FIELD(Clusters, schema::OmitEmpty),
      CAV_FIELD(ClustersPf, schema::OmitEmpty),
      CAV_FIELD(ErrorRate),
      CAV_FIELD(ErrorRateR1),
      CAV_FIELD(ErrorRateR2),
      CAV_FIELD(Href, schema::OmitEmpty),
      CAV_FIELD(IntensityCycle1),
      CAV_FIELD(IsIndexed),
      CAV_FIELD(MaxCycleCalled),
      CAV_FIELD(MaxCycleExtracted),
      CAV_FIELD(MaxCycleScored),
      CAV_FIELD(MinCycleCalled),
      CAV_FIELD(MinCycleExtracted),
      CAV_FIELD(MinCycleScored),
      CAV_FIELD(NonIndexedErrorRate),
      CAV_FIELD(NonIndexedIntensityCycle1),
      CAV_FIELD(NonIndexedPercentAligned),
      CAV_FIELD(NonIndexedPercentGtQ30),
      CAV_FIELD(NonIndexedProjectedTotalYield),
      CAV_FIELD(NonIndexedYieldTotal),
      CAV_FIELD(NumCyclesIndex1),
      CAV_FIELD(NumCyclesIndex2),
      CAV_FIELD(NumCyclesRead1),
      CAV_FIELD(NumCyclesRead2),
      CAV_FIELD(NumLanes),
      CAV_FIELD(NumReads),
      CAV_FIELD(NumSurfaces),
      CAV_FIELD(NumSwathsPerLane),
      CAV_FIELD(NumTilesPerSwath),
      CAV_FIELD(Occupancy, schema::OmitEmpty),
      CAV_FIELD(PercentAligned),
      CAV_FIELD(PercentGtQ30),
      CAV_FIELD(PercentGtQ30R1),
      CAV_FIELD(PercentGtQ30R2),
      CAV_FIELD(PercentPf),
      CAV_FIELD(PercentResynthesis),
      CAV_FIELD(PhasingR1),
      CAV_FIELD(PhasingR2),
      CAV_FIELD(PrePhasingR1),
      CAV_FIELD(PrePhasingR2),
      CAV_FIELD(ProjectedTotalYield),
      CAV_FIELD(ReadsPfTotal),
      CAV_FIELD(ReadsTotal),
      CAV_FIELD(YieldTotal),
  });
  return s;
}

const schema::RecordSchema& V1Pre3Run::schema() {
  using Self = V1Pre3Run;
  // CAV_INCLUDE names a base struct instead of a member, so the link and the cycle counts are
  // covered without being listed again. Both bases of the struct have to be named: inheritance
  // alone does not put their fields into this list. LIMSStatus needs its explicit key because the
  // service writes LimsStatus.
  static const schema::RecordSchema s("V1Pre3Run", {
      CAV_INCLUDE(CartavoUIHref),
      CAV_FIELD(Name),
      CAV_FIELD(Id),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(DateUploadStarted),
      CAV_FIELD(DateUploadCompleted),
      CAV_FIELD(DateInstrumentStarted),
      CAV_FIELD(DateInstrumentCompleted),
      CAV_FIELD(Number),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(UserUploadedBy),
      CAV_FIELD(ExperimentName),
      CAV_FIELD(Status),
      CAV_FIELD(ReagentBarcode),
      CAV_FIELD(FlowcellBarcode),
      CAV_FIELD(Instrument),
      CAV_FIELD(InstrumentName),
      CAV_FIELD(InstrumentType),
      CAV_FIELD(PlatformName),
      CAV_FIELD(Workflow),
      CAV_INCLUDE(SequencingCycles),
      CAV_FIELD(SequencingStats),
      CAV_FIELD(LaneAndQcStatus),
      CAV_FIELD(LIMSStatus, "LimsStatus"),
      CAV_FIELD(TotalSize),
      CAV_FIELD(IsFileDataDeleted),
      CAV_FIELD(IsArchived),
      CAV_FIELD(IsZipping),
      CAV_FIELD(IsZipped),
      CAV_FIELD(IsUnzipping),
  });
  return s;
}

const schema::RecordSchema& RunSummary::schema() {
  using Self = RunSummary;
  // A short form of a run with its identity, dates, owner and link. SequencingStats nests it under
  // the key Run, so statistics do not carry a whole Run record.
  static const schema::RecordSchema s("RunSummary", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(Href),
  });
  return s;
}

const schema::RecordSchema& Lane::schema() {
  using Self = Lane;
  // No field is marked OmitEmpty here, in contrast to LaneByRead, which shares many of these
  // names. A lane's zero values are therefore written out, while the same zeros in LaneByRead are
  // dropped.
  static const schema::RecordSchema s("Lane", {
      CAV_FIELD(Id),
      CAV_FIELD(Density),
      CAV_FIELD(ErrorRate),
      CAV_FIELD(ErrorRate35),
      CAV_FIELD(ErrorRate50),
      CAV_FIELD(ErrorRate75),
      CAV_FIELD(ErrorRate100),
      CAV_FIELD(Href),
      CAV_FIELD(IntensityCycle1),
      CAV_FIELD(LaneNumber),
      CAV_FIELD(MaxCycleCalled),
      CAV_FIELD(MaxProjectedYieldInGbp),
      CAV_FIELD(PercentAligned),
      CAV_FIELD(PercentGtQ30),
      CAV_FIELD(PercentGtQ30Last10Cycles),
      CAV_FIELD(PercentPf),
      CAV_FIELD(Phasing),
      CAV_FIELD(PhasingSlope),
      CAV_FIELD(PhasingOffset),
      CAV_FIELD(PrePhasingSlope),
      CAV_FIELD(PrePhasingOffset),
      CAV_FIELD(PrePhasing),
      CAV_FIELD(ProjectedYieldInGbp),
      CAV_FIELD(Reads),
      CAV_FIELD(ReadsPf),
      CAV_FIELD(Status),
      CAV_FIELD(Yield),
  });
  return s;
}

const schema::RecordSchema& Read::schema() {
  using Self = Read;
  // ReadNumber identifies the read; the record has no Id or Href of its own, so an entry means
  // little outside the list that holds it.
  static const schema::RecordSchema s("Read", {
      CAV_FIELD(ErrorRate),
      CAV_FIELD(IntensityCycle1),
      CAV_FIELD(IsIndexed),
      CAV_FIELD(PercentAligned),
      CAV_FIELD(PercentGtQ30),
      CAV_FIELD(PercentGtQ30Last10Cycles),
      CAV_FIELD(ProjectedTotalYield),
      CAV_FIELD(ReadNumber),
      CAV_FIELD(TotalCycles),
      CAV_FIELD(YieldTotal),
  });
  return s;
}

const schema::RecordSchema& LaneByRead::schema() {
  using Self = LaneByRead;
  // Every entry carries OmitEmpty, so a default-constructed record produces no fields at all. The
  // same rule applies to LaneNumber and ReadNumber: they appear only when they are not 0. A new
  // member needs the option too, or it would be written for every lane and read even when it was
  // never set.
  static const schema::RecordSchema s("LaneByRead", {
      CAV_FIELD(ClusterDensity, schema::OmitEmpty),
      CAV_FIELD(Density, schema::OmitEmpty),
      CAV_FIELD(DensityDeviation, schema::OmitEmpty),
      CAV_FIELD(ErrorRate, schema::OmitEmpty),
      CAV_FIELD(ErrorRateDeviation, schema::OmitEmpty),
      CAV_FIELD(ErrorRate35, schema::OmitEmpty),
      CAV_FIELD(ErrorRate35Deviation, schema::OmitEmpty),
      CAV_FIELD(ErrorRate50, schema::OmitEmpty),
      CAV_FIELD(ErrorRate50Deviation, schema::OmitEmpty),
      CAV_FIELD(ErrorRate75, schema::OmitEmpty),
      CAV_FIELD(ErrorRate75Deviation, schema::OmitEmpty),
      CAV_FIELD(ErrorRate100, schema::OmitEmpty),
      CAV_FIELD(ErrorRate100Deviation, schema::OmitEmpty),
      CAV_FIELD(IntensityCycle1, schema::OmitEmpty),
      CAV_FIELD(IntensityCycle1Deviation, schema::OmitEmpty),
      CAV_FIELD(LaneNumber, schema::OmitEmpty),
      CAV_FIELD(MaxCycleCalled, schema::OmitEmpty),
      CAV_FIELD(MaxCycleError, schema::OmitEmpty),
      CAV_FIELD(MinCycleCalled, schema::OmitEmpty),
      CAV_FIELD(MinCycleError, schema::OmitEmpty),
      CAV_FIELD(Occupancy, schema::OmitEmpty),
      CAV_FIELD(PercentAligned, schema::OmitEmpty),
      CAV_FIELD(PercentAlignedDeviation, schema::OmitEmpty),
      CAV_FIELD(PercentGtQ30, schema::OmitEmpty),
      CAV_FIELD(PercentGtQ30Last10Cycles, schema::OmitEmpty),
      CAV_FIELD(PercentNoCalls, schema::OmitEmpty),
      CAV_FIELD(PercentPf, schema::OmitEmpty),
      CAV_FIELD(PercentPfDeviation, schema::OmitEmpty),
      CAV_FIELD(Phasing, schema::OmitEmpty),
      CAV_FIELD(PhasingSlope, schema::OmitEmpty),
      CAV_FIELD(PhasingOffset, schema::OmitEmpty),
      CAV_FIELD(PrePhasing, schema::OmitEmpty),
      CAV_FIELD(PrePhasingSlope, schema::OmitEmpty),
      CAV_FIELD(PrePhasingOffset, schema::OmitEmpty),
      CAV_FIELD(ReadNumber, schema::OmitEmpty),
      CAV_FIELD(Reads, schema::OmitEmpty),
      CAV_FIELD(ReadsPf, schema::OmitEmpty),
      CAV_FIELD(TileCount, schema::OmitEmpty),
      CAV_FIELD(Yield, schema::OmitEmpty),
  });
  return s;
}

const schema::RecordSchema& SequencingStats::schema() {
  using Self = SequencingStats;
  // Run here is the member of type RunSummary, not the Run struct. The base is included between it
  // and the lists, so the compact totals and the detailed lists belong to one record. Reads holds
  // Read entries, while the members named Reads in Lane and LaneByRead are plain counts.
  static const schema::RecordSchema s("SequencingStats", {
      CAV_FIELD(Run),
      CAV_INCLUDE(SequencingStatsCompact),
      CAV_FIELD(Lanes),
      CAV_FIELD(Reads),
      CAV_FIELD(LanesByRead),
  });
  return s;
}

const schema::RecordSchema& RunCreateRequest::schema() {
  using Self = RunCreateRequest;
  // Only ID may be left out; the other four keys are written even when their strings are empty.
  // With ID empty, the body for a run named A still holds Name, ExperimentName, InstrumentType and
  // SampleSheetName, but no Id.
  static const schema::RecordSchema s("RunCreateRequest", {
      CAV_FIELD(ID, "Id", schema::OmitEmpty),
      CAV_FIELD(Name),
      CAV_FIELD(ExperimentName),
      CAV_FIELD(InstrumentType),
      CAV_FIELD(SampleSheetName),
  });
  return s;
}

const schema::RecordSchema& RunUpdateRequest::schema() {
  using Self = RunUpdateRequest;
  // Each field carries OmitEmpty, which makes this a partial update: setting UploadStatus alone
  // yields a body with that one key. An empty string or a zero number counts as not given, so this
  // record cannot ask for a field to be cleared. InstrumentRunID and RunParametersXML also need
  // explicit keys for the service's spelling.
  static const schema::RecordSchema s("RunUpdateRequest", {
      CAV_FIELD(InstrumentRunID, "InstrumentRunId", schema::OmitEmpty),
      CAV_FIELD(InstrumentRunNumber, schema::OmitEmpty),
      CAV_FIELD(InstrumentRunStatus, schema::OmitEmpty),
      CAV_FIELD(UploadStatus, schema::OmitEmpty),
      CAV_FIELD(RunParametersXML, "RunParametersXml", schema::OmitEmpty),
      CAV_FIELD(FlowcellBarcode, schema::OmitEmpty),
      CAV_FIELD(PrepKitName, schema::OmitEmpty),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
