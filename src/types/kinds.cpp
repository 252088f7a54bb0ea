/*
 * Gives each entity kind its lookups by id and by name, its default columns, its listing and its
 * option table. The parts that kinds have in common come from the Shape rows: Kind's ByID, Methods
 * and Model take wrapper, record and getter from there and are instantiated here. Except for
 * files, a lookup by name searches a listing, while Filter turns the kind's parsed options into a
 * paginator. AcrossProjects serves the kinds whose listing is put together project by project.
 * Errors travel as Result values, and the first one ends the method.
 */
#include "types/kinds.h"

#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/entity/models/runs.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/file.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/entity/types/trash.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "cli/logger/logger.h"
#include "handlers/multipager.h"
#include "schema/schema.h"

namespace cav::types {

namespace connector = cartavokit::connector;
namespace models = cartavokit::entity::models;
namespace w = cartavokit::entity::types;
using base::Error;
using base::Errorf;
using base::Result;
using connector::filter::Filter;
using handlers::Filters;

namespace {

// The zero record of a kind, in the shape wrappers' Model gives.
template <class R>
std::any ZeroModel() {
  // The owning pointer and the schema::Ref are made from the same record. The std::any holds a
  // ModelRef whatever R is, so callers cast to that one type.
  auto record = std::make_shared<R>();
  return cartavokit::entity::ModelRef{record, schema::Ref(*record)};
}

// Brings a getter's typed result to the common entity pointer: an error passes through unchanged,
// and a wrapper is moved into a shared object that the returned pointer owns.
template <class W>
Result<APIEntity> Held(Result<W> r) {
  if (!r.ok()) return r.error();
  return APIEntity(std::make_shared<W>(std::move(*r)));
}

// Takes the listing still wrapped in its Result, so a ByName method can pass the call straight in.
// The error check has to come first, because the search dereferences twice: out of the Result,
// then out of the pointer.
template <class W>
Result<APIEntity> FindNamed(Result<PaginatorPtr> listing, const std::string& name) {
  if (!listing.ok()) return listing.error();
  return FindUniqueByName(**listing, name, EntityItem<W>());
}

// Adds copies at the end and keeps their order. The two arguments must be different lists, as a
// container may not insert a range of its own elements into itself.
void Append(Filters& to, const Filters& more) { to.insert(to.end(), more.begin(), more.end()); }

// The --exec-status values, as the project's app-result listing takes them.
Result<std::vector<connector::filter::ExecutionStatus>> Statuses(const handlers::ExecutionStatusHandler& h) {
  // The conversion can fail, so callers get a Result; on success each text becomes one
  // ExecutionStatus, in the same order.
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> values, handlers::ToExecutionStatus(h.Filters()));
  return std::vector<connector::filter::ExecutionStatus>(values.begin(), values.end());
}

// One listing per project of the user, read one after the other; each
// project's listing is asked for only when the merged listing reaches it.
Result<PaginatorPtr> AcrossProjects(const Instance& instance,
                                    const std::function<PaginatorPtr(const w::Project&)>& perProject) {
  // The projects themselves are walked right here, so an error from the walk is returned at once
  // and the pages gathered so far are dropped. The pager keeps the paginators in walk order but
  // not perProject.
  auto merged = std::make_shared<handlers::MultiPager>();
  CAV_RETURN_IF_ERROR(WalkProjects(instance, [&](const APIEntity& project) -> Error {
    // The cast is unchecked and relies on WalkProjects passing w::Project wrappers.
    merged->Pages.push_back(perProject(static_cast<const w::Project&>(*project)));
    return {};
  }));
  return PaginatorPtr(merged);
}

// ---- what the kinds share ----

// A getter of the client library: the wrapper of the entity with that id.
template <class W>
using Getter = Result<W> (*)(const connector::ConnectorPtr&, const std::string&);

// Each kind's wrapper, record and getter: one row per kind below.
template <class Self>
struct Shape;

// The getter is a template argument of type Getter<W>, so a row that pairs a wrapper with another
// wrapper's getter does not compile.
template <class W, class M, Getter<W> G>
struct ShapeOf {
  using Wrapper = W;
  using Model = M;
  static constexpr Getter<W> Get = G;
};

// The primary template has no definition, so a kind without a row here fails to compile when its
// Kind is instantiated below.
template <> struct Shape<AppSessionEntity> : ShapeOf<w::AppSession, models::AppSession, w::getter::AppSession> {};
template <> struct Shape<AppResultEntity> : ShapeOf<w::AppResult, models::AppResult, w::getter::AppResult> {};
template <> struct Shape<DataSetEntity> : ShapeOf<w::DataSet, models::DataSet, w::getter::DataSet> {};
template <> struct Shape<ProjectEntity> : ShapeOf<w::Project, models::Project, w::getter::Project> {};
template <> struct Shape<BioSampleEntity> : ShapeOf<w::BioSample, models::BioSample, w::getter::BioSample> {};
// The wrapper is the plain Run, while the record and the getter are the V1Pre3 ones; the getter
// still has to return a w::Run.
template <> struct Shape<RunEntity> : ShapeOf<w::Run, models::V1Pre3Run, w::getter::V1Pre3Run> {};
template <> struct Shape<ApplicationEntity> : ShapeOf<w::Application, models::Application, w::getter::Application> {};
template <> struct Shape<FileEntity> : ShapeOf<w::File, models::File, w::getter::File> {};
template <> struct Shape<TrashEntity> : ShapeOf<w::TrashItem, models::TrashItem, w::getter::TrashItem> {};
template <> struct Shape<SampleEntity> : ShapeOf<w::Sample, models::Sample, w::getter::Sample> {};

}  // namespace

