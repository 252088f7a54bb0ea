// The API views: the getters, listers, creators and setters of the entity
// framework gathered under method names for both API generations. V1 reaches
// the older generation ("/v1pre3/"); V2 offers every V1 operation and adds
// the newer generation's ("/v2/"), replacing AppSession, FileEntity, Run,
// Runs, Trash and WithConnector with newer-generation ones.
//
// Views are values made per command; each sends through the connector it
// holds and returns the errors of the operations it calls unchanged.
//
// The views are the platform's complete client of these operations: every one
// is here whether or not a command of this program calls it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/pager.h"
#include "schema/values.h"

// The records the views return: each caller includes the headers of those
// it uses.
namespace cav::cartavokit {
struct Instance;
namespace io {
class GetFile;
using GetFilePtr = std::shared_ptr<const GetFile>;
}  // namespace io
namespace entity {
struct BioSampleImportManifest;
struct BulkImportResult;
using ValidationFlag = std::string;
namespace models {
struct LaneQCThreshold;
struct RunCreateRequest;
struct RunUpdateRequest;
}  // namespace models
namespace types {
class Application;
class AppResult;
class AppSession;
class BioSample;
class DataSet;
class Domain;
class File;
class Library;
class Project;
class Run;
class Sample;
class SeqStatItem;
class Token;
class TrashItem;
class User;
class V1AppSession;
class V2Run;
}  // namespace types
}  // namespace entity
}  // namespace cav::cartavokit

namespace cav::cartavokit {

namespace types = entity::types;
using connector::ConnectorPtr;
using connector::PaginatorPtr;

struct SearchResult;

// What a search looks in: Scope is the "scope" query value; Unpack turns one
// search result into the value it stands for.
class SearchScope {
 public:
  virtual ~SearchScope() = default;
  virtual std::string Scope() const = 0;
  virtual base::Result<connector::Item> Unpack(const ConnectorPtr& connector,
                                               const SearchResult& result) const = 0;
};

// What a search asks for: Encode is the "query" query value.
class SearchQuery {
 public:
  virtual ~SearchQuery() = default;
  virtual std::string Encode() const = 0;
};

// One hit of a search.
struct SearchResult {
  double Score = 0;
  std::string Type;
  schema::RawJson Project;
  static const schema::RecordSchema& schema();
};

// A connector that also searches. No scope or query kinds exist, so no command
// searches.
class SearchConnector {
 public:
  explicit SearchConnector(ConnectorPtr connector) : Connector(std::move(connector)) {}
  // The pager over GET "/v1pre3/search" with "scope" and "query"; each item
  // is decoded as a SearchResult and handed to the scope's Unpack.
  base::Result<PaginatorPtr> Query(std::shared_ptr<const SearchScope> scope,
                                   const SearchQuery& query) const;

  ConnectorPtr Connector;
};

class V1 {
 public:
  explicit V1(ConnectorPtr credentials) : Credentials(std::move(credentials)) {}

  // The connector the view sends through.
  const ConnectorPtr& Connector() const { return Credentials; }
  // The same view over another connector.
  V1 WithConnector(ConnectorPtr connector) const { return V1(std::move(connector)); }

  // GET "/v1pre3/applications/{id}".
  base::Result<types::Application> Application(const std::string& id) const;
  // Lister of "v1pre3/applications", the categories as one "category" value.
  base::Result<PaginatorPtr> Applications(
      const std::vector<connector::filter::ApplicationCategory>& categories = {}) const;
  // Pager over "/v1pre3/applications/{id}/versions", no filters.
  base::Result<PaginatorPtr> ApplicationVersions(const std::string& applicationId) const;
  // GET "/v1pre3/appresults/{id}".
  base::Result<types::AppResult> AppResult(const std::string& id) const;
  // Pager over "/v1pre3/projects/{projectId}/appresults"; the statuses as one
  // "Statuses" value joined by ",", none sending no query.
  base::Result<PaginatorPtr> AppResults(
      const std::string& projectId,
      const std::vector<connector::filter::ExecutionStatus>& statuses = {}) const;
  // GET "/v1pre3/appsessions/{id}".
  base::Result<types::V1AppSession> AppSession(const std::string& id) const;
  // GET "/v1pre3/samples/{id}".
  base::Result<types::Sample> Sample(const std::string& id) const;
  // Pager over "/v1pre3/projects/{projectId}/samples", statuses as above.
  base::Result<PaginatorPtr> Samples(
      const std::string& projectId,
      const std::vector<connector::filter::ExecutionStatus>& statuses = {}) const;
  // POST "/v1pre3/projects".
  base::Result<types::Project> NewProject(const std::string& name, const std::string& description) const;
  // GET "/v1pre3/projects/{id}".
  base::Result<types::Project> Project(const std::string& id) const;
  // Lister of "/v1pre3/users/current/projects" with one "name" per name.
  base::Result<PaginatorPtr> Projects(const std::vector<connector::filter::ProjectName>& names = {}) const;
  // GET "/v1pre3/runs/{id}": the older-generation run.
  base::Result<types::Run> Run(const std::string& id) const;
  // Pager over "/v1pre3/users/current/runs" of older-generation runs.
  base::Result<PaginatorPtr> Runs() const;
  // Pager over "/v1pre3/users/current/librarypools".
  base::Result<PaginatorPtr> Pools() const;
  // GET "/v1pre3/users/current".
  base::Result<types::User> CurrentUser() const;
  // The record of the view's own token.
  base::Result<types::Token> CurrentToken() const;
  // The record of another token (sent as the query "access_token").
  base::Result<types::Token> InspectToken(const std::string& token) const;
  // A search over the view's connector.
  SearchConnector Search() const { return SearchConnector(Credentials); }
  // Lister of "/v1pre3/users/current/trash".
  base::Result<PaginatorPtr> Trash() const;
  // GET "/v1pre3/trash/{id}".
  base::Result<types::TrashItem> TrashItem(const std::string& id) const;
  // The file record at "/v1pre3/files/{id}" as a download source.
  base::Result<io::GetFilePtr> File(const std::string& id, bool resolveContent) const;
  // GET "/v1pre3/files/{id}".
  base::Result<types::File> FileEntity(const std::string& id) const;

