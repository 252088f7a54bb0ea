/*
 * Creates workflows and maintains the dependencies stored with them. The dependency commands
 * derive from WorkflowDependencyGateway and reach the service through its Get and Set, where Set
 * takes the complete list. The add commands fill a typed dependency and pass it to AddDependency,
 * which reads the current list, appends the untyped form and sends everything back. Import and
 * clear send a new list without reading the old one, and an imported file is checked to its last
 * entry before anything is sent.
 */
#include "commands/workflows/workflow.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/workflow.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/workflow.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "handlers/args.h"
#include "handlers/input_file.h"
#include "handlers/values.h"
#include "schema/schema.h"
#include "schema/schema_builder.h"

namespace cav::commands::workflows {

using base::Error;
using base::Errorf;
using base::Result;
namespace entity = cartavokit::entity;

// The gateways for dependencies and for workflow thresholds embed this table, so a change to this
// one entry changes the ID option of all their commands.
const flags::FieldTable& WorkflowCommand::FlagFields() {
  static const auto table = flags::Table<WorkflowCommand>(flags::Field(
      "ID", &WorkflowCommand::ID, R"d(short:"i" long:"id" required:"true" description:"Workflow application ID")d"));
  return table;
}

const flags::FieldTable& WorkflowDependencyGateway::FlagFields() {
  using Self = WorkflowDependencyGateway;
  static const auto table = flags::Table<Self>(flags::Embedded("Workflow", &Self::Workflow));
  return table;
}

// A missing connection is returned as it is; the prefix with the workflow's ID is kept for a
// failed request.
Result<models::WorkflowDependencySpec> WorkflowDependencyGateway::Get() const {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  auto spec = entity::getter::WorkflowDependencies(instance.Connector(), Workflow.ID);
  if (!spec.ok()) return spec.error().Wrap(fmt::format("Failed to get dependencies for workflow {}", entity::Quote(Workflow.ID)));
  return spec;
}

// The list stands for the whole set, so callers must include the dependencies they want kept. An
// empty list is how the clear command works.
Error WorkflowDependencyGateway::Set(const std::vector<models::UntypedDependency>& dependencies) const {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  Error err = entity::setter::WorkflowDependencies(instance.Connector(), Workflow.ID, "2", dependencies);
  if (err) return err.Wrap(fmt::format("Failed to update workflow {} dependencies", entity::Quote(Workflow.ID)));
  return {};
}

// Works on a copy, so the caller's list stays as it was even if Set fails. The typed dependency is
// converted first, because the list holds the untyped form. The caller must pass the full current
// list: what is absent from it is absent from what Set sends.
Error WorkflowDependencyGateway::AppendAndSet(const std::vector<models::UntypedDependency>& current,
                                              const models::Dependency& dependency) const {
  std::vector<models::UntypedDependency> all = current;
  all.push_back(models::UntypeDependency(dependency));
  return Set(all);
}

// ---- create ----

Error CreateWorkflowCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);
  std::string applicationId = ApplicationId;
  // With an application ID given, the lookup is skipped. Otherwise the appsession is fetched just
  // to learn its application. The appsession's ID is needed in both cases, since CreateWorkflow
  // takes it too.
  if (applicationId.empty()) {
    auto session = v2.AppSession(AppSessionId);
    if (!session.ok()) return session.error().Wrap(fmt::format("Failed getting appsession {}", AppSessionId));
    applicationId = session->record().Application.Id;
  }
  auto workflow = v2.CreateWorkflow(applicationId, Name, Description, AppSessionId);
  if (!workflow.ok()) return workflow.error().Wrap(fmt::format("Failed to create workflow {}", entity::Quote(Name)));
  // EntityValue is given a shared pointer, so the new workflow is moved into one; the local result
  // must not be read after this.
  auto held = std::make_shared<entity::types::Application>(std::move(*workflow));
  // The default columns of the application kind.
  return Encoder.EncodeHorizontal(handlers::EntityValue(held), {"Name", "Id", "VersionNumber"});
}