// Calls the getter from Self's row with the instance's connector. ApplicationEntity overrides this
// and calls back into it.
template <class Self, const std::string_view& kName>
Result<APIEntity> Kind<Self, kName>::ByID(const Instance& instance, const std::string& id) {
  return Held(Shape<Self>::Get(instance.Connector(), id));
}

// Default-constructs the wrapper; no instance is passed in, so it stands for the type and not for
// a particular entity.
template <class Self, const std::string_view& kName>
APIEntity Kind<Self, kName>::Methods() {
  return std::make_shared<typename Shape<Self>::Wrapper>();
}

template <class Self, const std::string_view& kName>
std::any Kind<Self, kName>::Model() {
  return ZeroModel<typename Shape<Self>::Model>();
}

// The bodies above are visible only in this source, and the header declares these instantiations
// extern. Each kind therefore needs its line here, after its Shape row, or the program does not
// link.
template class Kind<AppSessionEntity, kAppSession>;
template class Kind<AppResultEntity, kAppResult>;
template class Kind<DataSetEntity, kDataSet>;
template class Kind<ProjectEntity, kProject>;
template class Kind<BioSampleEntity, kBioSample>;
template class Kind<RunEntity, kRun>;
template class Kind<ApplicationEntity, kApplication>;
template class Kind<FileEntity, kFile>;
template class Kind<TrashEntity, kTrash>;
template class Kind<SampleEntity, kSample>;

// ---- appsession ----

Result<APIEntity> AppSessionEntity::ByName(const Instance& instance, const std::string& name) {
  // The kind's option fields are not read here: the name is looked up in the listing without
  // filters.
  return FindNamed<w::AppSession>(w::filters::AppSessions(instance.Connector()), name);
}

std::vector<std::string> AppSessionEntity::DefaultHeaders() { return {"Name", "Id", "ExecutionStatus"}; }

Result<PaginatorPtr> AppSessionEntity::Filter(const Instance& instance) {
  // Every option is checked before the first of them asks anything.
  CAV_RETURN_IF_ERROR(InputBioSample.Check());
  CAV_RETURN_IF_ERROR(InputRun.Check());
  CAV_RETURN_IF_ERROR(ParentProject.Check());
  // The three status groups need no instance and give plain filters, while the biosample and run
  // groups take the instance and may fail.
  Filters filters = ExecutionStatus.Filters();
  Append(filters, DeliveryStatus.Filters());
  Append(filters, QCStatus.Filters());
  // Called without first testing whether a biosample was given, and likewise for the run below, so
  // FiltersOn itself has to deal with an option that was left out.
  CAV_ASSIGN_OR_RETURN(Filters biosample, InputBioSample.FiltersOn(instance));
  Append(filters, biosample);
  CAV_ASSIGN_OR_RETURN(Filters run, InputRun.FiltersOn(instance));
  Append(filters, run);
  // A parent project changes where the listing comes from, not what is filtered: the same filters
  // go to the project's own listing or to the general one.
  if (!ParentProject.empty()) {
    CAV_ASSIGN_OR_RETURN(w::Project project, ParentProject.GetProject(instance));
    return project.AppSessions(filters);
  }
  return w::filters::AppSessions(instance.Connector(), filters);
}

