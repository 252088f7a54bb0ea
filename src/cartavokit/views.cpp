/*
 * Turns calls on the V1 and V2 views into platform requests made through the view's connector,
 * Credentials. Single entities come from the entity layer's getters, while listings come back as
 * paginators, some built here from a path, a query and a constructor for the items.
 * SearchConnector::Query does the same for searches, but lets the caller's scope turn each hit
 * into an item. CreateWorkflow and EmptyTrash do more than forward: one decodes the reply into a
 * new entity, the other reads an end-of-data error as success.
 */
#include "cartavokit/views.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/bulkimport.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/runs.h"
#include "cartavokit/entity/models/workflow.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/domain.h"
#include "cartavokit/entity/types/file.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/pool.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/entity/types/seqstats.h"
#include "cartavokit/entity/types/token.h"
#include "cartavokit/entity/types/trash.h"
#include "cartavokit/entity/types/user.h"
#include "cartavokit/entity/workflow.h"
#include "cartavokit/instance.h"
#include "cartavokit/io/download.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit {

using connector::filter::Filter;
namespace models = entity::models;

// Query decodes each hit through this schema before the scope sees it. The static is built once,
// on the first call.
const schema::RecordSchema& SearchResult::schema() {
  using Self = SearchResult;
  static const schema::RecordSchema s("SearchResult", {
      CAV_FIELD(Score),
      CAV_FIELD(Type),
      CAV_FIELD(Project),
  });
  return s;
}

// The scope must not be null: it is dereferenced here for the query and again for each hit.
base::Result<PaginatorPtr> SearchConnector::Query(std::shared_ptr<const SearchScope> scope,
                                                  const SearchQuery& query) const {
  CAV_ASSIGN_OR_RETURN(connector::Url url, Connector->URLf("/v1pre3/search"));
  // Starts from the query the URL already has, so its other parameters survive; only "scope" and
  // "query" are set or replaced.
  CAV_ASSIGN_OR_RETURN(connector::Query q, url.query());
  q["scope"] = {scope->Scope()};
  q["query"] = {query.Encode()};
  url.SetQuery(q);
  // Captures the shared pointer by value, because the paginator keeps this function and may call
  // it after Query has returned. A reference to the parameter would dangle by then.
  connector::ConstructorFn unpack = [scope](const ConnectorPtr& c,
                                            const nlohmann::json& item) -> base::Result<connector::Item> {
    // A hit that does not decode gives an error for that item and never reaches the scope.
    CAV_ASSIGN_OR_RETURN(SearchResult result, schema::Decode<SearchResult>(item));
    return scope->Unpack(c, result);
  };
  return connector::NewPaginator(Connector, std::move(url), std::move(unpack));
}


// ---- V1 ----

base::Result<types::Application> V1::Application(const std::string& id) const {
  return types::getter::Application(Credentials, id);
}

base::Result<PaginatorPtr> V1::Applications(
    const std::vector<connector::filter::ApplicationCategory>& categories) const {
  std::vector<std::string> names;
  // The filter layer takes plain strings, so the typed categories are turned into text here, in
  // the caller's order.
  for (const auto& c : categories) names.push_back(c.String());
  return types::filters::Applications(Credentials, names);
}

// The id fills the "%s" of the path, and the empty braces mean that no query is added. Each
// version is itself unpacked as an Application.
base::Result<PaginatorPtr> V1::ApplicationVersions(const std::string& applicationId) const {
  return entity::List(Credentials, "/v1pre3/applications/%s/versions", {applicationId}, {},
                      types::constructor::Application);
}

base::Result<types::AppResult> V1::AppResult(const std::string& id) const {
  return types::getter::AppResult(Credentials, id);
}

// Results are listed within one project; the statuses travel in the query, so the selection is
// made by the service and not here.
base::Result<PaginatorPtr> V1::AppResults(const std::string& projectId,
                                          const std::vector<connector::filter::ExecutionStatus>& statuses) const {
  return entity::List(Credentials, "/v1pre3/projects/%s/appresults", {projectId},
                      types::StatusesQuery(statuses), types::constructor::AppResult);
}

