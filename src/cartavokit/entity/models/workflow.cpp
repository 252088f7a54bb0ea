/*
 * Builds the field tables of the workflow records and turns the typed dependency kinds into the
 * generic one. UntypeDependency asks a Dependency for its type, attributes and sub-dependencies
 * through virtual calls and stores the answers in an UntypedDependency, whose table the JSON code
 * can then encode. The typed kinds list their attributes by hand in DepAttributes, so a field
 * added to one of them must be added there too, not just to its table.
 */
#include "cartavokit/entity/models/workflow.h"

#include <nlohmann/json.hpp>

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& ThresholdOperator::schema() {
  using Self = ThresholdOperator;
  static const schema::RecordSchema s("ThresholdOperator", {
      CAV_FIELD(Operator),
      CAV_FIELD(ThresholdValues),
  });
  return s;
}

const schema::RecordSchema& LaneQCThreshold::schema() {
  using Self = LaneQCThreshold;
  // Because the operator is included last, its members follow the record's own in the encoded
  // JSON.
  static const schema::RecordSchema s("LaneQCThreshold", {
      CAV_FIELD(Name),
      CAV_FIELD(Group),
      CAV_INCLUDE(ThresholdOperator),
  });
  return s;
}

const schema::RecordSchema& WorkflowQCThreshold::schema() {
  using Self = WorkflowQCThreshold;
  static const schema::RecordSchema s("WorkflowQCThreshold", {
      CAV_FIELD(Name),
      CAV_FIELD(DataSetTypeId),
      CAV_INCLUDE(ThresholdOperator),
  });
  return s;
}

const schema::RecordSchema& UntypedDependency::schema() {
  using Self = UntypedDependency;
  // One table serves all levels of a dependency tree: decoding an element of Dependencies comes
  // back to this same schema.
  static const schema::RecordSchema s("UntypedDependency", {
      CAV_FIELD(Type),
      CAV_FIELD(Attributes),
      CAV_FIELD(Dependencies),
  });
  return s;
}

const schema::RecordSchema& BioSampleYieldDependency::schema() {
  using Self = BioSampleYieldDependency;
  static const schema::RecordSchema s("BioSampleYieldDependency", {
      CAV_FIELD(BioSampleChooserId),
      CAV_FIELD(LibraryPrepId),
      CAV_FIELD(MixLibraryTypesAllowed),
      CAV_FIELD(CanUsePrimaryBioSample),
      CAV_FIELD(RequiredYield),
      CAV_FIELD(Label),
  });
  return s;
}

const schema::RecordSchema& AppCompletionDependency::schema() {
  using Self = AppCompletionDependency;
  static const schema::RecordSchema s("AppCompletionDependency", {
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

const schema::RecordSchema& SpecificResourceDependency::schema() {
  using Self = SpecificResourceDependency;
  static const schema::RecordSchema s("SpecificResourceDependency", {
      CAV_FIELD(ResourceChooserId),
      CAV_FIELD(ColumnId),
      CAV_FIELD(ResourceReference),
  });
  return s;
}

const schema::RecordSchema& WorkflowDependencySpec::schema() {
  using Self = WorkflowDependencySpec;
  static const schema::RecordSchema s("WorkflowDependencySpec", {
      CAV_FIELD(Version),
      CAV_FIELD(Dependencies),
  });
  return s;
}

namespace {

// The typed kinds never carry sub-dependencies.
schema::List<UntypedDependency> NoDependencies() {
  schema::List<UntypedDependency> none;
  // Marked present so that the list is encoded as [] and not as null.
  none.MarkPresent();
  return none;
}

}  // namespace

// The generic kind answers with its own fields, so passing one to UntypeDependency gives the same
// type, attributes and dependencies again.
schema::JsonValue UntypedDependency::DepAttributes() const { return Attributes; }
schema::List<UntypedDependency> UntypedDependency::DepDependencies() const { return Dependencies; }
std::string UntypedDependency::DepType() const { return Type; }

schema::JsonValue BioSampleYieldDependency::DepAttributes() const {
  // The library makes an object of this list because each element is a pair that starts with a
  // string. Empty texts and false flags are written as well.
  nlohmann::json a = {
      {"BioSampleChooserId", BioSampleChooserId},
      {"LibraryPrepId", LibraryPrepId},
      {"MixLibraryTypesAllowed", MixLibraryTypesAllowed},
      {"CanUsePrimaryBioSample", CanUsePrimaryBioSample},
      {"Label", Label},
  };
  // Added separately so that an unset yield leaves the key out instead of writing null. A yield
  // set to 0 is still written.
  if (RequiredYield) a["RequiredYield"] = *RequiredYield;
  return schema::JsonValue(std::move(a));
}
schema::List<UntypedDependency> BioSampleYieldDependency::DepDependencies() const {
  return NoDependencies();
}
std::string BioSampleYieldDependency::DepType() const { return "BioSampleYield"; }

schema::JsonValue AppCompletionDependency::DepAttributes() const {
  return schema::JsonValue(nlohmann::json{
      {"ApplicationId", ApplicationId},
      {"CanUsePrimaryResource", CanUsePrimaryResource},
      {"ResourceChooserId", ResourceChooserId},
      {"ColumnId", ColumnId},
      {"RequireQcPass", RequireQcPass},
      {"Label", Label},
      {"FileSelector", FileSelector},
  });
}
schema::List<UntypedDependency> AppCompletionDependency::DepDependencies() const {
  return NoDependencies();
}
std::string AppCompletionDependency::DepType() const { return "AppCompletion"; }

schema::JsonValue SpecificResourceDependency::DepAttributes() const {
  return schema::JsonValue(nlohmann::json{
      {"ResourceChooserId", ResourceChooserId},
      {"ColumnId", ColumnId},
      {"ResourceReference", ResourceReference},
  });
}
schema::List<UntypedDependency> SpecificResourceDependency::DepDependencies() const {
  return NoDependencies();
}
std::string SpecificResourceDependency::DepType() const { return "SpecificResource"; }

// Works only through the virtual methods, so a new kind needs no change here. A
// BioSampleYieldDependency with RequiredYield 100 gives the type "BioSampleYield", attributes that
// include RequiredYield 100, and an empty dependency list.
UntypedDependency UntypeDependency(const Dependency& dependency) {
  UntypedDependency u;
  u.Type = dependency.DepType();
  u.Attributes = dependency.DepAttributes();
  u.Dependencies = dependency.DepDependencies();
  return u;
}

}  // namespace cav::cartavokit::entity::models
