/*
 * Maps the operations on a project to requests, passing the connector and the project or its Id to
 * shared helpers. Two API generations meet here: lookups, field updates and project creation use
 * the older path, while datasets are listed and created under the newer one. The creators at the
 * end build an ordered JSON body, post it and decode the reply into a fresh wrapper through one
 * template.
 */
#include "cartavokit/entity/types/project.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/io/download.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;
using connector::filter::Filter;

namespace {
// Rename, Update and the getter use this constant rather than Href(), which V2Project overrides,
// so an update made through a V2Project still goes to the older path.
constexpr std::string_view kProjectPath = "/v1pre3/projects/%s";
}  // namespace

std::string Project::Href() const { return Path(kProjectPath, record().Id); }

std::string V2Project::Href() const { return Path("/v2/projects/%s", record().Id); }

Result<io::GetterContainerPtr> Project::Getter(const std::vector<std::string>& extensions) const {
  // The local pointer keeps the pager alive while the container is built from it. The container is
  // given a shared copy of this wrapper, not a pointer to this object, whose lifetime it cannot
  // control.
  connector::PaginatorPtr datasets = DataSets();
  return io::NewMultiGetterContainer(connector(), false, std::make_shared<Project>(*this), *datasets, extensions,
                                     io::EntityItem<DataSet>());
}

Error Project::Rename(const std::string& name) const {
  return entity::UpdateValues(connector(), schema::MutRef(record()), kProjectPath, {record().Id}, {{"Name", name}});
}

Error Project::Update(const std::string& field, const std::string& value) const {
  // Both updates send the project's Id; a description update also sends the
  // name the record holds, which the service would otherwise clear.
  static const FieldMap kFields = {{"name", "Name"}, {"description", "Description"}};
  auto it = kFields.find(field);
  if (it == kFields.end()) return entity::UnknownField(kFields, field);
  std::vector<Filter> members = {{"Id", record().Id}, {it->second, value}};
  // Testing the mapped name keeps a rename from listing Name twice. For project 12 named A, a
  // description of x sends Id 12, Description x and Name A; a new name of B sends Id 12 and Name
  // B.
  if (it->second == "Description") members.emplace_back("Name", record().Name);
  return entity::UpdateValues(connector(), schema::MutRef(record()), kProjectPath, {record().Id}, members);
}

connector::PaginatorPtr Project::AppResults(const std::vector<connector::filter::ExecutionStatus>& statuses) const {
  return EntityAppResults(connector(), *this, statuses);
}

connector::PaginatorPtr Project::Samples(const std::vector<connector::filter::ExecutionStatus>& statuses) const {
  return EntitySamples(connector(), *this, statuses);
}

connector::PaginatorPtr Project::AppSessions(const std::vector<Filter>& filters) const {
  std::vector<Filter> all = filters;
  // The project's own condition goes into a copy of the caller's filters, after them.
  all.emplace_back("OutputProjects", record().Id);
  auto pager = filters::AppSessions(connector(), all);
  // This method returns a bare pager, so a failure to set up the listing travels inside one and
  // reaches the caller on reading.
  if (!pager.ok()) return detail::FailingPager(pager.error());
  return *pager;
}

connector::PaginatorPtr Project::DataSets(const std::vector<Filter>& filters) const {
  // The project is wrapped as a V2Project so that the helper sees the newer path; a plain Project
  // would offer the older one.
  return EntityDataSets(connector(), V2Project(*this), filters);
}

Result<DataSet> Project::NewDataSet(const std::string& name, const models::DataSetType& type,
                                    const connector::Entity* appSession, const schema::JsonValue& attributes) const {
  return creator::DataSet(connector(), *this, name, type, appSession, attributes);
}

Result<Sample> Project::NewSample(const models::SampleMetadata& metadata) const {
  return creator::Sample(connector(), record().Id, metadata);
}

Result<AppResult> Project::NewAppResult(const std::string& name, const std::string& description) const {
  return creator::AppResult(connector(), record().Id, name, description);
}

Result<PropertyPtr> Project::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> Project::Properties() const { return detail::AllProperties(connector(), *this); }

Error Project::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

Error Project::Delete() const { return entity::Delete(connector(), *this); }

namespace constructor {
const connector::ConstructorFn Project = Construct<types::Project>();
}  // namespace constructor

namespace getter {
Result<types::Project> Project(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::Project>(connector, kProjectPath, {id});
}
}  // namespace getter

namespace filters {
Result<connector::PaginatorPtr> Projects(const ConnectorPtr& connector, const std::vector<std::string>& names) {
  return entity::List(connector, "/v1pre3/users/current/projects", {}, Generic("name", names), constructor::Project);
}
}  // namespace filters

namespace creator {

namespace {
template <class W>
Result<W> Created(const ConnectorPtr& connector, Result<connector::Payload> reply, std::string_view what) {
  CAV_ASSIGN_OR_RETURN(connector::Payload payload, std::move(reply));
  // A successful reply without content counts as a failure, since there is nothing to fill the
  // wrapper from; for a project the message is "the reply holds no project".
  if (!payload.has_value() || payload->is_null()) return base::Errorf("the reply holds no {}", what);
  W made(connector, std::make_shared<typename W::Record>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(made.record()), payload));
  return made;
}

// CheckProject and the creator share this body, so the check covers exactly what would be sent.
nlohmann::ordered_json ProjectBody(const std::string& name, const std::string& description) {
  return {{"Name", name}, {"Description", description}};
}
}  // namespace

Error CheckProject(const std::string& name, const std::string& description) {
  return connector::BodyJson(ProjectBody(name, description)).error();
}

Result<types::Project> Project(const ConnectorPtr& connector, const std::string& name, const std::string& description) {
  return Created<types::Project>(connector, detail::PostOrdered(connector, ProjectBody(name, description),
                                                                "/v1pre3/projects"), "project");
}

Result<types::DataSet> DataSet(const ConnectorPtr& connector, const connector::Entity& project,
                               const std::string& name, const models::DataSetType& type,
                               const connector::Entity* appSession, const schema::JsonValue& attributes) {
  nlohmann::ordered_json body = {{"Name", name}};
  // A null session and one with an empty ID are treated alike: the member is left out rather than
  // sent empty.
  if (appSession != nullptr && !appSession->ID().empty()) body["AppSessionId"] = appSession->ID();
  body["DatasetTypeId"] = type.Id;
  if (!attributes.empty()) body["Attributes"] = nlohmann::ordered_json(attributes.get());
  // The path takes the bare ID, not the entity's Href(), so a project of the older generation can
  // be passed and the request still goes to the newer path.
  return Created<types::DataSet>(
      connector, detail::PostOrdered(connector, body, "/v2/projects/%s/datasets", {project.ID()}), "dataset");
}

}  // namespace creator

}  // namespace cav::cartavokit::entity::types