const flags::FieldTable& AppSessionEntity::FlagFields() {
  using Self = AppSessionEntity;
  // This static function hides the empty table in Kind rather than overriding it, so its name and
  // signature must stay as they are. The fields have no tag text because each is a group with
  // options of its own.
  static const auto table = flags::Table<Self>(
      flags::Field("ExecutionStatus", &Self::ExecutionStatus),
      flags::Field("DeliveryStatus", &Self::DeliveryStatus),
      flags::Field("QCStatus", &Self::QCStatus),
      flags::Field("InputBioSample", &Self::InputBioSample),
      flags::Field("InputRun", &Self::InputRun),
      flags::Field("ParentProject", &Self::ParentProject));
  return table;
}

// ---- appresult ----

Result<APIEntity> AppResultEntity::ByName(const Instance& instance, const std::string& name) {
  // The status option narrows the lookup by name as well, so a result with the right name but
  // another status is not found.
  CAV_ASSIGN_OR_RETURN(auto statuses, Statuses(ExecutionStatus));
  CAV_ASSIGN_OR_RETURN(PaginatorPtr all, AcrossProjects(instance, [&](const w::Project& p) {
                         return p.AppResults(statuses);
                       }));
  // The merged listing is searched as one, so results from different projects that share a name
  // meet in the same search.
  return FindUniqueByName(*all, name, EntityItem<w::AppResult>());
}

std::vector<std::string> AppResultEntity::DefaultHeaders() { return {"Id", "Name", "AppSession.Name"}; }

Result<PaginatorPtr> AppResultEntity::Filter(const Instance& instance) {
  CAV_RETURN_IF_ERROR(ParentProject.Check());
  // Converted ahead of both branches, so a status that cannot be converted ends the call before a
  // project is fetched or walked.
  CAV_ASSIGN_OR_RETURN(auto statuses, Statuses(ExecutionStatus));
  if (!ParentProject.empty()) {
    CAV_ASSIGN_OR_RETURN(w::Project project, ParentProject.GetProject(instance));
    return project.AppResults(statuses);
  }
  return AcrossProjects(instance, [&](const w::Project& p) { return p.AppResults(statuses); });
}

const flags::FieldTable& AppResultEntity::FlagFields() {
  using Self = AppResultEntity;
  static const auto table = flags::Table<Self>(flags::Field("ExecutionStatus", &Self::ExecutionStatus),
                                               flags::Field("ParentProject", &Self::ParentProject));
  return table;
}

// ---- dataset ----

Result<APIEntity> DataSetEntity::ByName(const Instance& instance, const std::string& name) {
  return FindNamed<w::DataSet>(w::filters::DataSets(instance.Connector()), name);
}

std::vector<std::string> DataSetEntity::DefaultHeaders() {
  return {"Name", "Id", "Project.Name", "DataSetType.Id"};
}

Result<PaginatorPtr> DataSetEntity::Filter(const Instance& instance) {
  namespace filter = connector::filter;
  // Every option is checked before the first of them asks anything.
  CAV_RETURN_IF_ERROR(InputBiosample.Check());
  CAV_RETURN_IF_ERROR(InputRun.Check());
  CAV_RETURN_IF_ERROR(ParentProject.Check());
  Filters filters;
  // Each value adds one filter: Like {"a"} with Not {"b", "c"} gives three, the first flagged
  // kLike and the others kNot. Values of Is go in without a flag.
  for (const auto& t : Like) filters.push_back(filter::Flag(filter::DataSetTypeFilter(t), filter::kLike));
  for (const auto& t : Is) filters.push_back(filter::DataSetTypeFilter(t));
  for (const auto& t : Not) filters.push_back(filter::Flag(filter::DataSetTypeFilter(t), filter::kNot));
  // Biosample, run and project are each tested first, so that filters stays empty when none of
  // them was given; the choice at the end depends on that.
  if (!InputBiosample.empty()) {
    CAV_ASSIGN_OR_RETURN(Filters biosample, InputBiosample.FiltersOn(instance));
    Append(filters, biosample);
  }
  if (InputRun.InputRun) {
    CAV_ASSIGN_OR_RETURN(Filters run, InputRun.FiltersOn(instance));
    Append(filters, run);
  }
  if (!ParentProject.empty()) {
    // The project becomes one more filter here and is not fetched through GetProject, so it
    // combines with the type, biosample and run filters in a single listing.
    CAV_ASSIGN_OR_RETURN(Filters project, ParentProject.Filters());
    Append(filters, project);
  }
  // One filter is enough to choose the general listing. With none, the datasets of each project
  // are read in turn.
  if (!filters.empty()) return w::filters::DataSets(instance.Connector(), filters);
  return AcrossProjects(instance, [](const w::Project& p) { return p.DataSets(); });
}

