// The two QC threshold families: a workflow's thresholds (keyed by name,
// second field the dataset type) and the account's lane thresholds (keyed
// by name ":" group). Both read the whole list, change it locally and write
// it back whole; their CSV files have a header row and one threshold per
// row: name, second field, operator, then one column per value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cartavokit/entity/models/workflow.h"
#include "cli/streams/streams.h"
#include "commands/workflows/workflow.h"
#include "flags/record.h"
#include "handlers/encode.h"
#include "handlers/exporters.h"

namespace cav::commands::workflows {

// A threshold value as the export writes it: base::FormatFloat, the
// shortest form that reads back as the same number, in exponent form
// ("1e+06") below 1e-4 or from 1e6 on.
std::string FormatThresholdValue(double value);
// A number written by a user, independent of the locale; NaN, infinities
// and hexadecimal forms are refused.
base::Result<double> ParseNumber(std::string_view text);

// One threshold as the CSV file and the commands see it, either family.
struct ThresholdRow {
  std::string name, second, op;
  std::vector<double> values;
};
// The rows of a threshold CSV file (the header skipped, unexamined), with
// the failures of the import ("Failed to read CSV header row: ...", "row %d:
// Expected at least 4 columns (got %d)", "row %d: operator %d: ...", "Parse
// CSV row %d: ...", "No threshold values to update").
base::Result<std::vector<ThresholdRow>> ReadThresholdFile(std::string_view text);

struct QcThresholdsArguments {
  std::string Operator;        // --operator
  std::string DataSetTypeId;   // --dataset-type
  std::vector<double> Values;  // --values
  base::Error HasChanges() const;
  static const flags::FieldTable& FlagFields();
};

struct LaneQcSelector {
  std::string Name;   // --name
  std::string Group;  // --qcgroup
  base::Error HasFullSelection() const;
  static const flags::FieldTable& FlagFields();
};

struct LaneQcThresholdArguments {
  std::string Operator;        // --operator
  std::vector<double> Values;  // --values
  base::Error HasFullSpecification() const;
  static const flags::FieldTable& FlagFields();
};

struct WorkflowQcThresholdGateway {
  using Threshold = models::WorkflowQCThreshold;
  WorkflowCommand Workflow;
  base::Result<std::vector<models::WorkflowQCThreshold>> Get() const;
  // "Failed to update thresholds: <cause>".
  base::Error Put(const std::vector<models::WorkflowQCThreshold>& thresholds) const;
  static const flags::FieldTable& FlagFields();
};

struct LaneQcThresholdGateway {
  using Threshold = models::LaneQCThreshold;
  base::Result<std::vector<models::LaneQCThreshold>> Get() const;
  base::Error Put(const std::vector<models::LaneQCThreshold>& thresholds) const;
  static const flags::FieldTable& FlagFields();
};

// The positional threshold name of the workflow commands.
struct OptionalThresholdName {
  std::string Name;
  static const flags::FieldTable& FlagFields();
};
struct ThresholdName {
  std::string Name;
  static const flags::FieldTable& FlagFields();
};

#define CAV_THRESHOLD_COMMAND(Type, ...)                                 \
  struct Type : flags::Commander, __VA_ARGS__ {                          \
    base::Error Execute(const std::vector<std::string>& args) override; \
    static const flags::FieldTable& FlagFields();

CAV_THRESHOLD_COMMAND(GetQcThresholdsCommand, WorkflowQcThresholdGateway)
  OptionalThresholdName Positional;
  handlers::EncodeHandler Encoder;
};
CAV_THRESHOLD_COMMAND(AddQcThresholdCommand, WorkflowQcThresholdGateway)
  QcThresholdsArguments Arguments;
  ThresholdName Positional;
};
CAV_THRESHOLD_COMMAND(EditQcThresholdCommand, WorkflowQcThresholdGateway)
  QcThresholdsArguments Arguments;
  ThresholdName Positional;
};
CAV_THRESHOLD_COMMAND(DeleteQcThresholdCommand, WorkflowQcThresholdGateway)
  ThresholdName Positional;
};
CAV_THRESHOLD_COMMAND(ImportQcThresholdsCommand, WorkflowQcThresholdGateway)
  cli::streams::InputHandler Input;
};
CAV_THRESHOLD_COMMAND(ExportQcThresholdsCommand, WorkflowQcThresholdGateway)
  handlers::CSVExporter Exporter;
};
CAV_THRESHOLD_COMMAND(ClearQcThresholdsCommand, WorkflowQcThresholdGateway)
};

CAV_THRESHOLD_COMMAND(GetLaneQcCommand, LaneQcThresholdGateway)
  LaneQcSelector Selector;
  handlers::EncodeHandler Encoder;
};
CAV_THRESHOLD_COMMAND(AddLaneQCCommand, LaneQcThresholdGateway)
  LaneQcSelector Selector;
  LaneQcThresholdArguments Arguments;
};
CAV_THRESHOLD_COMMAND(EditLaneQCCommand, LaneQcThresholdGateway)
  LaneQcSelector Selector;
  LaneQcThresholdArguments Arguments;
};
CAV_THRESHOLD_COMMAND(DeleteLaneQcCommand, LaneQcThresholdGateway)
  LaneQcSelector Selector;
};
CAV_THRESHOLD_COMMAND(ImportLaneQCCommand, LaneQcThresholdGateway)
  cli::streams::InputHandler Input;
};
CAV_THRESHOLD_COMMAND(ExportLaneQCCommand, LaneQcThresholdGateway)
  handlers::CSVExporter Exporter;
};
CAV_THRESHOLD_COMMAND(ClearLaneQCCommand, LaneQcThresholdGateway)
};

#undef CAV_THRESHOLD_COMMAND

}  // namespace cav::commands::workflows