// Gives a V1AppSession, a different type from the AppSession that V2::AppSession returns for the
// same kind of id.
base::Result<types::V1AppSession> V1::AppSession(const std::string& id) const {
  return types::getter::V1AppSession(Credentials, id);
}

base::Result<types::Sample> V1::Sample(const std::string& id) const {
  return types::getter::Sample(Credentials, id);
}

base::Result<PaginatorPtr> V1::Samples(const std::string& projectId,
                                       const std::vector<connector::filter::ExecutionStatus>& statuses) const {
  return entity::List(Credentials, "/v1pre3/projects/%s/samples", {projectId},
                      types::StatusesQuery(statuses), types::constructor::Sample);
}

base::Result<types::Project> V1::NewProject(const std::string& name, const std::string& description) const {
  return types::creator::Project(Credentials, name, description);
}

base::Result<types::Project> V1::Project(const std::string& id) const {
  return types::getter::Project(Credentials, id);
}

base::Result<PaginatorPtr> V1::Projects(const std::vector<connector::filter::ProjectName>& names) const {
  std::vector<std::string> texts;
  for (const auto& n : names) texts.push_back(n.String());
  return types::filters::Projects(Credentials, texts);
}

// Uses the getter for the older API generation and gives a types::Run, where V2::Run gives a
// types::V2Run.
base::Result<types::Run> V1::Run(const std::string& id) const {
  return types::getter::V1Pre3Run(Credentials, id);
}

// The path names the current user, so the listing depends on whose credentials the view holds.
base::Result<PaginatorPtr> V1::Runs() const {
  return entity::List(Credentials, "/v1pre3/users/current/runs", {}, {}, types::constructor::Run);
}

base::Result<PaginatorPtr> V1::Pools() const {
  return entity::List(Credentials, "/v1pre3/users/current/librarypools", {}, {}, types::constructor::Pool);
}

base::Result<types::User> V1::CurrentUser() const { return types::getter::User(Credentials); }

base::Result<types::Token> V1::CurrentToken() const { return types::TokenReflect(Credentials); }

base::Result<types::Token> V1::InspectToken(const std::string& token) const {
  // An empty token would read the view's own token instead of the one asked
  // about.
  if (token.empty()) return base::Error::New("no token to inspect");
  return types::TokenReflect(Credentials, token);
}

base::Result<PaginatorPtr> V1::Trash() const { return types::filters::Trash(Credentials); }

base::Result<types::TrashItem> V1::TrashItem(const std::string& id) const {
  return types::getter::TrashItem(Credentials, id);
}

// Gives a handle for downloading the file, while FileEntity gives its record. The io function
// takes resolveContent before the path, the reverse of the order here.
base::Result<io::GetFilePtr> V1::File(const std::string& id, bool resolveContent) const {
  return io::File(Credentials, resolveContent, entity::Path("/v1pre3/files/%s", id));
}

base::Result<types::File> V1::FileEntity(const std::string& id) const {
  return types::getter::V1File(Credentials, id);
}

// ---- V2 ----

base::Result<types::AppSession> V2::AppSession(const std::string& id) const {
  return types::getter::AppSession(Credentials, id);
}

base::Result<PaginatorPtr> V2::AppSessions(const std::vector<Filter>& filters) const {
  return types::filters::AppSessions(Credentials, filters);
}

base::Result<types::BioSample> V2::BioSample(const std::string& id) const {
  return types::getter::BioSample(Credentials, id);
}

base::Result<PaginatorPtr> V2::BioSamples(const std::vector<Filter>& filters) const {
  return types::filters::BioSamples(Credentials, filters);
}

// The name becomes a filter in the listing request. The result is still a paginator, so the caller
// must be ready for no match or for several.
base::Result<PaginatorPtr> V2::BioSamplesByName(const std::string& name) const {
  return types::filters::BioSamples(Credentials, entity::Generic("BioSampleName", {name}));
}

base::Result<types::DataSet> V2::DataSet(const std::string& id) const {
  return types::getter::DataSet(Credentials, id);
}

base::Result<PaginatorPtr> V2::DataSets(const std::vector<Filter>& filters) const {
  return types::filters::DataSets(Credentials, filters);
}

base::Result<types::Domain> V2::Domain(const std::string& id) const {
  return types::getter::Domain(Credentials, id);
}