const flags::FieldTable& DataSetEntity::FlagFields() {
  using Self = DataSetEntity;
  static const auto table = flags::Table<Self>(
      flags::Field("Like", &Self::Like, R"(long:"like-type" description:"Filter DataSets that are LIKE this type")"),
      flags::Field("Is", &Self::Is, R"(long:"is-type" description:"Filter DataSets that are this type")"),
      flags::Field("Not", &Self::Not, R"(long:"not-type" description:"Filter DataSets that are NOT this type")"),
      flags::Field("InputBiosample", &Self::InputBiosample),
      flags::Field("ParentProject", &Self::ParentProject),
      flags::Field("InputRun", &Self::InputRun));
  return table;
}

// ---- project ----

Result<APIEntity> ProjectEntity::ByName(const Instance& instance, const std::string& name) {
  // The service's name filter narrows the listing; the exact name decides.
  return FindNamed<w::Project>(w::filters::Projects(instance.Connector(), {name}), name);
}

std::vector<std::string> ProjectEntity::DefaultHeaders() { return {"Name", "Id", "TotalSize"}; }

Result<PaginatorPtr> ProjectEntity::Filter(const Instance& instance) {
  return w::filters::Projects(instance.Connector());
}

// ---- biosample ----

Result<APIEntity> BioSampleEntity::ByName(const Instance& instance, const std::string& name) {
  // The name already goes into the request, and FindNamed compares it again with what comes back.
  return FindNamed<w::BioSample>(cartavokit::NewV2(instance).BioSamplesByName(name), name);
}

std::vector<std::string> BioSampleEntity::DefaultHeaders() {
  return {"BioSampleName", "Id", "ContainerName", "ContainerPosition", "Status"};
}

Result<PaginatorPtr> BioSampleEntity::Filter(const Instance& instance) {
  CAV_RETURN_IF_ERROR(ParentProject.Check());
  Filters filters;
  if (!ParentProject.empty()) {
    CAV_ASSIGN_OR_RETURN(w::Project project, ParentProject.GetProject(instance));
    // The filter takes the ID of the fetched project, not the text given on the command line.
    // Without a parent project the filters stay empty and the listing is not narrowed.
    filters.emplace_back("projectid", project.ID());
  }
  return w::filters::BioSamples(instance.Connector(), filters);
}

const flags::FieldTable& BioSampleEntity::FlagFields() {
  using Self = BioSampleEntity;
  static const auto table = flags::Table<Self>(flags::Field("ParentProject", &Self::ParentProject));
  return table;
}

// ---- run ----

Result<APIEntity> RunEntity::ByName(const Instance& instance, const std::string& name) {
  // Searches the same listing that Filter returns; the name is compared on this side and not sent
  // along.
  return FindNamed<w::Run>(cartavokit::NewV1(instance).Runs(), name);
}

std::vector<std::string> RunEntity::DefaultHeaders() { return {"Name", "Id", "ExperimentName", "Status"}; }

Result<PaginatorPtr> RunEntity::Filter(const Instance& instance) { return cartavokit::NewV1(instance).Runs(); }

// ---- application ----

Result<APIEntity> ApplicationEntity::ByID(const Instance& instance, const std::string& id) {
  if (!Version.empty()) cli::logger::Log().Warnf("ignoring version {} and launching by ID", Version);
  // The qualified call reaches the base version directly. A plain ByID would dispatch to this
  // override again and never end.
  return Kind::ByID(instance, id);
}

Result<APIEntity> ApplicationEntity::ByName(const Instance& instance, const std::string& name) {
  auto conn = instance.Connector();
  // Without a version the name alone has to settle the choice, so the application listing is
  // searched directly and the version steps below are skipped.
  if (Version.empty()) {
    cli::logger::Log().Warnf(
        "launching an app by name without specifying a version (--app-version) is not recommended");
    return FindNamed<w::Application>(w::filters::Applications(conn), name);
  }
  cli::logger::Log().Infof("Looking for version {} of app {}", Version, name);
  // Checked before a listing is requested, so a malformed version fails early.
  CAV_RETURN_IF_ERROR(ValidateVersion(Version));
  CAV_ASSIGN_OR_RETURN(PaginatorPtr apps, w::filters::Applications(conn));
  // The match is needed only for its ID, which leads to the list of versions; which version is
  // launched is decided by FindAppVersion.
  CAV_ASSIGN_OR_RETURN(APIEntity app, FindFirstByName(*apps, name, EntityItem<w::Application>()));
  CAV_ASSIGN_OR_RETURN(PaginatorPtr versions, cartavokit::NewV1(instance).ApplicationVersions(app->ID()));
  CAV_ASSIGN_OR_RETURN(APIEntity version, FindAppVersion(*versions, Version));
  // Fetches the version entry by its own ID. Going through Kind::ByID also avoids the override's
  // warning, which would appear here because Version is set.
  return Kind::ByID(instance, version->ID());
}

