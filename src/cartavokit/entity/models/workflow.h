// Workflow automation records: QC thresholds and workflow dependencies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

// The comparison of a threshold and the values it compares with.
struct ThresholdOperator {
  std::string Operator;
  schema::List<double> ThresholdValues;

  static const schema::RecordSchema& schema();
};

// One QC threshold of the account's lanes; name and group together select it.
// In JSON the operator's fields stand flat beside Name and Group.
struct LaneQCThreshold : public ThresholdOperator {
  std::string Name;
  std::string Group;

  static const schema::RecordSchema& schema();
};

// One QC threshold of a workflow, for one dataset type.
struct WorkflowQCThreshold : public ThresholdOperator {
  std::string Name;
  std::string DataSetTypeId;

  static const schema::RecordSchema& schema();
};

struct UntypedDependency;

// A workflow dependency. The attribute map is a new object on every call,
// keyed by the kind's field names.
class Dependency {
 public:
  virtual ~Dependency() = default;
  virtual schema::JsonValue DepAttributes() const = 0;
  virtual schema::List<UntypedDependency> DepDependencies() const = 0;
  virtual std::string DepType() const = 0;
};

// The generic form of any dependency, as the service stores it.
struct UntypedDependency : public Dependency {
  std::string Type;
  schema::JsonValue Attributes;
  schema::List<UntypedDependency> Dependencies;

  schema::JsonValue DepAttributes() const override;
  schema::List<UntypedDependency> DepDependencies() const override;
  std::string DepType() const override;

  static const schema::RecordSchema& schema();
};

// The three dependency kinds below reach the service only in their generic
// form (UntypeDependency); nothing encodes or decodes them through their
// own schemas.

// "BioSampleYield": RequiredYield is an attribute only when set.
struct BioSampleYieldDependency : public Dependency {
  std::string BioSampleChooserId;
  std::string LibraryPrepId;
  bool MixLibraryTypesAllowed = false;
  bool CanUsePrimaryBioSample = false;
  std::optional<std::int64_t> RequiredYield;
  std::string Label;

  schema::JsonValue DepAttributes() const override;
  schema::List<UntypedDependency> DepDependencies() const override;
  std::string DepType() const override;

  static const schema::RecordSchema& schema();
};

// "AppCompletion".
struct AppCompletionDependency : public Dependency {
  std::string ApplicationId;
  bool CanUsePrimaryResource = false;
  std::string ResourceChooserId;
  std::string ColumnId;
  bool RequireQcPass = false;
  std::string Label;
  std::string FileSelector;

  schema::JsonValue DepAttributes() const override;
  schema::List<UntypedDependency> DepDependencies() const override;
  std::string DepType() const override;

  static const schema::RecordSchema& schema();
};

// "SpecificResource".
struct SpecificResourceDependency : public Dependency {
  std::string ResourceChooserId;
  std::string ColumnId;
  std::string ResourceReference;

  schema::JsonValue DepAttributes() const override;
  schema::List<UntypedDependency> DepDependencies() const override;
  std::string DepType() const override;

  static const schema::RecordSchema& schema();
};

// A workflow's dependencies as the service returns them; nested dependency
// lists are read as generic dependencies, recursively.
struct WorkflowDependencySpec {
  std::string Version;
  schema::List<UntypedDependency> Dependencies;

  static const schema::RecordSchema& schema();
};

// The generic form of a dependency: its DepType, DepAttributes and
// DepDependencies.
UntypedDependency UntypeDependency(const Dependency& dependency);

}  // namespace cav::cartavokit::entity::models