base::Result<types::File> V2::FileEntity(const std::string& id) const {
  return types::getter::File(Credentials, id);
}

base::Result<types::Library> V2::Library(const std::string& id) const {
  return types::getter::Library(Credentials, id);
}

// Copies both lists into one manifest, so the caller's own stay unchanged, and passes the preview
// flag on as given. Unlike its neighbours it returns a plain BulkImportResult, so
// CAV_ASSIGN_OR_RETURN is not the way to take its outcome.
entity::BulkImportResult V2::ImportBioSamples(bool preview,
                                              const std::vector<entity::BioSampleImportManifest>& bioSamples,
                                              const std::vector<entity::ValidationFlag>& flags) const {
  entity::BulkImportManifest manifest;
  manifest.Preview = preview;
  manifest.ValidationFlags = flags;
  manifest.BioSamples = bioSamples;
  return entity::creator::BulkImportBioSample(Credentials, manifest);
}

base::Result<std::vector<models::LaneQCThreshold>> V2::LaneQCThresholds() const {
  return entity::getter::LaneQCThresholds(Credentials);
}

// Only success or failure comes back; the thresholds in force afterwards have to be read with
// LaneQCThresholds.
base::Error V2::UpdateLaneQCThresholds(const std::vector<models::LaneQCThreshold>& thresholds) const {
  return entity::setter::LaneQCThresholds(Credentials, thresholds);
}

base::Result<types::V2Run> V2::NewRun(const models::RunCreateRequest& request) const {
  return types::creator::Run(Credentials, request);
}

base::Result<types::V2Run> V2::Run(const std::string& id) const { return types::getter::Run(Credentials, id); }

base::Result<PaginatorPtr> V2::Runs(const std::vector<Filter>& filters) const {
  return types::filters::Runs(Credentials, filters);
}

// Gives a types::Run, although NewRun and Run of this view give a types::V2Run, so the results are
// not interchangeable.
base::Result<types::Run> V2::UpdateRun(const std::string& id, const models::RunUpdateRequest& request) const {
  return types::setter::UpdateRun(Credentials, id, request);
}

base::Result<types::SeqStatItem> V2::SeqStat(const std::string& runId) const {
  return types::getter::SeqStatItem(Credentials, runId);
}

// The creator hands back the raw payload, which is decoded here. A decoding error therefore comes
// after the creation request has succeeded, and calling again would send a second one.
base::Result<types::Application> V2::CreateWorkflow(const std::string& applicationId, const std::string& name,
                                                    const std::string& shortDescription,
                                                    const std::string& appSessionId) const {
  CAV_ASSIGN_OR_RETURN(connector::Payload payload,
                       entity::creator::Workflow(Credentials, applicationId, name, shortDescription, appSessionId));
  // The entity gets an empty record first, because the decoding below fills that record in place.
  // It also carries the view's connector for its own later requests.
  types::Application app(Credentials, std::make_shared<models::Application>());
  CAV_RETURN_IF_ERROR(entity::DecodePayload(schema::MutRef(app.record()), payload));
  return app;
}

base::Result<PaginatorPtr> V2::Trash() const { return types::filters::V2Trash(Credentials); }

base::Error V2::EmptyTrash() const {
  CAV_ASSIGN_OR_RETURN(connector::Url url, Credentials->URLf("/v2/trash"));
  base::http::Request request;
  request.method = "DELETE";
  request.url = url.String();
  // The reply leads to one of three ends: content means success, an error whose root is end of
  // data also means success, and any other error is returned with context. The root is tested
  // rather than the outer error, so context added on the way cannot hide an empty body.
  auto reply = Credentials->Do(std::move(request));
  if (reply.ok()) return base::Error();
  // The service answers an emptied trash with an empty body.
  if (connector::IsEndOfData(reply.error().root())) return base::Error();
  return reply.error().Wrap("Failed to empty trash");
}

V1 NewV1(const Instance& instance) { return V1(instance.Connector()); }
// Made from a V1 view of the same instance instead of from the connector directly, so a change to
// NewV1 affects V2 views as well.
V2 NewV2(const Instance& instance) { return V2(NewV1(instance)); }

}  // namespace cav::cartavokit
