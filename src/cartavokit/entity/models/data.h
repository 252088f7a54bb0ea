// Records of datasets, dataset types, files and trash items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cartavokit/entity/models/apps.h"
#include "cartavokit/entity/models/runs.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

// A dataset type; also a filter (key "DatasetTypes", value its Id).
struct DataSetType {
  std::string Id;
  std::string Name;
  schema::List<std::string> ConformsToIds;

  static const schema::RecordSchema& schema();
};

// Attributes holds the attributes keyed by attribute group; V1pre3Id is the
// identifier in the older generation.
struct DataSet {
  std::string Id;
  std::string Name;
  schema::Date DateCreated;
  schema::Date DateModified;
  models::AppSession AppSession;
  models::Project Project;
  UserCompact UserOwnedBy;
  models::DataSetType DataSetType;
  schema::JsonValue Attributes;
  std::string QcStatus;
  std::string QcStatusSummary;
  std::string UploadStatus;
  std::string UploadStatusSummary;
  std::string ValidationStatus;
  std::int64_t TotalSize = 0;
  bool IsFileDataDeleted = false;
  bool IsArchived = false;
  std::string V1pre3Id;

  static const schema::RecordSchema& schema();
};

struct File {
  std::string Id;
  std::string Category;
  std::string ContentType;
  schema::Date DateCreated;
  schema::Date DateModified;
  std::string ETag;
  std::string Href;
  std::string HrefContent;
  bool IsArchived = false;
  std::string Name;
  std::optional<AppResult> ParentAppResult;
  std::optional<AppSession> ParentAppSession;
  std::optional<DataSet> ParentDataSet;
  schema::List<Project> ParentProjects;
  std::optional<Run> ParentRun;
  std::string Path;
  std::int64_t Size = 0;
  std::string UploadStatus;

  static const schema::RecordSchema& schema();
};

// Includes lists the parts of the entity the item holds ("METADATA",
// "FILEDATA"); Type is the kind of the deleted entity.
struct TrashItem {
  std::string Id;
  std::string Name;
  std::int64_t ChildCount = 0;
  schema::Date DateDeleted;
  std::optional<DataSet> DeletedDataset;
  std::optional<AppSession> DeletedAppSession;
  std::optional<Project> DeletedProject;
  std::optional<Run> DeletedRun;
  schema::List<std::string> Includes;
  bool IsVisibleInTrash = false;
  std::int64_t TotalSize = 0;
  std::string TrashStatus;
  std::string Type;

  static const schema::RecordSchema& schema();
};


}  // namespace cav::cartavokit::entity::models
