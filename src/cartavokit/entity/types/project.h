// Projects of the older API generation and their newer-generation link:
// renames and field updates, their app results, samples, app sessions and
// datasets, new datasets, samples and app results, properties, deletion and
// the files of their datasets. The wrapper holds the service's complete set
// of these operations, whether or not a command of this program uses them.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/entity/types/capabilities.h"
#include "cartavokit/io/transfer.h"

namespace cav::cartavokit::entity::types {

class AppResult;  // appresult.h
class DataSet;    // dataset.h
class Sample;     // sample.h

class Project : public Wrapper<models::Project>,
                public connector::Entity,
                public Deleter,
                public Renamer,
                public Updater,
                public GetterEntity,
                public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/projects/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // The record's dates and total size.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  std::int64_t Size() const { return record().TotalSize; }

  // The files of every dataset of the project; reads the datasets now.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
  // Value update of "Name" to "/v1pre3/projects/{Id}".
  base::Error Rename(const std::string& name) const override;
  // Field names: "name" (sends "Id" and "Name"), "description" (sends "Id",
  // "Description" and the current "Name").
  base::Error Update(const std::string& field, const std::string& value) const override;

  // Listings, read lazily; a path that cannot be made fails on read.
  connector::PaginatorPtr AppResults(const std::vector<connector::filter::ExecutionStatus>& statuses = {}) const;
  connector::PaginatorPtr Samples(const std::vector<connector::filter::ExecutionStatus>& statuses = {}) const;
  // "/v2/appsessions" with the filters and "OutputProjects" = Id.
  connector::PaginatorPtr AppSessions(const std::vector<connector::filter::Filter>& filters = {}) const;
  // "/v2/projects/{Id}/datasets" with the filters.
  connector::PaginatorPtr DataSets(const std::vector<connector::filter::Filter>& filters = {}) const;

  // New datasets, samples and app results in the project; appSession may be
  // null.
  base::Result<types::DataSet> NewDataSet(const std::string& name, const models::DataSetType& type,
                                          const connector::Entity* appSession,
                                          const schema::JsonValue& attributes) const;
  base::Result<types::Sample> NewSample(const models::SampleMetadata& metadata) const;
  base::Result<types::AppResult> NewAppResult(const std::string& name, const std::string& description) const;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;
  base::Error Delete() const override;
};

// A project seen through its newer-generation path "/v2/projects/{Id}";
// every operation is the project's own, on the project's own paths.
class V2Project : public Project {
 public:
  using Project::Project;
  explicit V2Project(const Project& project) : Project(project) {}
  std::string Href() const override;
};

namespace constructor {
extern const connector::ConstructorFn Project;
}  // namespace constructor

namespace getter {
// GET "/v1pre3/projects/{id}".
base::Result<types::Project> Project(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace filters {
// GET "/v1pre3/users/current/projects" with one "name" condition per name.
base::Result<connector::PaginatorPtr> Projects(const ConnectorPtr& connector,
                                               const std::vector<std::string>& names = {});
}  // namespace filters

namespace creator {
// Whether Project could send this name and description: the body encoder's
// failure when a text is not UTF-8 ("the text of Name is not valid UTF-8").
// Sends nothing.
base::Error CheckProject(const std::string& name, const std::string& description);
// POST "/v1pre3/projects" with "Name" and "Description".
base::Result<types::Project> Project(const ConnectorPtr& connector, const std::string& name,
                                     const std::string& description);
// POST "/v2/projects/{project ID}/datasets": "Name", "AppSessionId" (when an
// app session is given), "DatasetTypeId", "Attributes" (when not empty).
base::Result<types::DataSet> DataSet(const ConnectorPtr& connector, const connector::Entity& project,
                                     const std::string& name, const models::DataSetType& type,
                                     const connector::Entity* appSession, const schema::JsonValue& attributes);
}  // namespace creator

}  // namespace cav::cartavokit::entity::types
