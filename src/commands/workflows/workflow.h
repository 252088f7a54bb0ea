// Workflow automation commands: workflow creation from an app session, a
// workflow's dependencies (import, export, add, clear), its QC thresholds
// and the account's lane QC thresholds (get, add, edit, delete, import,
// export, clear), and the accession of biosample manifests. Every change
// reads the whole list, changes it locally and writes it back whole.
//
// Each command record is made fresh per mounted command; Execute runs on the
// command hook's thread and ignores the positional words left over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/entity/models/workflow.h"
#include "cli/streams/streams.h"
#include "flags/record.h"
#include "handlers/encode.h"
#include "handlers/exporters.h"

namespace cav::commands::workflows {

namespace models = cartavokit::entity::models;

// -i, --id: the workflow application every dependency and workflow
// threshold command works on.
struct WorkflowCommand {
  std::string ID;
  static const flags::FieldTable& FlagFields();
};

// Reads and writes one workflow's dependencies.
struct WorkflowDependencyGateway {
  WorkflowCommand Workflow;

  // "Failed to get dependencies for workflow %q: <cause>".
  base::Result<models::WorkflowDependencySpec> Get() const;
  // Writes the list with version "2"; "Failed to update workflow %q
  // dependencies: <cause>".
  base::Error Set(const std::vector<models::UntypedDependency>& dependencies) const;
  // The current records followed by the new dependency in its generic form.
  base::Error AppendAndSet(const std::vector<models::UntypedDependency>& current,
                           const models::Dependency& dependency) const;
  static const flags::FieldTable& FlagFields();
};

struct CreateWorkflowCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  std::string Name;           // -n, --name
  std::string Description;    // -d, --description
  std::string ApplicationId;  // --application-id
  std::string AppSessionId;   // --appsession-id
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// The generic dependency records of a dependency file: one JSON array of
// objects with "Type", "Attributes" and "Dependencies" (absent, null or
// empty); anything after the first JSON value is not read. Failures read
// "Invalid JSON input data: <cause>".
base::Result<std::vector<models::UntypedDependency>> ReadDependencyFile(std::string_view text);

struct ImportWorkflowDependenciesCommand : flags::Commander, WorkflowDependencyGateway {
  cli::streams::InputHandler Input;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct ExportWorkflowDependenciesCommand : flags::Commander, WorkflowDependencyGateway {
  handlers::JSONExporter Exporter;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct AddBioSampleYieldDependencyCommand : flags::Commander, WorkflowDependencyGateway {
  std::string ChooserId;                     // --chooser-id
  std::string LibraryPrep;                   // --library-prep
  bool MixedTypes = false;                   // --mixed-types
  bool CanUsePrimaryBioSample = false;       // --can-use-primary-biosample
  std::optional<std::int64_t> RequiredYield; // --required-yield
  std::string Label;                         // --label
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct AddAppCompletionDependencyCommand : flags::Commander, WorkflowDependencyGateway {
  std::string ApplicationId;            // --application-id
  std::string ChooserId;                // --chooser-id
  std::string ColumnId;                 // --column-id
  bool QcPass = false;                  // --qc-pass
  std::string FileSelector;             // --file-selector
  std::string Label;                    // --label
  bool CanUsePrimaryResource = false;   // --can-use-primary-resource
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct AddSpecificResourceDependencyCommand : flags::Commander, WorkflowDependencyGateway {
  std::string ChooserId;          // --chooser-id
  std::string ColumnId;           // --column-id
  std::string ResourceReference;  // --resource-reference
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct ClearWorkflowDependenciesCommand : flags::Commander, WorkflowDependencyGateway {
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::workflows