// Of the two IDs only --appsession-id is required, which is what makes the fallback in Execute
// possible when --application-id is left out.
const flags::FieldTable& CreateWorkflowCommand::FlagFields() {
  using Self = CreateWorkflowCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("Name", &Self::Name, R"d(short:"n" long:"name" required:"true" description:"Name of workflow to create")d"),
      flags::Field("Description", &Self::Description, R"d(short:"d" long:"description" description:"Use this ShortDescription")d"),
      flags::Field("ApplicationId", &Self::ApplicationId,
                   R"d(long:"application-id" description:"The base Application ID to create this workflow from (if omitted will be taken from appsession)")d"),
      flags::Field("AppSessionId", &Self::AppSessionId,
                   R"d(long:"appsession-id" required:"true" description:"The AppSession ID to use as a form builder reference for this workflow")d"));
  return table;
}

// ---- dependency file ----

namespace {

// Gives the format failures of ReadDependencyFile one common prefix, the same text that the import
// command puts on a failed read.
Error InvalidInput(std::string_view why) { return Errorf("Invalid JSON input data: {}", why); }

}  // namespace

// Checks the shape of the entries and not their meaning: a type's text is not compared with known
// kinds, and members with other names are ignored. The first bad entry ends the read without a
// partial result. An empty list is valid, and importing one clears the workflow's dependencies.
Result<std::vector<models::UntypedDependency>> ReadDependencyFile(std::string_view text) {
  nlohmann::json doc;
  // The JSON library reports bad syntax by throwing. It is caught here so that callers have just
  // the Result to look at.
  try {
    std::istringstream in{std::string(text)};
    in >> doc;  // one value; what follows it is not read
  } catch (const nlohmann::json::exception&) {
    return InvalidInput("the input is not JSON");
  }
  // A single dependency must still stand in a list: {"Type": "x"} is refused, [{"Type": "x"}] is
  // accepted.
  if (!doc.is_array()) return InvalidInput("expected a list of dependencies");
  std::vector<models::UntypedDependency> out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const nlohmann::json& d = doc[i];
    // Messages count from 1, so doc[0] is "dependency 1".
    const std::string where = fmt::format("dependency {}", i + 1);
    if (d.is_null()) return InvalidInput(where + " is null");
    if (!d.is_object()) return InvalidInput(where + " is not an object");
    models::UntypedDependency u;
    // A member that is absent and one that is null are treated alike, and the field keeps its
    // default. A value of the wrong kind is refused and not converted: "Type": 5 is an error, not
    // the text "5".
    if (auto t = d.find("Type"); t != d.end() && !t->is_null()) {
      if (!t->is_string()) return InvalidInput(where + ": \"Type\" must be a text");
      u.Type = t->get<std::string>();
    }
    // The object is taken over whole; what it holds is not looked at here.
    if (auto a = d.find("Attributes"); a != d.end() && !a->is_null()) {
      if (!a->is_object()) return InvalidInput(where + ": \"Attributes\" must be an object");
      u.Attributes = *a;
    }
    // An empty list is the one form that passes, as nested entries are refused. MarkPresent
    // records that the member was given, which sets an empty list apart from an absent one.
    if (auto n = d.find("Dependencies"); n != d.end() && !n->is_null()) {
      if (!n->is_array()) return InvalidInput(where + ": \"Dependencies\" must be a list");
      if (!n->empty()) return InvalidInput(where + " holds nested dependencies");
      u.Dependencies.MarkPresent();
    }
    out.push_back(std::move(u));
  }
  return out;
}

// ---- import, export, add, clear ----

Error ImportWorkflowDependenciesCommand::Execute(const std::vector<std::string>&) {
  // A file is read whole when it is one a dependency list fits in; standard
  // input up to the end of its first value.
  auto text = handlers::ReadInput(Input, handlers::InputForm::kJson);
  // An input that could not be opened keeps its own message. A failure after that gets the prefix
  // used for malformed data.
  if (!text.ok()) {
    if (text.error().As<handlers::UnopenedInput>() != nullptr) return text.error();
    return text.error().Wrap("Invalid JSON input data");
  }
  // The whole text is checked before Set, so one bad entry leaves the workflow's dependencies as
  // they were.
  CAV_ASSIGN_OR_RETURN(std::vector<models::UntypedDependency> records, ReadDependencyFile(*text));
  return Set(records);
}

// The gateway is a base class and goes in by type through Embed; Input is a member and goes in by
// pointer through Embedded. The other dependency commands follow the same pattern.
const flags::FieldTable& ImportWorkflowDependenciesCommand::FlagFields() {
  using Self = ImportWorkflowDependenciesCommand;
  static const auto table = flags::Table<Self>(flags::Embed<WorkflowDependencyGateway>("WorkflowDependencyGateway"),
                                               flags::Embedded("Input", &Self::Input));
  return table;
}

