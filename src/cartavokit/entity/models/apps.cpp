/*
 * Describes each record to the schema code, which encodes and decodes through these tables, and
 * converts a legacy app session to the current form. Each table is a function-local static: built
 * on first use, once even with several threads, and valid until the program ends, so one record's
 * table can use another's whatever the initialization order of the source files. The entries
 * follow the declaration order of the structs. A member added to a struct stays outside encoding
 * and decoding until it is listed here.
 */
#include "cartavokit/entity/models/apps.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& Project::schema() {
  using Self = Project;
  // CAV_FIELD gets nothing but the member's name, so renaming a member in the struct also changes
  // the name the schema knows it by.
  static const schema::RecordSchema s("Project", {
      CAV_FIELD(Name),
      CAV_FIELD(Id),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(Description),
      CAV_FIELD(TotalSize),
  });
  return s;
}

const schema::RecordSchema& Application::schema() {
  using Self = Application;
  static const schema::RecordSchema s("Application", {
      CAV_FIELD(AppFamilySlug),
      CAV_FIELD(AppVersionSlug),
      CAV_FIELD(Id),
      CAV_FIELD(VersionNumber),
      CAV_FIELD(HomepageUri),
      CAV_FIELD(ShortDescription),
      CAV_FIELD(LongDescription),
      CAV_FIELD(Category),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(Name),
      CAV_FIELD(CompanyName),
  });
  return s;
}

const schema::RecordSchema& Token::schema() {
  using Self = Token;
  static const schema::RecordSchema s("Token", {
      CAV_FIELD(AccessToken),
      CAV_FIELD(Application),
      CAV_FIELD(UserResourceOwner),
      CAV_FIELD(Status),
      CAV_FIELD(DateCreated),
      CAV_FIELD(Scopes),
  });
  return s;
}

const schema::RecordSchema& ComputeStatistics::schema() {
  using Self = ComputeStatistics;
  static const schema::RecordSchema s("ComputeStatistics", {
      CAV_FIELD(Unit),
      CAV_FIELD(Amount),
  });
  return s;
}

const schema::RecordSchema& AppSession::schema() {
  using Self = AppSession;
  static const schema::RecordSchema s("AppSession", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(Application),
      CAV_FIELD(ExecutionStatus),
      CAV_FIELD(QcStatus),
      CAV_FIELD(DeliveryStatus),
      CAV_FIELD(UserCreatedBy),
      CAV_FIELD(StatusSummary),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateStarted),
      CAV_FIELD(DateModified),
      CAV_FIELD(DateCompleted),
      CAV_FIELD(TotalSize),
      CAV_FIELD(RunningDuration),
      CAV_FIELD(ComputeStatistics),
  });
  return s;
}

// Needs its own table because Status and ModifiedOn have no entry in AppSession: decoded straight
// into that type, such a session would leave ExecutionStatus and DateModified unfilled.
const schema::RecordSchema& V1Pre3AppSession::schema() {
  using Self = V1Pre3AppSession;
  static const schema::RecordSchema s("V1Pre3AppSession", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(Application),
      CAV_FIELD(Status),
      CAV_FIELD(QcStatus),
      CAV_FIELD(UserCreatedBy),
      CAV_FIELD(StatusSummary),
      CAV_FIELD(DateCreated),
      CAV_FIELD(ModifiedOn),
      CAV_FIELD(DateCompleted),
      CAV_FIELD(TotalSize),
  });
  return s;
}

// The nested AppSession is a V1Pre3AppSession here, unlike in Sample; ToV2AppSession turns it into
// the current type.
const schema::RecordSchema& AppResult::schema() {
  using Self = AppResult;
  static const schema::RecordSchema s("AppResult", {
      CAV_FIELD(Id),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(Name),
      CAV_FIELD(Status),
      CAV_FIELD(StatusSummary),
      CAV_FIELD(DateCreated),
      CAV_FIELD(Description),
      CAV_FIELD(HrefFiles),
      CAV_FIELD(HrefGenome),
      CAV_FIELD(AppSession),
      CAV_FIELD(References),
  });
  return s;
}

const schema::RecordSchema& SampleMetadata::schema() {
  using Self = SampleMetadata;
  // OmitEmpty keeps unset values out of a request body: a Read2 of 0 is left out, while Read1,
  // SampleNumber and IsPairedEnd are written even as 0 or false.
  static const schema::RecordSchema s("SampleMetadata", {
      CAV_FIELD(Name),
      CAV_FIELD(SampleId),
      CAV_FIELD(SampleNumber),
      CAV_FIELD(Read1),
      CAV_FIELD(Read2, schema::OmitEmpty),
      CAV_FIELD(NumReadsPF, schema::OmitEmpty),
      CAV_FIELD(NumReadsRaw, schema::OmitEmpty),
      CAV_FIELD(NumClustersRaw, schema::OmitEmpty),
      CAV_FIELD(NumClustersPF, schema::OmitEmpty),
      CAV_FIELD(IsPairedEnd),
      CAV_FIELD(ExperimentName, schema::OmitEmpty),
  });
  return s;
}

const schema::RecordSchema& Sample::schema() {
  using Self = Sample;
  // The Name entry means Sample's own member; the included base table covers SampleMetadata's
  // Name. They are separate strings, so setting one leaves the other as it was, and code that
  // takes a Sample as SampleMetadata reads the base one.
  static const schema::RecordSchema s("Sample", {
      CAV_FIELD(Id),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(Name),
      CAV_FIELD(Status),
      CAV_FIELD(StatusSummary),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(TotalSize),
      CAV_FIELD(HrefFiles),
      CAV_FIELD(HrefGenome),
      CAV_FIELD(AppSession),
      CAV_FIELD(References),
      CAV_INCLUDE(SampleMetadata),
  });
  return s;
}

const schema::RecordSchema& LaunchSpec::schema() {
  using Self = LaunchSpec;
  // AutoStart has no OmitEmpty, so false is stated in the body and not left to a default;
  // StatusSummary and AgentId are left out when empty.
  static const schema::RecordSchema s("LaunchSpec", {
      CAV_FIELD(Name),
      CAV_FIELD(StatusSummary, schema::OmitEmpty),
      CAV_FIELD(AutoStart),
      CAV_FIELD(Properties),
      CAV_FIELD(AgentId, schema::OmitEmpty),
  });
  return s;
}

// Copies all the legacy members, so a member added to V1Pre3AppSession needs a line here as well.
// In the result a RunningDuration of 0 means "not given" and can't be told from a real zero.
AppSession ToV2AppSession(const V1Pre3AppSession& legacy) {
  AppSession s;
  s.Id = legacy.Id;
  s.Name = legacy.Name;
  s.Application = legacy.Application;
  s.ExecutionStatus = legacy.Status;
  s.QcStatus = legacy.QcStatus;
  s.UserCreatedBy = legacy.UserCreatedBy;
  s.StatusSummary = legacy.StatusSummary;
  s.DateCreated = legacy.DateCreated;
  s.DateModified = legacy.ModifiedOn;
  s.DateCompleted = legacy.DateCompleted;
  s.TotalSize = legacy.TotalSize;
  return s;
}

}  // namespace cav::cartavokit::entity::models
