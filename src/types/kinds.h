// The entity kinds, one record each. A kind's fields are option groups and
// options: the list, header and launch commands hold the kind in a field
// the parser descends into, so the values given on the command line land in
// the one shared kind value, where Filter (and, for applications, ByID and
// ByName) read them.
#pragma once

#include <any>
#include <string>
#include <string_view>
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

// What every kind Self shares: it is its own option record (the parser
// scans Self's FlagFields), it is named kName, and its empty wrapper, its
// zero record and its lookup by id follow from the wrapper type, the record
// type and the getter that kinds.cpp gives for Self in one row. A kind
// declares its option fields with their table (a kind without options keeps
// the empty one below), ByName, DefaultHeaders and Filter; ByID only where
// it does more than fetch by id.
template <class Self, const std::string_view& kName>
class Kind : public Entity, public flags::DynamicRecordOf<Self> {
 public:
  // The wrapper the kind's getter returns for id.
  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  APIEntity Methods() override;
  std::any Model() override;
  std::string Name() override { return std::string(kName); }

  static const flags::FieldTable& FlagFields() {
    static const auto table = flags::Table<Self>();
    return table;
  }
};

class AppSessionEntity : public Kind<AppSessionEntity, kAppSession> {
 public:
  handlers::ExecutionStatusHandler ExecutionStatus;
  handlers::DeliveryStatusHandler DeliveryStatus;
  handlers::QcStatusHandler QCStatus;
  handlers::InputBioSampleHandler InputBioSample;
  handlers::InputRunHandler InputRun;
  handlers::ProjectHandler ParentProject;
  static const flags::FieldTable& FlagFields();

  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

class AppResultEntity : public Kind<AppResultEntity, kAppResult> {
 public:
  handlers::ExecutionStatusHandler ExecutionStatus;
  handlers::ProjectHandler ParentProject;
  static const flags::FieldTable& FlagFields();

  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

class DataSetEntity : public Kind<DataSetEntity, kDataSet> {
 public:
  std::vector<std::string> Like;  // --like-type
  std::vector<std::string> Is;    // --is-type
  std::vector<std::string> Not;   // --not-type
  handlers::InputBioSampleHandler InputBiosample;
  handlers::ProjectHandler ParentProject;
  handlers::InputRunHandler InputRun;
  static const flags::FieldTable& FlagFields();

  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

class ProjectEntity : public Kind<ProjectEntity, kProject> {
 public:
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

class BioSampleEntity : public Kind<BioSampleEntity, kBioSample> {
 public:
  handlers::ProjectHandler ParentProject;
  static const flags::FieldTable& FlagFields();

  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

class RunEntity : public Kind<RunEntity, kRun> {
 public:
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

class ApplicationEntity : public Kind<ApplicationEntity, kApplication> {
 public:
  std::string Version;   // --app-version
  std::string Category;  // --category
  static const flags::FieldTable& FlagFields();

  // By id the version option is ignored (with a warning).
  base::Result<APIEntity> ByID(const Instance& instance, const std::string& id) override;
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

class FileEntity : public Kind<FileEntity, kFile> {
 public:
  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

struct TrashOptions {
  bool RetrieveSamples = false;  // --samples
  static const flags::FieldTable& FlagFields();
};

class TrashEntity : public Kind<TrashEntity, kTrash>, public TrashOptions {
 public:
  static const flags::FieldTable& FlagFields();

  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

// The sample kind accepts --exec-status and the parent-project options, as
// the other project-scoped kinds do, but its listing walks every project
// and consults neither.
class SampleEntity : public Kind<SampleEntity, kSample> {
 public:
  handlers::ExecutionStatusHandler ExecutionStatus;
  handlers::ProjectHandler ParentProject;
  static const flags::FieldTable& FlagFields();

  base::Result<APIEntity> ByName(const Instance& instance, const std::string& name) override;
  std::vector<std::string> DefaultHeaders() override;
  base::Result<PaginatorPtr> Filter(const Instance& instance) override;
};

// The shared operations are compiled once, in kinds.cpp.
extern template class Kind<AppSessionEntity, kAppSession>;
extern template class Kind<AppResultEntity, kAppResult>;
extern template class Kind<DataSetEntity, kDataSet>;
extern template class Kind<ProjectEntity, kProject>;
extern template class Kind<BioSampleEntity, kBioSample>;
extern template class Kind<RunEntity, kRun>;
extern template class Kind<ApplicationEntity, kApplication>;
extern template class Kind<FileEntity, kFile>;
extern template class Kind<TrashEntity, kTrash>;
extern template class Kind<SampleEntity, kSample>;

}  // namespace cav::types