Error ExportWorkflowDependenciesCommand::Execute(const std::vector<std::string>&) {
  // Opened first, so that the command's own --stderr takes all its messages.
  CAV_ASSIGN_OR_RETURN(auto file, Exporter.Open());
  CAV_ASSIGN_OR_RETURN(models::WorkflowDependencySpec spec, Get());
  // The ordered form keeps members in the order in which they were added, where plain
  // nlohmann::json would sort them by name.
  nlohmann::ordered_json list = nullptr;
  // A missing list and an empty one are kept apart in the output: the first is written as null,
  // the second as [].
  if (!spec.Dependencies.null()) {
    list = nlohmann::ordered_json::array();
    for (const auto& d : spec.Dependencies) list.push_back(schema::Encode(schema::Ref(d)));
  }
  // The writer is the command's output: it is written, never closed.
  return file->Encode(list);
}

const flags::FieldTable& ExportWorkflowDependenciesCommand::FlagFields() {
  using Self = ExportWorkflowDependenciesCommand;
  static const auto table = flags::Table<Self>(flags::Embed<WorkflowDependencyGateway>("WorkflowDependencyGateway"),
                                               flags::Field("Exporter", &Self::Exporter, R"d(group:"JSON Options")d"));
  return table;
}

namespace {

// Get, then the new dependency appended; `what` names the kind in the
// failure.
Error AddDependency(const WorkflowDependencyGateway& gateway, const models::Dependency& dependency,
                    std::string_view what) {
  // A failed read is returned with the gateway's message alone, since the prefix below is for a
  // failed write.
  CAV_ASSIGN_OR_RETURN(models::WorkflowDependencySpec spec, gateway.Get());
  // AppendAndSet takes a plain vector, so the entries are copied out of the spec's own list type.
  std::vector<models::UntypedDependency> current(spec.Dependencies.begin(), spec.Dependencies.end());
  Error err = gateway.AppendAndSet(current, dependency);
  // Goes outside the message from Set, so the text names the kind of dependency first and the
  // workflow after it.
  if (err) return err.Wrap(fmt::format("Cannot add {} dependency", what));
  return {};
}

}  // namespace

// Options that were not given are passed on with their defaults and not left out at this point.
// Some names change on the way: LibraryPrep becomes LibraryPrepId, and MixedTypes becomes
// MixLibraryTypesAllowed.
Error AddBioSampleYieldDependencyCommand::Execute(const std::vector<std::string>&) {
  models::BioSampleYieldDependency d;
  d.BioSampleChooserId = ChooserId;
  d.LibraryPrepId = LibraryPrep;
  d.MixLibraryTypesAllowed = MixedTypes;
  d.CanUsePrimaryBioSample = CanUsePrimaryBioSample;
  d.RequiredYield = RequiredYield;
  d.Label = Label;
  return AddDependency(*this, d, "BioSampleYield");
}

// Besides the embedded --id, only --chooser-id is required; a dependency can be added without
// naming a yield.
const flags::FieldTable& AddBioSampleYieldDependencyCommand::FlagFields() {
  using Self = AddBioSampleYieldDependencyCommand;
  static const auto table = flags::Table<Self>(
      flags::Embed<WorkflowDependencyGateway>("WorkflowDependencyGateway"),
      flags::Field("ChooserId", &Self::ChooserId,
                   R"d(long:"chooser-id" required:"true" description:"The chooser ID for selecting the BioSample")d"),
      flags::Field("LibraryPrep", &Self::LibraryPrep,
                   R"d(long:"library-prep" description:"The library prep kit ID to get DataSets from")d"),
      flags::Field("MixedTypes", &Self::MixedTypes,
                   R"d(long:"mixed-types" description:"Allow inputs from different library prep kit sources")d"),
      flags::Field("CanUsePrimaryBioSample", &Self::CanUsePrimaryBioSample,
                   R"d(long:"can-use-primary-biosample" description:"Use biosample regardless of manifest label")d"),
      flags::Field("RequiredYield", &Self::RequiredYield,
                   R"d(long:"required-yield" description:"Defines how much yield is needed to launch")d"),
      flags::Field("Label", &Self::Label,
                   R"d(long:"label" description:"Defines the type of BioSample, e.g 'Normal' or 'Tumor'")d"));
  return table;
}

