#include "cartavokit/entity/models/workflow.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/models/schema_builder.h"

namespace cav::cartavokit::entity::models {

const RecordSchema& ThresholdOperator::schema() {
  using Self = ThresholdOperator;
  static const RecordSchema s("ThresholdOperator", {
      CAV_FIELD(Operator),
      CAV_FIELD(ThresholdValues),
  });
  return s;
}

const RecordSchema& LaneQCThreshold::schema() {
  using Self = LaneQCThreshold;
  static const RecordSchema s("LaneQCThreshold", {
      CAV_FIELD(Name),
      CAV_FIELD(Group),
      CAV_INCLUDE(ThresholdOperator),
  });
  return s;
}

const RecordSchema& WorkflowQCThreshold::schema() {
  using Self = WorkflowQCThreshold;
  static const RecordSchema s("WorkflowQCThreshold", {
      CAV_FIELD(Name),
      CAV_FIELD(DataSetTypeId),
      CAV_INCLUDE(ThresholdOperator),
  });
  return s;
}

const RecordSchema& UntypedDependency::schema() {
  using Self = UntypedDependency;
  static const RecordSchema s("UntypedDependency", {
      CAV_FIELD(Type),
      CAV_FIELD(Attributes),
      CAV_FIELD(Dependencies),
  });
  return s;
}

const RecordSchema& BioSampleYieldDependency::schema() {
  using Self = BioSampleYieldDependency;
  static const RecordSchema s("BioSampleYieldDependency", {
      CAV_FIELD(BioSampleChooserId),
      CAV_FIELD(LibraryPrepId),
      CAV_FIELD(MixLibraryTypesAllowed),
      CAV_FIELD(CanUsePrimaryBioSample),
      CAV_FIELD(RequiredYield),
      CAV_FIELD(Label),
  });
  return s;
}

const RecordSchema& AppCompletionDependency::schema() {
  using Self = AppCompletionDependency;
  static const RecordSchema s("AppCompletionDependency", {
      CAV_FIELD(ApplicationId),
      CAV_FIELD(CanUsePrimaryResource),
      CAV_FIELD(ResourceChooserId),
      CAV_FIELD(ColumnId),
      CAV_FIELD(RequireQcPass),
      CAV_FIELD(Label),
      CAV_FIELD(FileSelector),
  });
  return s;
}

const RecordSchema& SpecificResourceDependency::schema() {
  using Self = SpecificResourceDependency;
  static const RecordSchema s("SpecificResourceDependency", {
      CAV_FIELD(ResourceChooserId),
      CAV_FIELD(ColumnId),
      CAV_FIELD(ResourceReference),
  });
  return s;
}

const RecordSchema& WorkflowDependencySpec::schema() {
  using Self = WorkflowDependencySpec;
  static const RecordSchema s("WorkflowDependencySpec", {
      CAV_FIELD(Version),
      CAV_FIELD(Dependencies),
  });
  return s;
}

namespace {

// The typed kinds never carry sub-dependencies.
List<UntypedDependency> NoDependencies() {
  List<UntypedDependency> none;
  none.MarkPresent();
  return none;
}

}  // namespace

JsonValue UntypedDependency::DepAttributes() const { return Attributes; }
List<UntypedDependency> UntypedDependency::DepDependencies() const { return Dependencies; }
std::string UntypedDependency::DepType() const { return Type; }

JsonValue BioSampleYieldDependency::DepAttributes() const {
  nlohmann::json a = {
      {"BioSampleChooserId", BioSampleChooserId},
      {"LibraryPrepId", LibraryPrepId},
      {"MixLibraryTypesAllowed", MixLibraryTypesAllowed},
      {"CanUsePrimaryBioSample", CanUsePrimaryBioSample},
      {"Label", Label},
  };
  if (RequiredYield) a["RequiredYield"] = *RequiredYield;
  return JsonValue(std::move(a));
}
List<UntypedDependency> BioSampleYieldDependency::DepDependencies() const {
  return NoDependencies();
}
std::string BioSampleYieldDependency::DepType() const { return "BioSampleYield"; }

JsonValue AppCompletionDependency::DepAttributes() const {
  return JsonValue(nlohmann::json{
      {"ApplicationId", ApplicationId},
      {"CanUsePrimaryResource", CanUsePrimaryResource},
      {"ResourceChooserId", ResourceChooserId},
      {"ColumnId", ColumnId},
      {"RequireQcPass", RequireQcPass},
      {"Label", Label},
      {"FileSelector", FileSelector},
  });
}
List<UntypedDependency> AppCompletionDependency::DepDependencies() const {
  return NoDependencies();
}
std::string AppCompletionDependency::DepType() const { return "AppCompletion"; }

JsonValue SpecificResourceDependency::DepAttributes() const {
  return JsonValue(nlohmann::json{
      {"ResourceChooserId", ResourceChooserId},
      {"ColumnId", ColumnId},
      {"ResourceReference", ResourceReference},
  });
}
List<UntypedDependency> SpecificResourceDependency::DepDependencies() const {
  return NoDependencies();
}
std::string SpecificResourceDependency::DepType() const { return "SpecificResource"; }

UntypedDependency UntypeDependency(const Dependency& dependency) {
  UntypedDependency u;
  u.Type = dependency.DepType();
  u.Attributes = dependency.DepAttributes();
  u.Dependencies = dependency.DepDependencies();
  return u;
}

}  // namespace cav::cartavokit::entity::models
