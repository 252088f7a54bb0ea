/*
 * Lays out the fixed subcommands that hang below the verb-first commands, as a static tree of
 * rows, and supplies two makers for records that depend on a kind. Leaf and Group build the nodes:
 * a leaf holds a function that creates its command's record, a group holds further nodes. No
 * record exists while the tree is laid out; one comes into being when a caller invokes a maker,
 * and every invocation yields a new one. The tree and both makers are function-local statics,
 * built on first use and handed out by const reference, so callers share them but cannot change
 * them.
 */
#include "commands/builders/mounted.h"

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
#include "commands/workflows/manifest.h"
#include "commands/workflows/thresholds.h"
#include "commands/workflows/workflow.h"
#include "handlers/run_upload.h"
#include "handlers/upload.h"
#include "handlers/download_command.h"

namespace cav::commands::builders {

namespace {

// Texts of the workflow commands' help.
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

// Shown for cav import workflow threshold. By the column rule in this text a row of four columns
// gives one threshold value and a row of six gives three, since columns four, five and six are all
// values. Nothing in the code ties the text to the importer, so a change to the columns has to be
// made in both.
constexpr const char* kImportThresholdsLong =
    "Import overwrites the existing QC thresholds of the workflow from a CSV file.\n"
    "The columns are: name, dataset type ID, operator and one or more threshold values\n"
    "(every column after the fourth is a further value; most thresholds need one).\n"
    "The first line is a header row.\n";

using Rows = std::vector<MountedNode>;
namespace wf = commands::workflows;
namespace ent = commands::entities;

// A fresh record of type R.
template <class R>
flags::Record Make() {
  // R needs a default constructor, because nothing is passed in. The table stores the address of
  // Make<R>, so the record is allocated when the maker is called and not when the row is built.
  // Two calls give two independent records, so state set on one does not show up in the other.
  return flags::Record(std::make_shared<R>());
}

// A command row: its maker is filled in by the package that builds it.
MountedNode Leaf(std::string name, std::vector<std::string> aliases, std::string shortText,
                 std::string longText = "", std::function<flags::Record()> make = nullptr) {
  // Fills MountedNode by position, so the order here must follow the order of its fields;
  // shortText and longText are both strings, and swapping them would still compile. The parameters
  // are taken by value and moved on, which saves a second copy of the temporaries passed in the
  // table. An omitted make becomes an empty std::function, which tests false.
  return MountedNode{std::move(name), std::move(aliases), std::move(shortText), std::move(longText),
                     std::move(make), {}};
}

// Builds a node that only holds others: the maker is empty and the long text blank, so the short
// text is the only help it carries. An empty maker alone therefore does not mean that a node is
// absent; a reader has to look at the children as well. A group given no children has the same
// form as a leaf without a maker.
MountedNode Group(std::string name, std::vector<std::string> aliases, std::string shortText, Rows children) {
  return MountedNode{std::move(name), std::move(aliases), std::move(shortText), "", nullptr,
                     std::move(children)};
}

}  // namespace

// Each verb has one row, and its nodes nest as deep as the command line does. For cav add workflow
// dependency app-completion the path runs from the add row through the groups workflow and
// dependency to the leaf, whose maker creates an AddAppCompletionDependencyCommand. The order
// differs by verb and is kept as written: get has workflow before lane, clear and add have lane
// first. Verbs with per-kind children only, such as archive and rename, have no row.
const std::vector<MountedVerb>& MountedVerbChildren() {
  // Each row names, in a comment, the record that will run it.
  static const std::vector<MountedVerb> rows = {
      {"get",
       {Group("workflow", {"workflows"}, "Get detailed information about a workflow",
              {Leaf("threshold", {"thresholds"}, "Get one or all thresholds", "", Make<wf::GetQcThresholdsCommand>)}),  // GetQcThresholdsCommand
        Group("lane", {"lanes"}, "Get detailed information about a lane QC",
              {Leaf("threshold", {"thresholds"}, "Get lane QC thresholds",
                    "Get lane QC thresholds currently set for this account", Make<wf::GetLaneQcCommand>)})}},  // GetLaneQcCommand
      {"list",
       {Leaf("config", {"configs", "configuration"},
             "List currently installed configurations", "",
             Make<commands::configs::ListConfigurationsCommand>)}},  // ListConfigurationsCommand
      {"create",
       {Leaf("project", {"projects"}, "Create a project", "", Make<ent::CreateProjectCommand>),                 // CreateProjectCommand
        Leaf("biosample", {"biosamples"}, "Create a biosample", "", Make<ent::BioSampleImportCommand>),           // BioSampleImportCommand
        Leaf("workflow", {"workflows"}, "Create a new workflow", kCreateWorkflowLong, Make<wf::CreateWorkflowCommand>)}},  // CreateWorkflowCommand
      {"delete",
       {Group("workflow", {"workflows"}, "Remove workflows",
              {Leaf("threshold", {"thresholds"}, "Remove thresholds", "", Make<wf::DeleteQcThresholdCommand>)}),  // DeleteQcThresholdCommand
        Group("lane", {"lanes"}, "Remove lane QC",
              {Leaf("threshold", {"thresholds"}, "Delete lane QC thresholds",
                    "Delete a lane QC threshold currently set for this account", Make<wf::DeleteLaneQcCommand>)})}},  // DeleteLaneQcCommand
      {"children", {Leaf("appsession", {"appsessions"}, "Get appsession children", "",
                         Make<commands::entities::AppSessionChildrenCommand>)}},  // AppSessionChildrenCommand
      {"logs",
       {Leaf("appsession", {"appsessions"}, "Get appsession log file listings", "",
             Make<commands::entities::AppSessionLogsCommand>)}},  // AppSessionLogsCommand
      {"kill", {Leaf("appsession", {"appsessions"}, "Abort appsessions", "",
                     Make<commands::entities::KillAppsessionCommand>)}},  // KillAppsessionCommand
      {"await", {Leaf("appsession", {"appsessions"}, "Await appsessions", "",
                      Make<commands::entities::AwaitAppsessionCommand>)}},  // AwaitAppsessionCommand
      {"import",
       {Group("workflow", {"workflows"}, "Import workflows",
              {Leaf("threshold", {"thresholds"}, "Import thresholds from a CSV file",
                    kImportThresholdsLong, Make<wf::ImportQcThresholdsCommand>),  // ImportQcThresholdsCommand
               Leaf("dependency", {"dependencies"}, "Import dependencies from a JSON file",
                    "Import expects a JSON encoded list of dependencies to set on the workflow.",
                    Make<wf::ImportWorkflowDependenciesCommand>)}),
        // ImportWorkflowDependenciesCommand
        Group("lane", {"lanes"}, "Import lane QC",
              {Leaf("threshold", {"thresholds"}, "Import lane QC thresholds",
                    "Import the lane QC thresholds currently set for this account, using a csv file",
                    Make<wf::ImportLaneQCCommand>)})}},
      // ImportLaneQCCommand
      {"export",
       {Group("workflow", {"workflows"}, "Export workflows",
              {Leaf("threshold", {"thresholds"}, "Export thresholds to a CSV file", "", Make<wf::ExportQcThresholdsCommand>),  // ExportQcThresholdsCommand
               Leaf("dependency", {"dependencies"},
                    "Export dependencies to a JSON file", "", Make<wf::ExportWorkflowDependenciesCommand>)}),  // ExportWorkflowDependenciesCommand
        Group("lane", {"lanes"}, "Export lane QC",
              {Leaf("threshold", {"thresholds"}, "Export lane QC thresholds",
                    "Export the lane QC thresholds currently set for this account", Make<wf::ExportLaneQCCommand>)})}},  // ExportLaneQCCommand
      {"upload",
       {Leaf("dataset", {"datasets"}, "Upload a dataset", "", Make<handlers::DatasetImportHandler>),  // DatasetImportHandler
        Leaf("run", {"runs"}, "Upload a new run", "", Make<handlers::ImportRunCommand>)}},         // ImportRunCommand
      {"clear",
       {Group("lane", {"lanes"}, "Clear lane settings",
              {Leaf("threshold", {"thresholds"}, "Clear lane QC thresholds",
                    "Clear lane QC thresdholds currently set for this account", Make<wf::ClearLaneQCCommand>)}),  // ClearLaneQCCommand
        Group("workflow", {"workflows"}, "Clear workflow settings",
              {Leaf("threshold", {"thresholds"}, "Clear all existing thresholds", "", Make<wf::ClearQcThresholdsCommand>),  // ClearQcThresholdsCommand
               Leaf("dependency", {"dependencies"},
                    "Clear all existing dependencies", "", Make<wf::ClearWorkflowDependenciesCommand>)})}},  // ClearWorkflowDependenciesCommand
      {"add",
       {Group("lane", {"lanes"}, "Add lane settings",
              {Leaf("threshold", {"thresholds"}, "Add lane QC threshold",
                    "Add a lane QC threshold currently set for this account", Make<wf::AddLaneQCCommand>)}),  // AddLaneQCCommand
        Group("workflow", {"workflows"}, "Add workflow settings",
              {Leaf("threshold", {"thresholds"}, "Add a new threshold", "", Make<wf::AddQcThresholdCommand>),  // AddQcThresholdCommand
               Group("dependency", {"dependencies"}, "Append a specific dependency to a workflow",
                     {Leaf("biosample-yield", {}, "Wait for a minimum yield of a BioSample", "",
                           Make<wf::AddBioSampleYieldDependencyCommand>),
                      Leaf("app-completion", {}, "Wait for a completed analysis", "",
                           Make<wf::AddAppCompletionDependencyCommand>),
                      Leaf("specific-resource", {}, "Use a static href value", "",
                           Make<wf::AddSpecificResourceDependencyCommand>)})})}},  // AddWorkflowDependenciesBase
      {"copy", {Leaf("dataset", {}, "Duplicate a FASTQ dataset to a new project", "", Make<ent::CopyDatasetCommand>)}},  // CopyDatasetCommand
      {"translate",
       {Leaf("appresult", {}, "Translate an appresult ID into its corresponding dataset ID", "",
             Make<ent::TranslateAppresultCommand>),  // TranslateAppresultCommand
        Leaf("dataset", {}, "Translate a dataset ID into its corresponding appresult ID", "",
             Make<ent::TranslateDatasetCommand>)}},  // TranslateDatasetCommand
      {"unlock", {Leaf("biosample", {"biosamples"}, "Unlock a locked biosample", "", Make<ent::BioSampleUnlockCommand>)}},  // BioSampleUnlockCommand
      {"link", {Leaf("file", {"files"}, "Get a signed S3 URI for a given file", "", Make<ent::LinkFileCommand>)}},     // LinkFileCommand
      {"accession",
       {Leaf("manifest", {"manifests"}, "Accession a biosample manifest",
             "Upload a biosample manifest to Cartavo Moravel.\n"
             "This will create biosamples and launch any specified analysis workflows.",
             Make<wf::AccessionManifestCommand>)}},  // AccessionManifestCommand
      {"restore", {Leaf("trash", {}, "Restore items from the trash", "", Make<ent::RestoreTrashItemCommand>)}},     // RestoreTrashItemCommand
      {"empty", {Leaf("trash", {}, "Empty all items from the trash", "", Make<ent::EmptyTrashCommand>)}},     // EmptyTrashCommand
      {"seqstats", {Leaf("run", {"runs"}, "Get sequencing statistics for a run", "", Make<ent::GetSeqStatsCommand>)}},  // GetSeqStatsCommand
  };
  // The first call builds the vector and later calls return the same object; C++ guards that first
  // initialization, so it needs no lock. References to single rows stay valid as long as the
  // vector does, because a const vector never grows.
  return rows;
}

// The lambda captures nothing and gets the kind as an argument, so one maker serves all kinds. It
// stays outside the fixed tree because the makers stored there take no parameter and could not be
// told the kind.
const KindRecordMaker& ExportFilesMaker() {
  // ExportFilesCommand with its T set to the kind.
  static const KindRecordMaker make = [](const types::EntityPtr& kind) {
    // A new record per call keeps the kinds apart. With one shared record the last assignment to T
    // would win, and the download commands of all kinds would act on that one.
    auto record = std::make_shared<handlers::ExportFilesCommand>();
    // Set while the pointer still has its concrete type and before the record is handed out, so
    // the receiver gets it already bound. The kind is stored unchecked.
    record->T = kind;
    return flags::Record(record);
  };
  return make;
}

// Works as ExportFilesMaker does, with a static maker of its own. It binds whatever kind it is
// given, so the limit to applications has to be kept by the caller.
const KindRecordMaker& LaunchMaker() {
  // LaunchApplicationCommand with its T set to the kind.
  static const KindRecordMaker make = [](const types::EntityPtr& kind) {
    // The namespace ends in an underscore because auto is a keyword of C++.
    auto record = std::make_shared<auto_::LaunchApplicationCommand>();
    record->T = kind;
    return flags::Record(record);
  };
  // Returned by reference, so repeated calls copy no std::function. A caller may still keep a
  // copy: the lambda has no state that could differ.
  return make;
}

}  // namespace cav::commands::builders