Error AddAppCompletionDependencyCommand::Execute(const std::vector<std::string>&) {
  models::AppCompletionDependency d;
  d.ApplicationId = ApplicationId;
  d.CanUsePrimaryResource = CanUsePrimaryResource;
  // The same --chooser-id option fills ResourceChooserId here but BioSampleChooserId in the yield
  // command, so the two assignments are not interchangeable.
  d.ResourceChooserId = ChooserId;
  d.ColumnId = ColumnId;
  d.RequireQcPass = QcPass;
  d.Label = Label;
  // Passed on as text: the regular expression is not compiled in this command.
  d.FileSelector = FileSelector;
  return AddDependency(*this, d, "AppCompletion");
}

// The application is required here and --chooser-id is optional, while the other two add commands
// require the chooser.
const flags::FieldTable& AddAppCompletionDependencyCommand::FlagFields() {
  using Self = AddAppCompletionDependencyCommand;
  static const auto table = flags::Table<Self>(
      flags::Embed<WorkflowDependencyGateway>("WorkflowDependencyGateway"),
      flags::Field("ApplicationId", &Self::ApplicationId,
                   R"d(long:"application-id" required:"true" description:"The AppVersionSlug of the application to wait for Complete status (e.g norvane-inc.tumor-normal.1.1.0)")d"),
      flags::Field("ChooserId", &Self::ChooserId,
                   R"d(long:"chooser-id" description:"The chooser ID for selecting the AppSession")d"),
      flags::Field("ColumnId", &Self::ColumnId,
                   R"d(long:"column-id" description:"The column ID for chooser resources that have multiple columns")d"),
      flags::Field("QcPass", &Self::QcPass,
                   R"d(long:"qc-pass" description:"Require that the AppSession is in a QcPassed state")d"),
      flags::Field("FileSelector", &Self::FileSelector,
                   R"d(long:"file-selector" description:"Regular expression to select file(s) that must be present inside the analysis")d"),
      flags::Field("Label", &Self::Label,
                   R"d(long:"label" description:"Label is used to match the dependency against the 'Sample Label' column value in a BioSample manifest")d"),
      flags::Field("CanUsePrimaryResource", &Self::CanUsePrimaryResource,
                   R"d(long:"can-use-primary-resource" description:"Use primary resource regardless of manifest label")d"));
  return table;
}

Error AddSpecificResourceDependencyCommand::Execute(const std::vector<std::string>&) {
  models::SpecificResourceDependency d;
  d.ResourceChooserId = ChooserId;
  d.ColumnId = ColumnId;
  // The reference is passed on as typed, in the form that the option's help text shows.
  d.ResourceReference = ResourceReference;
  return AddDependency(*this, d, "SpecificResource");
}

// Chooser and reference are both required; the column matters just for choosers with several
// columns, so it may be left out.
const flags::FieldTable& AddSpecificResourceDependencyCommand::FlagFields() {
  using Self = AddSpecificResourceDependencyCommand;
  static const auto table = flags::Table<Self>(
      flags::Embed<WorkflowDependencyGateway>("WorkflowDependencyGateway"),
      flags::Field("ChooserId", &Self::ChooserId,
                   R"d(long:"chooser-id" required:"true" description:"The chooser ID for selecting the Resource")d"),
      flags::Field("ColumnId", &Self::ColumnId,
                   R"d(long:"column-id" description:"The column ID for chooser resources that have multiple columns")d"),
      flags::Field("ResourceReference", &Self::ResourceReference,
                   R"d(long:"resource-reference" required:"true" description:"The resource's href value in the format: v1pre3/files/123456")d"));
  return table;
}

Error ClearWorkflowDependenciesCommand::Execute(const std::vector<std::string>&) {
  // No read comes first, so a workflow without dependencies is no special case. A failed update
  // shows this prefix outside the one from Set.
  Error err = Set({});
  if (err) return err.Wrap("Failed to clear dependencies");
  return {};
}

// The embedded --id is the whole option table: there is no way to clear just some of the
// dependencies.
const flags::FieldTable& ClearWorkflowDependenciesCommand::FlagFields() {
  using Self = ClearWorkflowDependenciesCommand;
  static const auto table = flags::Table<Self>(flags::Embed<WorkflowDependencyGateway>("WorkflowDependencyGateway"));
  return table;
}

}  // namespace cav::commands::workflows
