// The workflow automation operations of the entity framework: the account's
// lane QC thresholds, a workflow's QC thresholds and its dependencies. Every
// list is read whole and written whole in one request; the service keeps no
// version, so two writers can overwrite each other.
//
// Bodies are compact JSON sent with SendJson, members in the records' own
// order. Stateless; callable from any thread with its own connector.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/models/workflow.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity {

// The read reply and the write body of both threshold lists.
template <class T>
struct QcThresholdList {
  schema::List<T> QcThresholds;
  static const schema::RecordSchema& schema();
};
template <>
const schema::RecordSchema& QcThresholdList<models::LaneQCThreshold>::schema();
template <>
const schema::RecordSchema& QcThresholdList<models::WorkflowQCThreshold>::schema();

// One dependency as it is written: its type, its attributes (an empty
// object when it has none, never null) and its sub-dependencies made the
// same way, to any depth (an empty list when there are none, never null).
struct DependencyPayload {
  std::string Type;
  schema::JsonValue Attributes;
  schema::List<DependencyPayload> Dependencies;
  static const schema::RecordSchema& schema();
};

// The body of a dependency write; Dependencies is an empty list, not null,
// when the workflow's dependencies are cleared.
struct WorkflowDependenciesPayload {
  std::string Version;
  schema::List<DependencyPayload> Dependencies;
  static const schema::RecordSchema& schema();
};

// The payload of one dependency (its DepType, DepAttributes and
// DepDependencies, recursively).
DependencyPayload NewDependencyPayload(const models::Dependency& dependency);
// The write body of a list of dependencies.
WorkflowDependenciesPayload NewWorkflowDependenciesPayload(
    const std::string& version, const std::vector<const models::Dependency*>& dependencies);

// The body of a workflow creation.
struct WorkflowRequest {
  std::string Name;
  std::string ShortDescription;
  std::string AppSessionId;
  static const schema::RecordSchema& schema();
};

namespace creator {
// POST "/v2/applications/{id}/workflows" with {"Name", "ShortDescription",
// "AppSessionId"}: the payload of the new workflow application (the caller
// decodes it into its wrapper), or the request's error.
base::Result<connector::Payload> Workflow(const connector::ConnectorPtr& connector, const std::string& applicationId,
                                          const std::string& name, const std::string& shortDescription,
                                          const std::string& appSessionId);
}  // namespace creator

namespace getter {
// GET "v2/laneqcthresholds": the reply's QcThresholds.
base::Result<std::vector<models::LaneQCThreshold>> LaneQCThresholds(const connector::ConnectorPtr& connector);
// GET "/v2/applications/{id}/qcthresholds": the reply's QcThresholds.
base::Result<std::vector<models::WorkflowQCThreshold>> WorkflowQCThresholds(
    const connector::ConnectorPtr& connector, const std::string& applicationId);
// GET "/v2/applications/{id}/workflowdependencies". Nested dependency lists
// are read as generic dependencies, recursively.
base::Result<models::WorkflowDependencySpec> WorkflowDependencies(const connector::ConnectorPtr& connector,
                                                                  const std::string& applicationId);
}  // namespace getter

namespace setter {
// PUT "/v2/laneqcthresholds" with {"QcThresholds": list}; an empty list
// clears (it is sent as [], never null). The reply's payload is not read.
base::Error LaneQCThresholds(const connector::ConnectorPtr& connector,
                             const std::vector<models::LaneQCThreshold>& thresholds);
// PUT "/v2/applications/{id}/qcthresholds" with {"QcThresholds": list}.
base::Error WorkflowQCThresholds(const connector::ConnectorPtr& connector, const std::string& applicationId,
                                 const std::vector<models::WorkflowQCThreshold>& thresholds);
// PUT "/v2/applications/{id}/workflowdependencies" with {"Version",
// "Dependencies"}; the list replaces the workflow's whole list.
base::Error WorkflowDependencies(const connector::ConnectorPtr& connector, const std::string& applicationId,
                                 const std::string& version,
                                 const std::vector<const models::Dependency*>& dependencies);
// The same for generic records.
base::Error WorkflowDependencies(const connector::ConnectorPtr& connector, const std::string& applicationId,
                                 const std::string& version,
                                 const std::vector<models::UntypedDependency>& dependencies);
}  // namespace setter

}  // namespace cav::cartavokit::entity
