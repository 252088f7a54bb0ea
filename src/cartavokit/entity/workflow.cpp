/*
 * Reads and writes QC thresholds and workflow dependencies as whole lists, and creates workflows.
 * Writes copy the caller's records into a payload struct, encode it through its schema and hand
 * the JSON to SendJson. Threshold reads share one template that unwraps the list from its
 * envelope, while the dependency read inspects the raw JSON before decoding it. A caller changing
 * one entry has to read the list, edit it and send all of it back, since a write replaces what was
 * there.
 */
#include "cartavokit/entity/workflow.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/entity.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::entity {

using base::Error;
using base::Result;

// The template only declares schema(), so each element type needs its own specialization, here
// with its own schema name. Another T would fail to link until one is added.
template <>
const schema::RecordSchema& QcThresholdList<models::LaneQCThreshold>::schema() {
  using Self = QcThresholdList<models::LaneQCThreshold>;
  static const schema::RecordSchema s("LaneQCThresholdList", {CAV_FIELD(QcThresholds)});
  return s;
}

template <>
const schema::RecordSchema& QcThresholdList<models::WorkflowQCThreshold>::schema() {
  using Self = QcThresholdList<models::WorkflowQCThreshold>;
  static const schema::RecordSchema s("WorkflowQCThresholdList", {CAV_FIELD(QcThresholds)});
  return s;
}

const schema::RecordSchema& DependencyPayload::schema() {
  using Self = DependencyPayload;
  // The order of the fields here is the order of the members in the body that is sent.
  static const schema::RecordSchema s("DependencyPayload", {
      CAV_FIELD(Type),
      CAV_FIELD(Attributes),
      CAV_FIELD(Dependencies),
  });
  return s;
}

const schema::RecordSchema& WorkflowDependenciesPayload::schema() {
  using Self = WorkflowDependenciesPayload;
  static const schema::RecordSchema s("WorkflowDependenciesPayload", {
      CAV_FIELD(Version),
      CAV_FIELD(Dependencies),
  });
  return s;
}

// Copies the dependency and, by recursion, what lies below it. A dependency with one
// sub-dependency gives a payload whose list holds one payload, and that one carries an empty list.
DependencyPayload NewDependencyPayload(const models::Dependency& dependency) {
  DependencyPayload p;
  p.Type = dependency.DepType();
  p.Attributes = dependency.DepAttributes();
  // Null is not the only case replaced: attributes that are an array, a string or a number also
  // become {}.
  if (!p.Attributes.get().is_object()) p.Attributes = nlohmann::json::object();
  // Marked before the loop because a leaf adds nothing to the list, and it must still be written
  // as [] and not as null.
  p.Dependencies.MarkPresent();
  for (const models::UntypedDependency& sub : dependency.DepDependencies()) {
    p.Dependencies.push_back(NewDependencyPayload(sub));
  }
  return p;
}

// Taking pointers to the base lets one list mix different kinds of dependency. The pointers must
// not be null, as each is dereferenced; the order of the vector is the order written.
WorkflowDependenciesPayload NewWorkflowDependenciesPayload(
    const std::string& version, const std::vector<const models::Dependency*>& dependencies) {
  WorkflowDependenciesPayload body;
  body.Version = version;
  body.Dependencies.MarkPresent();
  for (const models::Dependency* d : dependencies) body.Dependencies.push_back(NewDependencyPayload(*d));
  return body;
}

namespace {

// Decodes the reply into the same envelope that writes use, then copies the elements into a plain
// vector so that callers need not handle schema::List. A request or decoding error is returned
// before the copy.
template <class T>
Result<std::vector<T>> ReadThresholds(const connector::ConnectorPtr& connector, std::string_view format,
                                      const connector::PathArgs& values) {
  CAV_ASSIGN_OR_RETURN(QcThresholdList<T> list, GetRecord<QcThresholdList<T>>(connector, format, values));
  return std::vector<T>(list.QcThresholds.begin(), list.QcThresholds.end());
}

// T is deduced from the vector, which also picks the schema used to encode it. Only the error of
// the result is kept, so a success returns no error and its payload is dropped.
template <class T>
Error WriteThresholds(const connector::ConnectorPtr& connector, const std::vector<T>& thresholds,
                      std::string_view format, const connector::PathArgs& values) {
  QcThresholdList<T> list;
  list.QcThresholds = thresholds;  // present even when empty: [] clears, null would not
  list.QcThresholds.MarkPresent();
  return SendJson(connector, "PUT", schema::Encode(schema::Ref(list)), format, values).error();
}

}  // namespace

const schema::RecordSchema& WorkflowRequest::schema() {
  using Self = WorkflowRequest;
  static const schema::RecordSchema s("WorkflowRequest", {
      CAV_FIELD(Name),
      CAV_FIELD(ShortDescription),
      CAV_FIELD(AppSessionId),
  });
  return s;
}

