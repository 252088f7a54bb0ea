// The entity kinds, one record each. A kind's fields are option groups and
// options: the list, header and launch commands hold the kind in a field
// the parser descends into, so the values given on the command line land in
// the one shared kind value, where Filter (and, for applications, ByID and
// ByName) read them.
#pragma once

#include <string>
#include <vector>

#include "flags/record.h"
#include "handlers/args.h"
#include "types/types.h"

namespace cav::types {

// Names of the kinds, as the command trees spell them.
inline constexpr std::string_view kAppSession = "appsession";
inline constexpr std::string_view kAppResult = "appresult";
inline constexpr std::string_view kDataSet = "dataset";
inline constexpr std::string_view kProject = "project";
inline constexpr std::string_view kBioSample = "biosample";
inline constexpr std::string_view kRun = "run";
inline constexpr std::string_view kApplication = "application";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kTrash = "trash";
inline constexpr std::string_view kSample = "sample";

class AppSessionEntity : public Entity, public flags::DynamicRecordOf<AppSessionEntity> {
 public:
  handlers::ExecutionStatusHandler ExecutionStatus;
  handlers::DeliveryStatusHandler DeliveryStatus;
  handlers::QcStatusHandler QCStatus;
  handlers::InputBioSampleHandler InputBioSample;
  handlers::InputRunHandler InputRun;
  handlers::ProjectHandler ParentProject;

  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kAppSession); }
  static const flags::FieldTable& FlagFields();
};

class AppResultEntity : public Entity, public flags::DynamicRecordOf<AppResultEntity> {
 public:
  handlers::ExecutionStatusHandler ExecutionStatus;
  handlers::ProjectHandler ParentProject;

  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kAppResult); }
  static const flags::FieldTable& FlagFields();
};

class DataSetEntity : public Entity, public flags::DynamicRecordOf<DataSetEntity> {
 public:
  std::vector<std::string> Like;  // --like-type
  std::vector<std::string> Is;    // --is-type
  std::vector<std::string> Not;   // --not-type
  handlers::InputBioSampleHandler InputBiosample;
  handlers::ProjectHandler ParentProject;
  handlers::InputRunHandler InputRun;

  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kDataSet); }
  static const flags::FieldTable& FlagFields();
};

class ProjectEntity : public Entity, public flags::DynamicRecordOf<ProjectEntity> {
 public:
  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kProject); }
  static const flags::FieldTable& FlagFields();
};

class BioSampleEntity : public Entity, public flags::DynamicRecordOf<BioSampleEntity> {
 public:
  handlers::ProjectHandler ParentProject;

  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kBioSample); }
  static const flags::FieldTable& FlagFields();
};

class RunEntity : public Entity, public flags::DynamicRecordOf<RunEntity> {
 public:
  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kRun); }
  static const flags::FieldTable& FlagFields();
};

class ApplicationEntity : public Entity, public flags::DynamicRecordOf<ApplicationEntity> {
 public:
  std::string Version;   // --app-version
  std::string Category;  // --category

  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kApplication); }
  static const flags::FieldTable& FlagFields();
};

class FileEntity : public Entity, public flags::DynamicRecordOf<FileEntity> {
 public:
  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kFile); }
  static const flags::FieldTable& FlagFields();
};

struct TrashOptions {
  bool RetrieveSamples = false;  // --samples
  static const flags::FieldTable& FlagFields();
};

class TrashEntity : public Entity, public TrashOptions, public flags::DynamicRecordOf<TrashEntity> {
 public:
  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kTrash); }
  static const flags::FieldTable& FlagFields();
};

// The sample kind accepts --exec-status and the parent-project options, as
// the other project-scoped kinds do, but its listing walks every project
// and consults neither.
class SampleEntity : public Entity, public flags::DynamicRecordOf<SampleEntity> {
 public:
  handlers::ExecutionStatusHandler ExecutionStatus;
  handlers::ProjectHandler ParentProject;

  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kSample); }
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::types