std::vector<std::string> ApplicationEntity::DefaultHeaders() { return {"Name", "Id", "VersionNumber"}; }

Result<PaginatorPtr> ApplicationEntity::Filter(const Instance& instance) {
  std::vector<std::string> categories;
  // An empty category adds nothing, so the listing gets an empty list and not a list holding one
  // empty text.
  if (!Category.empty()) categories.push_back(Category);
  return w::filters::Applications(instance.Connector(), categories);
}

const flags::FieldTable& ApplicationEntity::FlagFields() {
  using Self = ApplicationEntity;
  static const auto table = flags::Table<Self>(
      flags::Field("Version", &Self::Version,
                   R"(long:"app-version" description:"Three-part app version (e.g. 1.0.0). Currently only used when launching an application.")"),
      flags::Field("Category", &Self::Category,
                   R"(long:"category" description:"Filter by application category (e.g Workflow). Currently only used when listing applications.")"));
  return table;
}

// ---- file ----

Result<APIEntity> FileEntity::ByName(const Instance&, const std::string&) {
  // Lookup by name and listing both return an error without using the instance; a file is reached
  // through the ByID inherited from Kind.
  return Error::New("cannot get file by name, use ID instead");
}

std::vector<std::string> FileEntity::DefaultHeaders() { return {"Name", "Id", "Size"}; }

Result<PaginatorPtr> FileEntity::Filter(const Instance&) { return Error::New("cannot iterate over all files"); }

// ---- trash ----

const flags::FieldTable& TrashOptions::FlagFields() {
  // The raw string needs the x delimiter: the description ends in a parenthesis followed by a
  // quote, which would close a plain raw string too early.
  static const auto table = flags::Table<TrashOptions>(flags::Field(
      "RetrieveSamples", &TrashOptions::RetrieveSamples,
      R"x(long:"samples" description:"Use V1 API to list trash (samples only)")x"));
  return table;
}

Result<APIEntity> TrashEntity::ByName(const Instance& instance, const std::string& name) {
  return FindNamed<w::TrashItem>(w::filters::Trash(instance.Connector()), name);
}

std::vector<std::string> TrashEntity::DefaultHeaders() {
  // The columns follow the same flag as Filter: TrashStatus and Type are shown only with the V2
  // listing. A change to one choice has to be matched in the other.
  if (RetrieveSamples) return {"Id", "Name", "TotalSize"};
  return {"Id", "Name", "TotalSize", "TrashStatus", "Type"};
}

Result<PaginatorPtr> TrashEntity::Filter(const Instance& instance) {
  if (RetrieveSamples) return w::filters::Trash(instance.Connector());
  return w::filters::V2Trash(instance.Connector());
}

const flags::FieldTable& TrashEntity::FlagFields() {
  // Both base classes have a FlagFields, so without this one the name would be ambiguous in
  // TrashEntity. Embed brings in the options of the TrashOptions base.
  static const auto table = flags::Table<TrashEntity>(flags::Embed<TrashOptions>("TrashOptions"));
  return table;
}

// ---- sample ----

Result<APIEntity> SampleEntity::ByName(const Instance& instance, const std::string& name) {
  // Builds the same merged listing as Filter, so a lookup by name can walk through the samples of
  // many projects.
  CAV_ASSIGN_OR_RETURN(PaginatorPtr all,
                       AcrossProjects(instance, [](const w::Project& p) { return p.Samples(); }));
  return FindUniqueByName(*all, name, EntityItem<w::Sample>());
}

std::vector<std::string> SampleEntity::DefaultHeaders() {
  return {"Id", "Name", "SampleMetadata.Name", "SampleMetadata.SampleId", "TotalSize"};
}

Result<PaginatorPtr> SampleEntity::Filter(const Instance& instance) {
  return AcrossProjects(instance, [](const w::Project& p) { return p.Samples(); });
}

const flags::FieldTable& SampleEntity::FlagFields() {
  using Self = SampleEntity;
  static const auto table = flags::Table<Self>(flags::Field("ExecutionStatus", &Self::ExecutionStatus),
                                               flags::Field("ParentProject", &Self::ParentProject));
  return table;
}

}  // namespace cav::types
