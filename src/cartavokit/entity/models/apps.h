// Records of projects, applications, app sessions, app results, samples and
// tokens, and the launch request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cartavokit/entity/models/users.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

struct Project {
  std::string Name;
  std::string Id;
  UserCompact UserOwnedBy;
  schema::Date DateCreated;
  schema::Date DateModified;
  std::string Description;
  std::int64_t TotalSize = 0;

  static const schema::RecordSchema& schema();
};

struct Application {
  std::string AppFamilySlug;
  std::string AppVersionSlug;
  std::string Id;
  std::string VersionNumber;
  std::string HomepageUri;
  std::string ShortDescription;
  std::string LongDescription;
  std::string Category;
  UserCompact UserOwnedBy;
  std::string Name;
  std::string CompanyName;

  static const schema::RecordSchema& schema();
};

// The current access token as the service describes it.
struct Token {
  std::string AccessToken;
  models::Application Application;
  UserCompact UserResourceOwner;
  std::string Status;
  schema::Date DateCreated;
  schema::List<std::string> Scopes;

  static const schema::RecordSchema& schema();
};

struct ComputeStatistics {
  std::string Unit;
  double Amount = 0;

  static const schema::RecordSchema& schema();
};

// An analysis run of an application (current API generation).
struct AppSession {
  std::string Id;
  std::string Name;
  models::Application Application;
  std::string ExecutionStatus;
  std::string QcStatus;
  std::string DeliveryStatus;
  UserCompact UserCreatedBy;
  std::string StatusSummary;
  schema::Date DateCreated;
  schema::Date DateStarted;
  schema::Date DateModified;
  schema::Date DateCompleted;
  std::int64_t TotalSize = 0;
  std::int64_t RunningDuration = 0;
  models::ComputeStatistics ComputeStatistics;

  static const schema::RecordSchema& schema();
};

// An app session as the older API generation gives it.
struct V1Pre3AppSession {
  std::string Id;
  std::string Name;
  models::Application Application;
  std::string Status;
  std::string QcStatus;
  UserCompact UserCreatedBy;
  std::string StatusSummary;
  schema::Date DateCreated;
  schema::Date ModifiedOn;
  schema::Date DateCompleted;
  std::int64_t TotalSize = 0;

  static const schema::RecordSchema& schema();
};

// The older generation's output record of an app session.
struct AppResult {
  std::string Id;
  UserCompact UserOwnedBy;
  std::string Name;
  std::string Status;
  std::string StatusSummary;
  schema::Date DateCreated;
  std::string Description;
  std::string HrefFiles;
  std::string HrefGenome;
  V1Pre3AppSession AppSession;
  schema::List<schema::JsonValue> References;

  static const schema::RecordSchema& schema();
};

// The metadata of an older-generation sample; also the body that creates or
// updates one.
struct SampleMetadata {
  std::string Name;
  std::string SampleId;
  std::int64_t SampleNumber = 0;
  std::int64_t Read1 = 0;
  std::int64_t Read2 = 0;
  std::int64_t NumReadsPF = 0;
  std::int64_t NumReadsRaw = 0;
  std::int64_t NumClustersRaw = 0;
  std::int64_t NumClustersPF = 0;
  bool IsPairedEnd = false;
  std::string ExperimentName;

  static const schema::RecordSchema& schema();
};

// An older-generation sample; its own Name hides the metadata's.
struct Sample : public SampleMetadata {
  std::string Id;
  UserCompact UserOwnedBy;
  std::string Name;
  std::string Status;
  std::string StatusSummary;
  schema::Date DateCreated;
  schema::Date DateModified;
  std::int64_t TotalSize = 0;
  std::string HrefFiles;
  std::string HrefGenome;
  models::AppSession AppSession;
  schema::List<schema::JsonValue> References;

  static const schema::RecordSchema& schema();
};

// The body that launches an application on the older generation
// (Application::Launch).
struct LaunchSpec {
  std::string Name;
  std::string StatusSummary;
  bool AutoStart = false;
  schema::List<schema::RawJson> Properties;
  std::string AgentId;

  static const schema::RecordSchema& schema();
};


// The legacy app session as a current-generation one: Status becomes
// ExecutionStatus and ModifiedOn DateModified; DeliveryStatus, DateStarted,
// RunningDuration and ComputeStatistics stay empty.
AppSession ToV2AppSession(const V1Pre3AppSession& legacy);

}  // namespace cav::cartavokit::entity::models