namespace creator {

Result<connector::Payload> Workflow(const connector::ConnectorPtr& connector, const std::string& applicationId,
                                    const std::string& name, const std::string& shortDescription,
                                    const std::string& appSessionId) {
  // The values are matched to the members by position. All three are strings, so reordering the
  // members of WorkflowRequest would still compile and send them under the wrong names.
  WorkflowRequest body{name, shortDescription, appSessionId};
  return SendJson(connector, "POST", schema::Encode(schema::Ref(body)), "/v2/applications/%s/workflows",
                  {applicationId});
}

}  // namespace creator

namespace getter {

Result<std::vector<models::LaneQCThreshold>> LaneQCThresholds(const connector::ConnectorPtr& connector) {
  return ReadThresholds<models::LaneQCThreshold>(connector, "v2/laneqcthresholds", {});
}

Result<std::vector<models::WorkflowQCThreshold>> WorkflowQCThresholds(const connector::ConnectorPtr& connector,
                                                                     const std::string& applicationId) {
  return ReadThresholds<models::WorkflowQCThreshold>(connector, "/v2/applications/%s/qcthresholds",
                                                     {applicationId});
}

namespace {

// A null in a dependency list, at any depth, is no dependency: it is
// refused rather than read as an empty one, which a later write would send
// back as if it were real.
Error RefuseNullDependencies(const nlohmann::json& list, const std::string& where) {
  // Something other than an array is not judged here; it is left to the decoding that follows.
  if (!list.is_array()) return Error();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Builds a position counted from 1, with a dot for each level. The second entry of the top
    // list is "dependency 2", and the first entry below it is "dependency 2.1".
    std::string at = fmt::format("{}{}", where.empty() ? "dependency " : where + ".", i + 1);
    const nlohmann::json& d = list[i];
    if (d.is_null()) return base::Errorf("Invalid JSON input data: {} is null", at);
    if (d.is_object()) {
      // The position found so far is passed down, so an error deep in the tree names the whole way
      // to the null.
      if (auto n = d.find("Dependencies"); n != d.end()) CAV_RETURN_IF_ERROR(RefuseNullDependencies(*n, at));
    }
  }
  return Error();
}

}  // namespace

Result<models::WorkflowDependencySpec> WorkflowDependencies(const connector::ConnectorPtr& connector,
                                                           const std::string& applicationId) {
  constexpr std::string_view kPath = "/v2/applications/%s/workflowdependencies";
  // The raw reply is fetched, not a decoded record, because the nulls must be found while they are
  // still visible in the JSON.
  auto reply = connector->Get(kPath, {applicationId});
  if (reply.ok()) {
    // Built from the same path and id as the Get, so that the check is given the address that was
    // asked for.
    CAV_ASSIGN_OR_RETURN(connector::Url url, connector->URLf(kPath, {applicationId}));
    CAV_RETURN_IF_ERROR(connector::RequireGotRecord(*reply, "GET", url));
    // Unwraps the Result and then the payload, which is reached only after the request succeeded
    // and RequireGotRecord accepted the reply.
    const nlohmann::json& spec = **reply;
    if (spec.is_object()) {
      if (auto list = spec.find("Dependencies"); list != spec.end()) {
        CAV_RETURN_IF_ERROR(RefuseNullDependencies(*list, ""));
      }
    }
  }
  models::WorkflowDependencySpec out;
  // A failed request skips the checks above and arrives here with its error still in the reply.
  CAV_RETURN_IF_ERROR(DecodeReplyInto(schema::MutRef(out), reply));
  return out;
}

}  // namespace getter

namespace setter {

Error LaneQCThresholds(const connector::ConnectorPtr& connector,
                       const std::vector<models::LaneQCThreshold>& thresholds) {
  return WriteThresholds(connector, thresholds, "/v2/laneqcthresholds", {});
}

Error WorkflowQCThresholds(const connector::ConnectorPtr& connector, const std::string& applicationId,
                           const std::vector<models::WorkflowQCThreshold>& thresholds) {
  return WriteThresholds(connector, thresholds, "/v2/applications/%s/qcthresholds", {applicationId});
}

Error WorkflowDependencies(const connector::ConnectorPtr& connector, const std::string& applicationId,
                           const std::string& version, const std::vector<const models::Dependency*>& dependencies) {
  // An empty vector still gives a body with "Dependencies": [], which clears the workflow's list.
  WorkflowDependenciesPayload body = NewWorkflowDependenciesPayload(version, dependencies);
  return SendJson(connector, "PUT", schema::Encode(schema::Ref(body)), "/v2/applications/%s/workflowdependencies",
                  {applicationId})
      .error();
}

Error WorkflowDependencies(const connector::ConnectorPtr& connector, const std::string& applicationId,
                           const std::string& version, const std::vector<models::UntypedDependency>& dependencies) {
  std::vector<const models::Dependency*> refs;
  refs.reserve(dependencies.size());
  // The pointers refer to the caller's elements, not to copies, and are used only until the call
  // below returns. Binding by reference matters: a loop variable held by value would leave them
  // dangling.
  for (const auto& d : dependencies) refs.push_back(&d);
  return WorkflowDependencies(connector, applicationId, version, refs);
}

}  // namespace setter

}  // namespace cav::cartavokit::entity