  ConnectorPtr Credentials;
};

// A V1 whose replaced operations are the newer generation's. Seen as a V1
// (a V1 reference to it), it answers the older operations.
class V2 : public V1 {
 public:
  explicit V2(V1 v1) : V1(std::move(v1)) {}

  // The same view over another connector.
  V2 WithConnector(ConnectorPtr connector) const { return V2(V1(std::move(connector))); }

  // GET "/v2/appsessions/{id}".
  base::Result<types::AppSession> AppSession(const std::string& id) const;
  // Lister of "/v2/appsessions" with the filters.
  base::Result<PaginatorPtr> AppSessions(const std::vector<connector::filter::Filter>& filters = {}) const;
  // GET "/v2/biosamples/{id}".
  base::Result<types::BioSample> BioSample(const std::string& id) const;
  // Lister of "/v2/biosamples" with the filters.
  base::Result<PaginatorPtr> BioSamples(const std::vector<connector::filter::Filter>& filters = {}) const;
  // Lister of "/v2/biosamples" with "BioSampleName" = the name.
  base::Result<PaginatorPtr> BioSamplesByName(const std::string& name) const;
  // GET "/v2/datasets/{id}".
  base::Result<types::DataSet> DataSet(const std::string& id) const;
  // Lister of "/v2/datasets" with the filters.
  base::Result<PaginatorPtr> DataSets(const std::vector<connector::filter::Filter>& filters = {}) const;
  // GET "/v2/domains/{id}".
  base::Result<types::Domain> Domain(const std::string& id) const;
  // GET "/v2/files/{id}".
  base::Result<types::File> FileEntity(const std::string& id) const;
  // GET "/v2/libraries/{id}".
  base::Result<types::Library> Library(const std::string& id) const;
  // The bulk import of the biosamples (POST "/v2/biosamples/bulkimport").
  entity::BulkImportResult ImportBioSamples(bool preview,
                                            const std::vector<entity::BioSampleImportManifest>& bioSamples,
                                            const std::vector<entity::ValidationFlag>& flags = {}) const;
  // GET "v2/laneqcthresholds": the account's lane QC thresholds.
  base::Result<std::vector<entity::models::LaneQCThreshold>> LaneQCThresholds() const;
  // PUT "/v2/laneqcthresholds" with the whole list (an empty list clears).
  base::Error UpdateLaneQCThresholds(const std::vector<entity::models::LaneQCThreshold>& thresholds) const;
  // POST "/v2/runs".
  base::Result<types::V2Run> NewRun(const entity::models::RunCreateRequest& request) const;
  // GET "/v2/runs/{id}": the newer-generation run.
  base::Result<types::V2Run> Run(const std::string& id) const;
  // Lister of "/v2/runs" with the filters; the items are older-generation
  // runs.
  base::Result<PaginatorPtr> Runs(const std::vector<connector::filter::Filter>& filters = {}) const;
  // POST "/v2/runs/{id}"; the reply is an older-generation run.
  base::Result<types::Run> UpdateRun(const std::string& id,
                                     const entity::models::RunUpdateRequest& request) const;
  // GET "/v2/runs/{runId}/sequencingstats".
  base::Result<types::SeqStatItem> SeqStat(const std::string& runId) const;
  // POST "/v2/applications/{applicationId}/workflows": the new workflow
  // application.
  base::Result<types::Application> CreateWorkflow(const std::string& applicationId, const std::string& name,
                                                  const std::string& shortDescription,
                                                  const std::string& appSessionId) const;
  // Lister of "/v2/trash", each item's type inferred from what it holds.
  base::Result<PaginatorPtr> Trash() const;
  // DELETE "/v2/trash"; an empty success reply is success. Other failures
  // read "Failed to empty trash: <error>".
  base::Error EmptyTrash() const;
};

// The views over a new connector of the instance.
V1 NewV1(const Instance& instance);
V2 NewV2(const Instance& instance);

}  // namespace cav::cartavokit
