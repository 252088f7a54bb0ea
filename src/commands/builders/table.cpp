#include "commands/builders/table.h"

#include <memory>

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
#include "handlers/download_command.h"
#include "handlers/run_upload.h"
#include "handlers/upload.h"

namespace cav::commands::builders {

namespace {

namespace ent = commands::entities;
namespace wf = commands::workflows;

// A fresh record of type R.
template <class R>
flags::Record Make(const EntityPtr&) {
  return flags::Record(std::make_shared<R>());
}

// A fresh record of type R bound to the kind.
template <class R>
flags::Record Bound(const EntityPtr& kind) {
  auto record = std::make_shared<R>();
  record->kind = kind;
  return flags::Record(record);
}

flags::Record MakeContent(const EntityPtr& kind) {
  auto record = std::make_shared<ListFileCommand>();
  record->kind = kind;
  record->Headers = {"Id", "Path"};
  return flags::Record(record);
}

flags::Record MakeDelete(const EntityPtr& kind) {
  auto record = std::make_shared<DeleteEntityCommand>();
  record->kind = kind;
  // Only kinds that can keep metadata get --preserve-metadata.
  if (OffersVerb(kind, Verb::PreserveMetadata)) record->Preservation = std::make_shared<MetadataPreservationArgument>();
  return flags::Record(record);
}

constexpr std::nullopt_t kOnce = std::nullopt;
constexpr Place kNowhere{};

constexpr const char* kGetLong = "Get allows you to inspect an entity.\n";
constexpr const char* kListLong = "List allows you to report entities in various formats.\n";
constexpr const char* kFilesLong = "File-related commands.\n";
constexpr const char* kPropertiesLong = "Property allows you to explore properties.\n";
constexpr const char* kAttributesLong = "Property allows you to explore attributes.\n";
constexpr const char* kArchiveLong = "Archive allows you to move an entity to long term storage.";
constexpr const char* kUnarchiveLong = "Unarchive restores an entity from long term storage.";

constexpr const char* kDeleteLong =
    "Delete allows you to move an entity to your trash.\n"
    "\n"
    "Deleting an entity requires a token with the scope \"MOVETOTRASH GLOBAL\" and \"READ\" access to the "
    "target resource.\n"
    "Usually this is achieved with the default global scope \"READ GLOBAL\".";

constexpr const char* kLaunchLong =
    "Launch allows you to submit jobs.\n"
    "\n"
    "Launching an application requires a token with scope \"START APPLICATIONS\".";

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

constexpr const char* kImportThresholdsLong =
    "Import overwrites the existing QC thresholds of the workflow from a CSV file.\n"
    "The columns are: name, dataset type ID, operator and one or more threshold values\n"
    "(every column after the fourth is a further value; most thresholds need one).\n"
    "The first line is a header row.\n";

constexpr const char* kAccessionLong =
    "Upload a biosample manifest to Cartavo Moravel.\n"
    "This will create biosamples and launch any specified analysis workflows.";

constexpr CommandRow kCommandRows[] = {
    // record, kinds
    //   noun-first: path, name, aliases, Short, Long
    //   verb-first: path, name, aliases, Short, Long
    {Bound<GetEntityCommand>, Verb::Get,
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
    {Make<handlers::DatasetImportHandler>, kOnce,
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
    {Make<handlers::ImportRunCommand>, kOnce,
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
    {Bound<handlers::ExportFilesCommand>, Verb::Download,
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
    {Bound<RenameEntityCommand>, Verb::Rename,
     {{kEachKind}, "rename", {}, "Rename {a}", ""},
     {{"rename"}, kEachKind, {"{kind}s"}, "Rename {a}", ""}},
    {Bound<auto_::LaunchApplicationCommand>, Verb::Launch,
     {{kEachKind}, "launch", {}, "Launch {kind}s", kLaunchLong},
     {{"launch"}, kEachKind, {"{kind}s"}, "Launch {kind}s", kLaunchLong}},
    {Bound<BioSampleYieldCommand>, Verb::Yield,
     {{kEachKind}, "yield", {"yields"}, "Get yield information for {kind}s", ""},
     {{"yield"}, kEachKind, {"{kind}s"}, "Get yield information for {kind}s", ""}},
    {Bound<UpdateEntityCommand>, Verb::Update,
     {{kEachKind}, "update", {}, "Update {a}", ""},
     {{"update"}, kEachKind, {"{kind}s"}, "Update {a}", ""}},

    // Only in the verb-first tree; lane, manifest and workflow have noun-first
    // commands of their own (commands/workflows/entities.cpp).
    {Make<wf::GetQcThresholdsCommand>, kOnce, kNowhere,
     {{"get", "workflow"}, "threshold", {"thresholds"}, "Get one or all thresholds", ""}},
    {Make<wf::GetLaneQcCommand>, kOnce, kNowhere,
     {{"get", "lane"}, "threshold", {"thresholds"}, "Get lane QC thresholds",
      "Get lane QC thresholds currently set for this account"}},
    {Make<configs::ListConfigurationsCommand>, kOnce, kNowhere,
     {{"list"}, "config", {"configs", "configuration"}, "List currently installed configurations", ""}},
    {Make<wf::CreateWorkflowCommand>, kOnce, kNowhere,
     {{"create"}, "workflow", {"workflows"}, "Create a new workflow", kCreateWorkflowLong}},
    {Make<wf::DeleteQcThresholdCommand>, kOnce, kNowhere,
     {{"delete", "workflow"}, "threshold", {"thresholds"}, "Remove thresholds", ""}},
    {Make<wf::DeleteLaneQcCommand>, kOnce, kNowhere,
     {{"delete", "lane"}, "threshold", {"thresholds"}, "Delete lane QC thresholds",
      "Delete a lane QC threshold currently set for this account"}},
    {Make<wf::ImportQcThresholdsCommand>, kOnce, kNowhere,
     {{"import", "workflow"}, "threshold", {"thresholds"}, "Import thresholds from a CSV file",
      kImportThresholdsLong}},
    {Make<wf::ImportWorkflowDependenciesCommand>, kOnce, kNowhere,
     {{"import", "workflow"}, "dependency", {"dependencies"}, "Import dependencies from a JSON file",
      "Import expects a JSON encoded list of dependencies to set on the workflow."}},
    {Make<wf::ImportLaneQCCommand>, kOnce, kNowhere,
     {{"import", "lane"}, "threshold", {"thresholds"}, "Import lane QC thresholds",
      "Import the lane QC thresholds currently set for this account, using a csv file"}},
    {Make<wf::ExportQcThresholdsCommand>, kOnce, kNowhere,
     {{"export", "workflow"}, "threshold", {"thresholds"}, "Export thresholds to a CSV file", ""}},
    {Make<wf::ExportWorkflowDependenciesCommand>, kOnce, kNowhere,
     {{"export", "workflow"}, "dependency", {"dependencies"}, "Export dependencies to a JSON file", ""}},
    {Make<wf::ExportLaneQCCommand>, kOnce, kNowhere,
     {{"export", "lane"}, "threshold", {"thresholds"}, "Export lane QC thresholds",
      "Export the lane QC thresholds currently set for this account"}},
    {Make<wf::ClearLaneQCCommand>, kOnce, kNowhere,
     {{"clear", "lane"}, "threshold", {"thresholds"}, "Clear lane QC thresholds",
      "Clear lane QC thresdholds currently set for this account"}},
    {Make<wf::ClearQcThresholdsCommand>, kOnce, kNowhere,
     {{"clear", "workflow"}, "threshold", {"thresholds"}, "Clear all existing thresholds", ""}},
    {Make<wf::ClearWorkflowDependenciesCommand>, kOnce, kNowhere,
     {{"clear", "workflow"}, "dependency", {"dependencies"}, "Clear all existing dependencies", ""}},
    {Make<wf::AddLaneQCCommand>, kOnce, kNowhere,
     {{"add", "lane"}, "threshold", {"thresholds"}, "Add lane QC threshold",
      "Add a lane QC threshold currently set for this account"}},
    {Make<wf::AddQcThresholdCommand>, kOnce, kNowhere,
     {{"add", "workflow"}, "threshold", {"thresholds"}, "Add a new threshold", ""}},
    {Make<wf::AddBioSampleYieldDependencyCommand>, kOnce, kNowhere,
     {{"add", "workflow", "dependency"}, "biosample-yield", {}, "Wait for a minimum yield of a BioSample", ""}},
    {Make<wf::AddAppCompletionDependencyCommand>, kOnce, kNowhere,
     {{"add", "workflow", "dependency"}, "app-completion", {}, "Wait for a completed analysis", ""}},
    {Make<wf::AddSpecificResourceDependencyCommand>, kOnce, kNowhere,
     {{"add", "workflow", "dependency"}, "specific-resource", {}, "Use a static href value", ""}},
    {Make<wf::AccessionManifestCommand>, kOnce, kNowhere,
     {{"accession"}, "manifest", {"manifests"}, "Accession a biosample manifest", kAccessionLong}},
};

constexpr GroupRow kGroupRows[] = {
    // path, aliases, Short, Long, type
    {{"get"}, {"info", "inspect"}, "Get detailed information about an entity", kGetLong, "action"},
    {{"list"}, {"filter", "list-all"}, "List and filter entities", "", "action"},
    {{"set"}, {}, "Set properties in an entity", "", "action"},
    {{"create"}, {}, "Create an entity", "", "action"},
    {{"archive"}, {}, "Archive entities", "", "action"},
    {{"unarchive"}, {}, "Restore entities from archival storage", "", "action"},
    {{"delete"}, {"rm", "move-to-trash"}, "Move entities to your trash", kDeleteLong, "action"},
    {{"rename"}, {}, "Rename entities", "", "action"},
    {{"children"}, {"child"}, "Retrieve child entities", "", "action"},
    {{"logs"}, {"log"}, "Retrieve log files", "", "action"},
    {{"kill"}, {}, "Abort entities", "", "action"},
    {{"await"}, {}, "Await completion or status change", "", "action"},
    {{"content"}, {"contents", "dir"}, "Show all files in an entity", kFilesLong, "action"},
    {{"import"}, {}, "Import lane or workflow settings", "", "action"},
    {{"export"}, {}, "Export lane or workflow settings", "", "action"},
    {{"upload"}, {}, "Upload files to an entity", "", "action"},
    {{"download"}, {}, "Download files from an entity", "", "action"},
    {{"clear"}, {}, "Clear lane or workflow settings", "", "action"},
    {{"add"}, {}, "Add lane or workflow settings", "", "action"},
    {{"launch"}, {}, "Execute a task", kLaunchLong, "action"},
    {{"header"}, {"headers"}, "List headers for an entity", "", "action"},
    {{"copy"}, {"duplicate"}, "Copy an entity to a new location", "", "action"},
    {{"translate"}, {}, "Translate v1 <-> v2 entity IDs", "", "action"},
    {{"unlock"}, {}, "Unlock a locked entity", "", "action"},
    {{"link"}, {}, "Get a direct link for an entity", "", "action"},
    {{"accession"}, {}, "Register a new item", "", "action"},
    {{"update"}, {}, "Update entities", "", "action"},
    {{"restore"}, {}, "Restore items", "", "action"},
    {{"empty"}, {}, "Empty a store", "", "action"},
    {{"seqstats"}, {}, "Sequencing stats", "", "action"},
    {{"yield"}, {"yields"}, "Return yield information for an entity", "", "action"},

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
    {{"add", "workflow", "dependency"}, {"dependencies"}, "Append a specific dependency to a workflow", "", ""},

    {{kEachKind}, {"{kind}s"}, "View and manage {kind}s", "", "entity"},
    {{kEachKind, "property"}, {"properties"}, "Manage properties on {a}", "", ""},
    {{kEachKind, "attribute"}, {"attributes"}, "Manage attributes on {a}", "", ""},
};

}  // namespace

std::span<const CommandRow> CommandTable() { return kCommandRows; }

std::span<const GroupRow> GroupTable() { return kGroupRows; }

}  // namespace cav::commands::builders
