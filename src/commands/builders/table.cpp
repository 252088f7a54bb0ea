/*
 * Declares the command line as two constant tables: one row per command, with its place in the
 * noun-first tree and its place in the verb-first tree, and one row per group that such places lie
 * under. The functions at the top turn a record type into the maker that a command row holds, with
 * or without binding a kind. Paths join the tables, since the path of a place names the group it
 * belongs to. Texts and aliases keep their {kind} and {a} placeholders, so whoever reads the
 * tables has to fill them in.
 */
#include "commands/builders/table.h"

#include <memory>

#include "cartavokit/entity/entity.h"
#include "commands/auto/launch.h"
#include "commands/configs/configs.h"
#include "commands/entities/appsession.h"
#include "commands/entities/biosample.h"
#include "commands/entities/dataset.h"
#include "commands/entities/file.h"
#include "commands/entities/project.h"
#include "commands/entities/run.h"
#include "commands/entities/translate.h"
#include "commands/entities/trash.h"
#include "commands/verbs.h"
#include "commands/workflows/manifest.h"
#include "commands/workflows/thresholds.h"
#include "commands/workflows/workflow.h"
#include "handlers/transfer/download_command.h"
#include "handlers/transfer/run_upload.h"
#include "handlers/transfer/upload.h"

namespace cav::commands::builders {

namespace {

namespace ent = commands::entities;
namespace wf = commands::workflows;

// A fresh record of type R.
template <class R>
flags::Record Make(const EntityPtr&) {
  // The kind parameter is unnamed and unread; it is there so that Make<R> has the signature of
  // Bound<R> and fits the same column of the table. That suits the kOnce rows, which have no kind
  // to hand over. Each call allocates a new R, so calling the maker once per place gives the two
  // trees separate records.
  return flags::Record(std::make_shared<R>());
}

// A fresh record of type R bound to the kind.
template <class R>
flags::Record Bound(const EntityPtr& kind) {
  // R must have a field named kind; a type without one fails to compile as soon as its row is
  // added to the table.
  auto record = std::make_shared<R>();
  // The kind is stored but not looked into. What the command does with it is decided in R, so the
  // same template serves listing, archiving, launching and the property commands.
  record->kind = kind;
  return flags::Record(record);
}

// The same for a command whose encoder prints the kind's own records (the
// found entity), so that --field is checked against the kind's model.
template <class R>
flags::Record BoundModel(const EntityPtr& kind) {
  // The rows for get, rename and update use this maker. The other kind rows use Bound or one of
  // the two functions below.
  auto record = std::make_shared<R>();
  record->kind = kind;
  // Reads the model through the kind, so this maker needs a kind that is not null, where Bound
  // would merely store it. The schema is looked up when the record is made: the get command of one
  // kind and that of another carry different schemas although both are GetEntityCommand. A row
  // switched to plain Bound would lose this and keep whatever the encoder starts with.
  record->Encoder.PrintedRecord = cartavokit::entity::RecordOf(kind->Model()).schema;
  return flags::Record(record);
}

// Separate from Bound because the content command needs its columns set as well as its kind.
flags::Record MakeContent(const EntityPtr& kind) {
  auto record = std::make_shared<ListFileCommand>();
  record->kind = kind;
  // Replaces whatever columns the record started with by these two, in this order. The change is
  // made on this record alone, so another ListFileCommand keeps its own columns.
  record->Headers = {"Id", "Path"};
  return flags::Record(record);
}

// The options of the delete command vary by kind, so the capability is tested as the record is
// made and two delete commands can come out different. Verb::PreserveMetadata serves as a question
// here and not as a command: no row of the command table uses it. The kind is passed on to
// OffersVerb, so it has to be a real one.
flags::Record MakeDelete(const EntityPtr& kind) {
  auto record = std::make_shared<DeleteEntityCommand>();
  // Bound for every kind, whether or not the optional argument below is added. Without the
  // capability, Preservation keeps the value its constructor gave it.
  record->kind = kind;
  // Only kinds that can keep metadata get --preserve-metadata.
  if (OffersVerb(kind, Verb::PreserveMetadata)) record->Preservation = std::make_shared<MetadataPreservationArgument>();
  return flags::Record(record);
}

// Leaves the verb of a row empty, so there is no capability to test and the row stands for a
// single command. A row with a verb, such as Verb::Archive, stands for one command for each kind
// that offers it.
constexpr std::nullopt_t kOnce = std::nullopt;
// A value-initialized Place for the tree in which a command does not appear. The config row has it
// as its noun-first place and the two edit rows as their verb-first place, so cav lane threshold
// edit exists while there is no edit verb, and no group row for one either.
constexpr Place kNowhere{};

// Shown in three places: both places of the get command and the get group itself. An edit has to
// read well for all of them.
constexpr const char* kGetLong = "Get allows you to inspect an entity.\n";
// Used by the list command in both trees. The list group has a blank long text, so this one
// appears only below it.
constexpr const char* kListLong = "List allows you to report entities in various formats.\n";
// Shared by the content and download commands and by the content group, hence the general wording.
// The download group has no long text.
constexpr const char* kFilesLong = "File-related commands.\n";
// The list, set, get and delete commands for properties all show this text, in both trees, so it
// must not speak of one of them alone.
constexpr const char* kPropertiesLong = "Property allows you to explore properties.\n";
// Shared by the two attribute commands, list and get. Attributes have no set or delete row, unlike
// properties.
constexpr const char* kAttributesLong = "Property allows you to explore attributes.\n";
// Has no newline at its end, unlike the texts above; the literals are stored exactly as written,
// so the printing code sees that difference.
constexpr const char* kArchiveLong = "Archive allows you to move an entity to long term storage.";
constexpr const char* kUnarchiveLong = "Unarchive restores an entity from long term storage.";

// Adjacent literals are joined with nothing between them, so a line break appears only where \n is
// written. The space after "access to the" is needed to keep it apart from "target". The delete
// command and the delete group both show the text.
constexpr const char* kDeleteLong =
    "Delete allows you to move an entity to your trash.\n"
    "\n"
    "Deleting an entity requires a token with the scope \"MOVETOTRASH GLOBAL\" and \"READ\" access to the "
    "target resource.\n"
    "Usually this is achieved with the default global scope \"READ GLOBAL\".";

// Shown by the launch command in both trees and by the launch group, so the token scope is stated
// at each level of help.
constexpr const char* kLaunchLong =
    "Launch allows you to submit jobs.\n"
    "\n"
    "Launching an application requires a token with scope \"START APPLICATIONS\".";

// The texts of the workflow automation commands are named after their
// path: kCreateWorkflowLong for cav create workflow, kWorkflowCreateLong for
// cav workflow create.
constexpr const char* kCreateWorkflowLong =
    "Create a new workflow from an existing analysis ID.\n"
    "\n"
    "Steps:\n"
    "  1. Use an access token with the scope \"MANAGE APPLICATIONS\".\n"
    "  2. Run the desired application once by hand to obtain an appsession ID\n"
    "     (this can be done in the Cartavo web interface).\n"
    "  3. Run this command with that appsession ID.\n"
    "  4. Use the threshold and dependency sub-commands to set up automatic launch.\n"
    "\n"
    "When the workflow is created, the ID of the new workflow application is printed.\n";

// The noun-first and verb-first help for creating a workflow differ in wording, which is why that
// row spells out both places and does not go through Both. A change to the steps has to be made in
// each text.
constexpr const char* kWorkflowCreateLong =
    "Create a new workflow from an existing analysis ID.\n"
    "Steps to create a workflow:\n"
    "- First you must be using a access token with the scope \"MANAGE APPLICATIONS\".\n"
    "- Then run the desired application manually to generate an appsession ID. This can be done through the Cartavo "
    "UI.\n"
    "- Use this command to create a new workflow using the AppSession ID launched in the previous step.\n"
    "- Use the threshold and dependency sub-commands to set thresholds and dependencies for automatic launch.\n"
    "\n"
    "If a workflow was successfully created, the ID of the new workflow application is printed.";

// Help of the verb-first import. The first threshold value is in column four, so a row of five
// columns carries two values.
constexpr const char* kImportWorkflowThresholdLong =
    "Import overwrites the existing QC thresholds of the workflow from a CSV file.\n"
    "The columns are: name, dataset type ID, operator and one or more threshold values\n"
    "(every column after the fourth is a further value; most thresholds need one).\n"
    "The first line is a header row.\n";

// Help of the noun-first import, with the same column rule as the text above. Its column names are
// also the four terms explained in kWorkflowThresholdLong, so a rename touches both.
constexpr const char* kWorkflowThresholdImportLong =
    "Import overwrites the contents of existing QC thresholds for the workflow using a supplied CSV file.\n"
    "The contents of the supplied CSV file must conform to the following columns:\n"
    "<Name>,<DataSetTypeId>,<Operator>,<ThresholdValues...>\n"
    "\n"
    "Any value after the 4th column is treated as an additional threshold value. Most thresholds only require one "
    "value.\n"
    "\n"
    "The first line of the CSV file must be a header row.";

// Given once to Both, which puts it on cav manifest accession and on cav accession manifest.
constexpr const char* kAccessionLong =
    "Upload a biosample manifest to Cartavo Moravel.\n"
    "This will create biosamples and launch any specified analysis workflows.";

// Belongs to the noun-first lane group. The lane groups below the verbs, such as get lane, have
// only a short text.
constexpr const char* kLaneLong =
    "CVMR V2 allows automated quality control of lanes of sequencing. A set of thresholds is created for an account "
    "(usually a workgroup) and all new lanes created in this account will have these thresholds applied to give a "
    "pass/fail to the lane";

// Belongs to the manifest group, whose single command is accession.
constexpr const char* kManifestLong =
    "A biosample manifest is an INI-style CSV specifying a set of biosamples and any assocaited analyses to queue.";

// Names the same token scope as the two texts for creating a workflow, so a change of scope has to
// reach all three.
constexpr const char* kWorkflowLong =
    "A workflow is a wrapping of an existing application in Cartavo to provide automatic launching capability based "
    "on a set of dependencies and thresholds.\n"
    "Creating and modifying attributes of a workflow requires the scope \"MANAGE APPLICATIONS\".";

// The four terms are padded with spaces to sixteen characters so that the dashes line up in a
// fixed-width terminal. A longer term would need new padding on each line.
constexpr const char* kWorkflowThresholdLong =
    "A workflow threshold defines QC threshold values of DataSet attributes that must be met before the workflow can "
    "be automatically launched.\n"
    "A threshold contains 4 distinct values:\n"
    "Name            - The name of the DataSet attribute to target. i.e \"norvane_quillon_v5.autosome_mean_coverage\"\n"
    "DataSetTypeId   - The type of the DataSet to target. i.e \"norvane.quillon.v5\"\n"
    "Operator        - The comparison operator to use in natual text. i.e \"GreaterThanOrEqual\"\n"
    "ThresholdValues - A list of variable precision integer values [floats] (usually only one)";

// The three types described here match the three commands below dependency add: biosample-yield,
// app-completion and specific-resource. A further type needs a paragraph here as well as a command
// row.
constexpr const char* kWorkflowDependencyLong =
    "A workflow dependency is a set of dependencies that control what conditions need to be met before the workflow "
    "can be automatically launched.\n"
    "There are three types of dependencies that can be set:\n"
    "A BioSampleYield dependency restricts automatic launch of a workflow until a BioSample meets a defined required "
    "sequencing yield.\n"
    "An AppCompletion dependency launches a workflow when a defined analysis completes execution. Optionally the "
    "dependency may also require a specific set of files generated by the analysis defined using a regular "
    "expression match.\n"
    "A SpecificResource dependency assigns a static href value to an app input";

// Used by two group rows that are the same step in opposite word order: add workflow dependency
// and workflow dependency add.
constexpr const char* kAddDependencyShort = "Append a specific dependency to a workflow";

// A row of one command of no kind whose verb-first place, at path, name
// and aliases, shows the texts of its noun-first place.
constexpr CommandRow Both(RecordMaker make, Place noun, Words path, std::string_view name, Words aliases) {
  // Reuses the short and long text of the noun-first place, so a row built this way cannot show
  // different help in the two trees. The verb is fixed to kOnce, so a kind row cannot be made with
  // it. For AddQcThresholdCommand the noun place gives cav workflow threshold add, and the path
  // {add, workflow} with the name threshold gives cav add workflow threshold. Aliases are passed
  // separately, since the last word is a verb in one tree and a noun with a plural in the other.
  return {make, kOnce, noun, {path, name, aliases, noun.shortText, noun.longText}};
}

// A place is read as its path followed by its name. The list row with {kEachKind} and "list" gives
// cav dataset list, and with {"list"} and kEachKind it gives cav list dataset, where {kind}s
// supplies the alias datasets. A row with fixed words, such as kill below appsession, adds one
// command to one noun. The array is constexpr, so a maker has to be a constant such as a function
// address. Row order matters for the trees. A new path also needs its rows in kGroupRows, one for
// each level.
constexpr CommandRow kCommandRows[] = {
    // record, kinds
    //   noun-first: path, name, aliases, Short, Long
    //   verb-first: path, name, aliases, Short, Long
    {BoundModel<GetEntityCommand>, Verb::Get,
     {{kEachKind}, "get", {"info", "inspect"}, "Get detailed information about {a}", kGetLong},
     {{"get"}, kEachKind, {"{kind}s"}, "Get detailed information about {a}", kGetLong}},
    {Bound<ListEntityCommand>, Verb::List,
     {{kEachKind}, "list", {"filter", "list-all"}, "List and filter all {kind}s", kListLong},
     {{"list"}, kEachKind, {"{kind}s"}, "List and filter all {kind}s", kListLong}},
    {Bound<AllHeadersCommand>, Verb::Header,
     {{kEachKind}, "header", {"headers"}, "List all available fields for {a}", ""},
     {{"header"}, kEachKind, {}, "Show headers for {kind} entities", ""}},

    {Make<ent::KillAppsessionCommand>, kOnce,
     {{"appsession"}, "kill", {}, "Abort an appsession", ""},
     {{"kill"}, "appsession", {"appsessions"}, "Abort appsessions", ""}},
    {Make<ent::AwaitAppsessionCommand>, kOnce,
     {{"appsession"}, "await", {}, "Await appsession completion", ""},
     {{"await"}, "appsession", {"appsessions"}, "Await appsessions", ""}},
    {Make<ent::AppSessionChildrenCommand>, kOnce,
     {{"appsession"}, "children", {"child"}, "Retrieve child appsessions", ""},
     {{"children"}, "appsession", {"appsessions"}, "Get appsession children", ""}},
    {Make<ent::AppSessionLogsCommand>, kOnce,
     {{"appsession"}, "logs", {"log"}, "Retrieve appsession log file listings", ""},
     {{"logs"}, "appsession", {"appsessions"}, "Get appsession log file listings", ""}},
    {Make<ent::TranslateAppresultCommand>, kOnce,
     {{"appresult"}, "translate", {}, "Translate an appresult ID into a Dataset ID", ""},
     {{"translate"}, "appresult", {}, "Translate an appresult ID into its corresponding dataset ID", ""}},
    {Make<handlers::transfer::DatasetImportHandler>, kOnce,
     {{"dataset"}, "upload", {}, "Upload a Dataset", ""},
     {{"upload"}, "dataset", {"datasets"}, "Upload a dataset", ""}},
    {Make<ent::TranslateDatasetCommand>, kOnce,
     {{"dataset"}, "translate", {}, "Translate a Dataset ID into an appresult ID", ""},
     {{"translate"}, "dataset", {}, "Translate a dataset ID into its corresponding appresult ID", ""}},
    {Make<ent::CopyDatasetCommand>, kOnce,
     {{"dataset"}, "copy", {"duplicate"}, "Duplicate a FASTQ dataset to a new project", ""},
     {{"copy"}, "dataset", {}, "Duplicate a FASTQ dataset to a new project", ""}},
    {Make<ent::CreateProjectCommand>, kOnce,
     {{"project"}, "create", {}, "Create a project", ""},
     {{"create"}, "project", {"projects"}, "Create a project", ""}},
    {Make<ent::BioSampleImportCommand>, kOnce,
     {{"biosample"}, "create", {}, "Create a BioSample", ""},
     {{"create"}, "biosample", {"biosamples"}, "Create a biosample", ""}},
    {Make<ent::BioSampleUnlockCommand>, kOnce,
     {{"biosample"}, "unlock", {}, "Unlock a locked biosample", ""},
     {{"unlock"}, "biosample", {"biosamples"}, "Unlock a locked biosample", ""}},
    {Make<handlers::transfer::ImportRunCommand>, kOnce,
     {{"run"}, "upload", {}, "Upload a new run", ""},
     {{"upload"}, "run", {"runs"}, "Upload a new run", ""}},
    {Make<ent::GetSeqStatsCommand>, kOnce,
     {{"run"}, "seqstats", {}, "Get detailed information about a run's sequencing statistics", ""},
     {{"seqstats"}, "run", {"runs"}, "Get sequencing statistics for a run", ""}},
    {Make<ent::LinkFileCommand>, kOnce,
     {{"file"}, "link", {}, "Get a signed S3 URI for a given file", ""},
     {{"link"}, "file", {"files"}, "Get a signed S3 URI for a given file", ""}},
    {Make<ent::RestoreTrashItemCommand>, kOnce,
     {{"trash"}, "restore", {}, "Restore a trashed item", ""},
     {{"restore"}, "trash", {}, "Restore items from the trash", ""}},
    {Make<ent::EmptyTrashCommand>, kOnce,
     {{"trash"}, "empty", {}, "Clear all trash items", ""},
     {{"empty"}, "trash", {}, "Empty all items from the trash", ""}},

    {Bound<ListPropertiesCommand>, Verb::Property,
     {{kEachKind, "property"}, "list", {"all"}, "list properties of {a}", kPropertiesLong},
     {{"list", "property"}, kEachKind, {"{kind}s"}, "list properties of {a}", kPropertiesLong}},
    {Bound<SetPropertyCommand>, Verb::Property,
     {{kEachKind, "property"}, "set", {}, "set properties of {a}", kPropertiesLong},
     {{"set", "property"}, kEachKind, {"{kind}s"}, "set properties of {a}", kPropertiesLong}},
    {Bound<GetPropertyCommand>, Verb::Property,
     {{kEachKind, "property"}, "get", {}, "get properties of {a}", kPropertiesLong},
     {{"get", "property"}, kEachKind, {"{kind}s"}, "get properties of {a}", kPropertiesLong}},
    {Bound<DeletePropertyCommand>, Verb::Property,
     {{kEachKind, "property"}, "delete", {}, "delete properties of {a}", kPropertiesLong},
     {{"delete", "property"}, kEachKind, {"{kind}s"}, "delete properties of {a}", kPropertiesLong}},
    {Bound<ListAttributesCommand>, Verb::Attribute,
     {{kEachKind, "attribute"}, "list", {"all"}, "List all attributes in {a}", kAttributesLong},
     {{"list", "attribute"}, kEachKind, {"{kind}s"}, "List all attributes in {a}", kAttributesLong}},
    {Bound<GetAttributesCommand>, Verb::Attribute,
     {{kEachKind, "attribute"}, "get", {}, "Get attributes of {a} by name", kAttributesLong},
     {{"get", "attribute"}, kEachKind, {"{kind}s"}, "Get attributes of {a} by name", kAttributesLong}},

    {MakeContent, Verb::Content,
     {{kEachKind}, "content", {"contents", "dir"}, "Show id and name of all files in {a}", kFilesLong},
     {{"content"}, kEachKind, {"{kind}s"}, "Show id and name of all files in {a}", kFilesLong}},
    {Bound<handlers::transfer::ExportFilesCommand>, Verb::Download,
     {{kEachKind}, "download", {}, "Download {a}", kFilesLong},
     {{"download"}, kEachKind, {"{kind}s"}, "Download {a}", kFilesLong}},
    {MakeDelete, Verb::Delete,
     {{kEachKind}, "delete", {"rm", "move-to-trash"}, "Move {a} to your trash", kDeleteLong},
     {{"delete"}, kEachKind, {"{kind}s"}, "Move {a} to your trash", kDeleteLong}},
    {Bound<ArchiveEntityCommand>, Verb::Archive,
     {{kEachKind}, "archive", {}, "Move {a} to long-term storage", kArchiveLong},
     {{"archive"}, kEachKind, {"{kind}s"}, "Move {a} to long-term storage", kArchiveLong}},
    {Bound<UnarchiveEntityCommand>, Verb::Unarchive,
     {{kEachKind}, "unarchive", {}, "Restore {a} from long-term storage", kUnarchiveLong},
     {{"unarchive"}, kEachKind, {"{kind}s"}, "Restore {a} from long-term storage", kUnarchiveLong}},
    {BoundModel<RenameEntityCommand>, Verb::Rename,
     {{kEachKind}, "rename", {}, "Rename {a}", ""},
     {{"rename"}, kEachKind, {"{kind}s"}, "Rename {a}", ""}},
    {Bound<auto_::LaunchApplicationCommand>, Verb::Launch,
     {{kEachKind}, "launch", {}, "Launch {kind}s", kLaunchLong},
     {{"launch"}, kEachKind, {"{kind}s"}, "Launch {kind}s", kLaunchLong}},
    {Bound<BioSampleYieldCommand>, Verb::Yield,
     {{kEachKind}, "yield", {"yields"}, "Get yield information for {kind}s", ""},
     {{"yield"}, kEachKind, {"{kind}s"}, "Get yield information for {kind}s", ""}},
    {BoundModel<UpdateEntityCommand>, Verb::Update,
     {{kEachKind}, "update", {}, "Update {a}", ""},
     {{"update"}, kEachKind, {"{kind}s"}, "Update {a}", ""}},

    // Only in the verb-first tree: config is a command of its own (commands/configs).
    {Make<configs::ListConfigurationsCommand>, kOnce, kNowhere,
     {{"list"}, "config", {"configs", "configuration"}, "List currently installed configurations", ""}},

    // lane, manifest and workflow, in noun-first order; below a verb their
    // groups keep group-table order. Both(record, noun-first place,
    // verb-first path, name, aliases) for the rows whose two places show the
    // same texts.
    Both(Make<wf::ExportLaneQCCommand>,
         {{"lane", "threshold"}, "export", {}, "Export lane QC thresholds",
          "Export the lane QC thresholds currently set for this account"},
         {"export", "lane"}, "threshold", {"thresholds"}),
    Both(Make<wf::ImportLaneQCCommand>,
         {{"lane", "threshold"}, "import", {}, "Import lane QC thresholds",
          "Import the lane QC thresholds currently set for this account, using a csv file"},
         {"import", "lane"}, "threshold", {"thresholds"}),
    Both(Make<wf::ClearLaneQCCommand>,
         {{"lane", "threshold"}, "clear", {}, "Clear lane QC thresholds",
          "Clear lane QC thresdholds currently set for this account"},
         {"clear", "lane"}, "threshold", {"thresholds"}),
    Both(Make<wf::GetLaneQcCommand>,
         {{"lane", "threshold"}, "get", {}, "Get lane QC thresholds",
          "Get lane QC thresholds currently set for this account"},
         {"get", "lane"}, "threshold", {"thresholds"}),
    Both(Make<wf::DeleteLaneQcCommand>,
         {{"lane", "threshold"}, "delete", {}, "Delete lane QC thresholds",
          "Delete a lane QC threshold currently set for this account"},
         {"delete", "lane"}, "threshold", {"thresholds"}),
    Both(Make<wf::AddLaneQCCommand>,
         {{"lane", "threshold"}, "add", {}, "Add lane QC threshold",
          "Add a lane QC threshold currently set for this account"},
         {"add", "lane"}, "threshold", {"thresholds"}),
    {Make<wf::EditLaneQCCommand>, kOnce,
     {{"lane", "threshold"}, "edit", {}, "Edit lane QC thresholds",
      "Edit a lane QC threshold currently set for this account"},
     kNowhere},

    Both(Make<wf::AccessionManifestCommand>,
         {{"manifest"}, "accession", {}, "Accession a biosample manifest", kAccessionLong},
         {"accession"}, "manifest", {"manifests"}),

    {Make<wf::CreateWorkflowCommand>, kOnce,
     {{"workflow"}, "create", {}, "Create a new workflow", kWorkflowCreateLong},
     {{"create"}, "workflow", {"workflows"}, "Create a new workflow", kCreateWorkflowLong}},
    Both(Make<wf::GetQcThresholdsCommand>,
         {{"workflow", "threshold"}, "get", {}, "Get one or all thresholds", ""},
         {"get", "workflow"}, "threshold", {"thresholds"}),
    {Make<wf::EditQcThresholdCommand>, kOnce,
     {{"workflow", "threshold"}, "edit", {}, "Edit a threshold by name", ""},
     kNowhere},
    Both(Make<wf::AddQcThresholdCommand>,
         {{"workflow", "threshold"}, "add", {}, "Add a new threshold", ""},
         {"add", "workflow"}, "threshold", {"thresholds"}),
    Both(Make<wf::DeleteQcThresholdCommand>,
         {{"workflow", "threshold"}, "delete", {}, "Remove thresholds", ""},
         {"delete", "workflow"}, "threshold", {"thresholds"}),
    {Make<wf::ImportQcThresholdsCommand>, kOnce,
     {{"workflow", "threshold"}, "import", {}, "Import thresholds from a CSV file", kWorkflowThresholdImportLong},
     {{"import", "workflow"}, "threshold", {"thresholds"}, "Import thresholds from a CSV file",
      kImportWorkflowThresholdLong}},
    Both(Make<wf::ExportQcThresholdsCommand>,
         {{"workflow", "threshold"}, "export", {}, "Export thresholds to a CSV file", ""},
         {"export", "workflow"}, "threshold", {"thresholds"}),
    Both(Make<wf::ClearQcThresholdsCommand>,
         {{"workflow", "threshold"}, "clear", {}, "Clear all existing thresholds", ""},
         {"clear", "workflow"}, "threshold", {"thresholds"}),
    Both(Make<wf::ImportWorkflowDependenciesCommand>,
         {{"workflow", "dependency"}, "import", {}, "Import dependencies from a JSON file",
          "Import expects a JSON encoded list of dependencies to set on the workflow."},
         {"import", "workflow"}, "dependency", {"dependencies"}),
    Both(Make<wf::ExportWorkflowDependenciesCommand>,
         {{"workflow", "dependency"}, "export", {}, "Export dependencies to a JSON file", ""},
         {"export", "workflow"}, "dependency", {"dependencies"}),
    Both(Make<wf::AddBioSampleYieldDependencyCommand>,
         {{"workflow", "dependency", "add"}, "biosample-yield", {}, "Wait for a minimum yield of a BioSample", ""},
         {"add", "workflow", "dependency"}, "biosample-yield", {}),
    Both(Make<wf::AddAppCompletionDependencyCommand>,
         {{"workflow", "dependency", "add"}, "app-completion", {}, "Wait for a completed analysis", ""},
         {"add", "workflow", "dependency"}, "app-completion", {}),
    Both(Make<wf::AddSpecificResourceDependencyCommand>,
         {{"workflow", "dependency", "add"}, "specific-resource", {}, "Use a static href value", ""},
         {"add", "workflow", "dependency"}, "specific-resource", {}),
    Both(Make<wf::ClearWorkflowDependenciesCommand>,
         {{"workflow", "dependency"}, "clear", {}, "Clear all existing dependencies", ""},
         {"clear", "workflow"}, "dependency", {"dependencies"}),
};

// Each prefix of a path needs a row: cav workflow dependency add has rows for workflow, for
// workflow dependency and for all three words. Nouns that are kinds, such as appsession or trash,
// have no row of their own and are covered by {kEachKind}. Only rows of one word carry a type,
// kActionType for verbs and kEntityType for nouns; deeper rows leave it blank. Order counts below
// a verb: get has workflow before lane here, although the lane commands come first in
// kCommandRows.
constexpr GroupRow kGroupRows[] = {
    // path, aliases, Short, Long, type
    {{"get"}, {"info", "inspect"}, "Get detailed information about an entity", kGetLong, kActionType},
    {{"list"}, {"filter", "list-all"}, "List and filter entities", "", kActionType},
    {{"set"}, {}, "Set properties in an entity", "", kActionType},
    {{"create"}, {}, "Create an entity", "", kActionType},
    {{"archive"}, {}, "Archive entities", "", kActionType},
    {{"unarchive"}, {}, "Restore entities from archival storage", "", kActionType},
    {{"delete"}, {"rm", "move-to-trash"}, "Move entities to your trash", kDeleteLong, kActionType},
    {{"rename"}, {}, "Rename entities", "", kActionType},
    {{"children"}, {"child"}, "Retrieve child entities", "", kActionType},
    {{"logs"}, {"log"}, "Retrieve log files", "", kActionType},
    {{"kill"}, {}, "Abort entities", "", kActionType},
    {{"await"}, {}, "Await completion or status change", "", kActionType},
    {{"content"}, {"contents", "dir"}, "Show all files in an entity", kFilesLong, kActionType},
    {{"import"}, {}, "Import lane or workflow settings", "", kActionType},
    {{"export"}, {}, "Export lane or workflow settings", "", kActionType},
    {{"upload"}, {}, "Upload files to an entity", "", kActionType},
    {{"download"}, {}, "Download files from an entity", "", kActionType},
    {{"clear"}, {}, "Clear lane or workflow settings", "", kActionType},
    {{"add"}, {}, "Add lane or workflow settings", "", kActionType},
    {{"launch"}, {}, "Execute a task", kLaunchLong, kActionType},
    {{"header"}, {"headers"}, "List headers for an entity", "", kActionType},
    {{"copy"}, {"duplicate"}, "Copy an entity to a new location", "", kActionType},
    {{"translate"}, {}, "Translate v1 <-> v2 entity IDs", "", kActionType},
    {{"unlock"}, {}, "Unlock a locked entity", "", kActionType},
    {{"link"}, {}, "Get a direct link for an entity", "", kActionType},
    {{"accession"}, {}, "Register a new item", "", kActionType},
    {{"update"}, {}, "Update entities", "", kActionType},
    {{"restore"}, {}, "Restore items", "", kActionType},
    {{"empty"}, {}, "Empty a store", "", kActionType},
    {{"seqstats"}, {}, "Sequencing stats", "", kActionType},
    {{"yield"}, {"yields"}, "Return yield information for an entity", "", kActionType},

    {{"get", "property"}, {"properties"}, "get properties", "", ""},
    {{"list", "property"}, {"properties"}, "list properties", "", ""},
    {{"set", "property"}, {"properties"}, "set properties", "", ""},
    {{"delete", "property"}, {"properties"}, "delete properties", "", ""},
    {{"get", "attribute"}, {"attributes"}, "Get detailed information about attributes", "", ""},
    {{"list", "attribute"}, {"attributes"}, "List attributes", "", ""},
    {{"get", "workflow"}, {"workflows"}, "Get detailed information about a workflow", "", ""},
    {{"get", "lane"}, {"lanes"}, "Get detailed information about a lane QC", "", ""},
    {{"delete", "workflow"}, {"workflows"}, "Remove workflows", "", ""},
    {{"delete", "lane"}, {"lanes"}, "Remove lane QC", "", ""},
    {{"import", "workflow"}, {"workflows"}, "Import workflows", "", ""},
    {{"import", "lane"}, {"lanes"}, "Import lane QC", "", ""},
    {{"export", "workflow"}, {"workflows"}, "Export workflows", "", ""},
    {{"export", "lane"}, {"lanes"}, "Export lane QC", "", ""},
    {{"clear", "lane"}, {"lanes"}, "Clear lane settings", "", ""},
    {{"clear", "workflow"}, {"workflows"}, "Clear workflow settings", "", ""},
    {{"add", "lane"}, {"lanes"}, "Add lane settings", "", ""},
    {{"add", "workflow"}, {"workflows"}, "Add workflow settings", "", ""},
    {{"add", "workflow", "dependency"}, {"dependencies"}, kAddDependencyShort, "", ""},

    {{"lane"}, {"lanes"}, "View and manage automated lane QC thresholds", kLaneLong, kEntityType},
    {{"manifest"}, {"manifests"}, "Biosample manifest actions", kManifestLong, kEntityType},
    {{"workflow"}, {"workflows"}, "View and manage workflow applications", kWorkflowLong, kEntityType},
    {{"lane", "threshold"}, {"thresholds"}, "View and edit automated lane QC thresholds", "", ""},
    {{"workflow", "threshold"}, {"thresholds"}, "Create and modify workflow QC thresholds", kWorkflowThresholdLong, ""},
    {{"workflow", "dependency"}, {"dependencies"}, "Create and modify workflow dependencies", kWorkflowDependencyLong,
     ""},
    {{"workflow", "dependency", "add"}, {}, kAddDependencyShort, "", ""},

    {{kEachKind}, {"{kind}s"}, "View and manage {kind}s", "", kEntityType},
    {{kEachKind, "property"}, {"properties"}, "Manage properties on {a}", "", ""},
    {{kEachKind, "attribute"}, {"attributes"}, "Manage attributes on {a}", "", ""},
};

}  // namespace

// Returns a view of the static array without copying it, so the span may be kept for the whole
// run. Its length comes from the array type, and adding a row needs no count to be updated.
std::span<const CommandRow> CommandTable() { return kCommandRows; }

// A view like that of CommandTable. The two belong together: a command's place gives only the
// words of its path, while the aliases, help and type of the groups on that path are found here.
std::span<const GroupRow> GroupTable() { return kGroupRows; }

}  // namespace cav::commands::builders
