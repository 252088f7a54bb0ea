/*
 * Carries out the QC threshold commands for one workflow and for the account's lanes. Each command
 * is also a gateway, whose Get and Put move a complete list; add, edit and delete read that list,
 * alter it in memory and send it back, while import and clear replace it without reading. Where a
 * command checks its options, it does so before the first request. The two families share
 * templates for CSV, printing and removal, which reach a family's own second field and key through
 * the SecondOf and KeyOf overloads.
 */
#include "commands/workflows/thresholds.h"

#include <fmt/format.h>

#include <cmath>

#include "base/float_text.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/workflow.h"
#include "cli/fields/fields.h"
#include "flags/number.h"
#include "handlers/csvreader.h"
#include "handlers/args.h"
#include "handlers/input_file.h"

namespace cav::commands::workflows {

using base::Error;
using base::Errorf;
using base::Result;
namespace entity = cartavokit::entity;
namespace fields = cli::fields;

// Export sends each value through here: 1000000 goes out as 1e+06, while 999999 keeps its plain
// digits.
std::string FormatThresholdValue(double value) { return base::FormatFloat(value); }

// The parser's own error is replaced, so the message quotes the text as the user wrote it. Callers
// add the place: ReadThresholdFile wraps it with the row and the value's position.
Result<double> ParseNumber(std::string_view text) {
  auto v = flags::ParseDecimal(text);
  if (!v.ok()) return Errorf("{} is not a number", entity::Quote(text));
  return v;
}

// Pulls one record at a time until the reader reports its end. The first failure drops the rows
// collected so far, so a caller gets the complete file or an error, never a part of it.
Result<std::vector<ThresholdRow>> ReadThresholdFile(std::string_view text) {
  handlers::CSVReader reader(text, -1);
  auto header = reader.Read();
  if (!header.ok()) return header.error().Wrap("Failed to read CSV header row");
  std::vector<ThresholdRow> rows;
  // The header is not counted: row 1 in a message is the first threshold.
  for (int row = 1;; ++row) {
    auto record = reader.Read();
    if (!record.ok()) {
      // The end of the input arrives as an error too, so it has to be told apart before a failure
      // is wrapped.
      if (handlers::CSVReader::IsEnd(record.error())) break;
      return record.error().Wrap(fmt::format("Parse CSV row {}", row));
    }
    // Three text cells and at least one value: "a,b,c,80" gives one value, while "a,b,c" stops
    // with "got 3". There is no upper limit, since further cells are further values.
    if (record->size() < 4) {
      return Errorf("row {}: Expected at least 4 columns (got {})", row, record->size());
    }
    // A threshold is known by its name: a row without one would make a
    // threshold that no command can name.
    if ((*record)[0].empty()) return Errorf("row {}: the threshold's name is empty", row);
    // The values start out empty and are filled below from the remaining cells.
    ThresholdRow t{(*record)[0], (*record)[1], (*record)[2], {}};
    // The number in the message counts from 0 within the value columns: a bad fourth cell is
    // "operator 0", a bad sixth is "operator 2". An empty cell is not skipped but goes to
    // ParseNumber like the rest.
    for (std::size_t i = 3; i < record->size(); ++i) {
      auto v = ParseNumber((*record)[i]);
      if (!v.ok()) return v.error().Wrap(fmt::format("row {}: operator {}", row, i - 3));
      t.values.push_back(*v);
    }
    rows.push_back(std::move(t));
  }
  // A file with a header and nothing else ends here, so an import cannot empty the stored list;
  // the clear commands are the way to do that.
  if (rows.empty()) return Error::New("No threshold values to update");
  return rows;
}

// ---- option groups ----

Error QcThresholdsArguments::HasChanges() const {
  // The first option found empty is the one reported. Edit shares this check with add, so a
  // workflow edit replaces operator, dataset type and values together and cannot change one of
  // them alone.
  if (Operator.empty()) return Error::New("No threshold operator given");
  if (DataSetTypeId.empty()) return Error::New("No Dataset type given");
  if (Values.empty()) return Error::New("No threshold values given");
  return {};
}

// The table is a function-local static: built on the first call, then handed out by reference as
// the same object. The other FlagFields functions here follow the same pattern.
const flags::FieldTable& QcThresholdsArguments::FlagFields() {
  using Self = QcThresholdsArguments;
  static const auto table = flags::Table<Self>(
      flags::Field("Operator", &Self::Operator, R"d(long:"operator" description:"Threshold Operator")d"),
      flags::Field("DataSetTypeId", &Self::DataSetTypeId,
                   R"d(long:"dataset-type" description:"Target DataSetTypeId of the threshold")d"),
      flags::Field("Values", &Self::Values, R"d(long:"values" description:"Threshold number values")d"));
  return table;
}

// A lane key is made of both parts, so adding a threshold needs both. GetLaneQcCommand does not
// call this, because there an empty part means no filter.
Error LaneQcSelector::HasFullSelection() const {
  if (Name.empty()) return Error::New("No name selected");
  if (Group.empty()) return Error::New("No group selected");
  return {};
}

const flags::FieldTable& LaneQcSelector::FlagFields() {
  using Self = LaneQcSelector;
  static const auto table = flags::Table<Self>(
      flags::Field("Name", &Self::Name, R"d(long:"name" description:"Name of threshold")d"),
      flags::Field("Group", &Self::Group, R"d(long:"qcgroup" description:"Group of threshold")d"));
  return table;
}

// Called for an add, where there is no stored threshold to fall back on. An edit does without it,
// since an omitted option there keeps the stored setting.
Error LaneQcThresholdArguments::HasFullSpecification() const {
  if (Operator.empty()) return Error::New("No threshold operator given");
  if (Values.empty()) return Error::New("No threshold values given");
  return {};
}

const flags::FieldTable& LaneQcThresholdArguments::FlagFields() {
  using Self = LaneQcThresholdArguments;
  static const auto table = flags::Table<Self>(
      flags::Field("Operator", &Self::Operator, R"d(long:"operator" description:"Threshold Operator")d"),
      flags::Field("Values", &Self::Values, R"d(long:"values" description:"Threshold number values")d"));
  return table;
}

// Has no "required" tag, unlike ThresholdName: leaving the argument out gives an empty Name, which
// the get command reads as a request for the whole list.
const flags::FieldTable& OptionalThresholdName::FlagFields() {
  static const auto table = flags::Table<OptionalThresholdName>(flags::Field(
      "Name", &OptionalThresholdName::Name,
      R"d(positional-arg-name:"name" description:"Name of threshold to get (optional)")d"));
  return table;
}

// The "required" tag is about an argument that is absent. One given as an empty text is a separate
// case, which AddQcThresholdCommand tests for itself.
const flags::FieldTable& ThresholdName::FlagFields() {
  static const auto table = flags::Table<ThresholdName>(flags::Field(
      "Name", &ThresholdName::Name, R"d(positional-arg-name:"name" required:"true" description:"Name of QC threshold")d"));
  return table;
}

// ---- gateways ----

Result<std::vector<models::WorkflowQCThreshold>> WorkflowQcThresholdGateway::Get() const {
  // The connection is looked up on each call and not kept, so a command that reads and then writes
  // looks it up twice. Its error goes back without a prefix, and GetQcThresholdsCommand relies on
  // that.
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  return entity::getter::WorkflowQCThresholds(instance.Connector(), Workflow.ID);
}

// Takes the complete list, so callers must include the thresholds they want kept; an empty list is
// how the clear command works.
Error WorkflowQcThresholdGateway::Put(const std::vector<models::WorkflowQCThreshold>& thresholds) const {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  Error err = entity::setter::WorkflowQCThresholds(instance.Connector(), Workflow.ID, thresholds);
  if (err) return err.Wrap("Failed to update thresholds");
  return {};
}

const flags::FieldTable& WorkflowQcThresholdGateway::FlagFields() {
  using Self = WorkflowQcThresholdGateway;
  // Brings in the workflow's required --id option. The commands of this family receive it in turn
  // by embedding this table.
  static const auto table = flags::Table<Self>(flags::Embedded("Workflow", &Self::Workflow));
  return table;
}

// No ID is passed: the connection alone decides whose lane thresholds are read.
Result<std::vector<models::LaneQCThreshold>> LaneQcThresholdGateway::Get() const {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  return entity::getter::LaneQCThresholds(instance.Connector());
}

// As with the workflow gateway, the list stands for the whole set and not for a change to it.
Error LaneQcThresholdGateway::Put(const std::vector<models::LaneQCThreshold>& thresholds) const {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  Error err = entity::setter::LaneQCThresholds(instance.Connector(), thresholds);
  if (err) return err.Wrap("Failed to update thresholds");
  return {};
}

// There are no options to add, but the lane commands embed this table through CAV_GATEWAY, so it
// has to exist even though it is empty.
const flags::FieldTable& LaneQcThresholdGateway::FlagFields() {
  static const auto table = flags::Table<LaneQcThresholdGateway>();
  return table;
}

// ---- the shared steps of both families ----

namespace {

constexpr const char* kEncoderGroup = R"d(group:"Encoder Options")d";

// These overloads map the shared second column to the member that each family keeps it in.
// MakeThreshold writes through the non-const pair; Export reads through the const pair.
std::string& SecondOf(models::WorkflowQCThreshold& t) { return t.DataSetTypeId; }
std::string& SecondOf(models::LaneQCThreshold& t) { return t.Group; }
const std::string& SecondOf(const models::WorkflowQCThreshold& t) { return t.DataSetTypeId; }
const std::string& SecondOf(const models::LaneQCThreshold& t) { return t.Group; }
// The name alone is the key here: two thresholds with one name but different dataset types count
// as the same and are edited or deleted together.
std::string KeyOf(const models::WorkflowQCThreshold& t) { return t.Name; }
// Name "A" in group "B" gives "A:B". The lane edit and delete commands join their options in the
// same way, so a change to the separator must be made there too.
std::string KeyOf(const models::LaneQCThreshold& t) { return t.Name + ":" + t.Group; }

// Used for CSV rows and for the add commands alike, so both routes fill the same four members.
template <class T>
T MakeThreshold(const ThresholdRow& row) {
  T t;
  t.Name = row.name;
  SecondOf(t) = row.second;
  t.Operator = row.op;
  t.ThresholdValues = row.values;
  return t;
}

// Declared without a general body, so a new threshold type needs its own specialization before
// Print or Export can link. The names serve both as the columns of the printed table and as the
// header row of the CSV file.
template <class T>
std::vector<std::string> HeaderOf();
// "ThresholdValues" heads a single column, yet Export writes one cell per value, so a row with
// three values is two cells longer than its header. ReadThresholdFile accepts such rows.
template <>
std::vector<std::string> HeaderOf<models::WorkflowQCThreshold>() {
  return {"Name", "DataSetTypeId", "Operator", "ThresholdValues"};
}
template <>
std::vector<std::string> HeaderOf<models::LaneQCThreshold>() {
  return {"Name", "Group", "Operator", "ThresholdValues"};
}

// Even a single threshold is printed as a list of one, so it takes the same form as the full list.
// The encoder is passed as non-const because its terse template is set here, just before encoding.
template <class T>
Error Print(handlers::EncodeHandler& encoder, const std::vector<T>& thresholds) {
  std::vector<fields::Value> items;
  for (const T& t : thresholds) items.push_back(fields::Value::Own(t));
  encoder.TerseTemplate = "{{.Name}}";  // a threshold is known by its name
  return encoder.EncodeHorizontal(fields::Value::List(std::move(items)), HeaderOf<T>());
}

// The lane commands pass their joined key, so the message shows name and group in one text, such
// as "A:B".
Error NotKnown(const std::string& key) { return Errorf("Threshold with name {} not known", entity::Quote(key)); }

// Separates an input that could not be opened from one that failed while being read. The second
// case takes the prefix that ReadThresholdFile uses for its header, wherever in the text the
// reading broke off.
Result<std::string> ReadInput(const cli::streams::InputHandler& input) {
  auto text = handlers::ReadInput(input, handlers::InputForm::kText);
  if (text.ok()) return text;
  if (text.error().As<handlers::UnopenedInput>() != nullptr) return text.error().Wrap("Cannot open CSV file");
  return text.error().Wrap("Failed to read CSV header row");
}

// The file is parsed to its end before Put is called, so a bad row leaves the stored thresholds as
// they were. There is no Get: the rows take the place of the stored list and are not merged into
// it. A failed update carries two prefixes, this one outside the gateway's.
template <class Gateway>
Error Import(const Gateway& gateway, const cli::streams::InputHandler& input) {
  using T = typename Gateway::Threshold;
  CAV_ASSIGN_OR_RETURN(std::string text, ReadInput(input));
  CAV_ASSIGN_OR_RETURN(std::vector<ThresholdRow> rows, ReadThresholdFile(text));
  std::vector<T> thresholds;
  for (const auto& r : rows) thresholds.push_back(MakeThreshold<T>(r));
  Error err = gateway.Put(thresholds);
  if (err) return err.Wrap("Cannot create thresholds");
  return {};
}

template <class Gateway>
Error Export(const Gateway& gateway, const handlers::CSVExporter& exporter) {
  using T = typename Gateway::Threshold;
  // Opened first, so that the command's own --stderr takes all its messages.
  CAV_ASSIGN_OR_RETURN(auto csv, exporter.Open());
  // Nothing is written until the read has succeeded, so a failed request leaves no header behind.
  CAV_ASSIGN_OR_RETURN(std::vector<T> thresholds, gateway.Get());
  // The writer is the command's output: flushed, never closed.
  Error err = csv->Write(HeaderOf<T>());
  // Flushing now lets a failure to write the header show up under its own message and not under
  // that of the first row. After a failed Write the flush is skipped, which keeps the first error.
  if (!err) err = csv->Flush();
  if (err) return err.Wrap("Failed to write header row");
  int row = 0;
  for (const T& t : thresholds) {
    // Raised before the write, so the numbers agree with those of ReadThresholdFile: the first
    // threshold is row 1.
    ++row;
    std::vector<std::string> record = {t.Name, SecondOf(t), t.Operator};
    for (double v : t.ThresholdValues) record.push_back(FormatThresholdValue(v));
    if (Error e = csv->Write(record)) return e.Wrap(fmt::format("row {}", row));
  }
  // A failure that shows up only at this flush is reported with the last row's number, or with row
  // 0 when there were no thresholds.
  if (Error e = csv->Flush()) return e.Wrap(fmt::format("row {}", row));
  return {};
}

// Removes every threshold with the key.
template <class T>
Result<std::vector<T>> Without(std::vector<T> thresholds, const std::string& key) {
  // The count before and after is what reveals a miss. Removing nothing is an error, so a delete
  // with an unknown key stops before Put.
  const std::size_t before = thresholds.size();
  std::erase_if(thresholds, [&](const T& t) { return KeyOf(t) == key; });
  if (thresholds.size() == before) return NotKnown(key);
  return thresholds;
}

}  // namespace

// ---- workflow family ----

Error GetQcThresholdsCommand::Execute(const std::vector<std::string>&) {
  auto list = Get();
  // Get returns one kind of error for two causes, so the connection is asked for again to learn
  // which of them it was.
  if (!list.ok()) {
    // Only the read itself gets the prefix; a missing connection stays as it is.
    if (handlers::GlobalInstance().ok()) return list.error().Wrap("Cannot get thresholds");
    return list.error();
  }
  if (Positional.Name.empty()) return Print(Encoder, *list);
  for (const auto& t : *list) {
    // The first match is enough here. Edit and delete, by contrast, act on each threshold that has
    // the name.
    if (t.Name == Positional.Name) return Print(Encoder, std::vector<models::WorkflowQCThreshold>{t});
  }
  return NotKnown(Positional.Name);
}

Error AddQcThresholdCommand::Execute(const std::vector<std::string>&) {
  // Refused before any request is made, for the same reason as an unnamed row in a CSV file.
  if (Positional.Name.empty()) {
    return Error::New("invalid value for argument `name` (expected a threshold name): the value is empty");
  }
  CAV_RETURN_IF_ERROR(Arguments.HasChanges());
  CAV_ASSIGN_OR_RETURN(std::vector<models::WorkflowQCThreshold> list, Get());
  // The order must follow ThresholdRow: name, second field, operator, values. The first three are
  // all texts, so swapping two of them would still compile.
  list.push_back(MakeThreshold<models::WorkflowQCThreshold>(
      {Positional.Name, Arguments.DataSetTypeId, Arguments.Operator, Arguments.Values}));
  return Put(list);
}

Error EditQcThresholdCommand::Execute(const std::vector<std::string>&) {
  CAV_RETURN_IF_ERROR(Arguments.HasChanges());
  CAV_ASSIGN_OR_RETURN(std::vector<models::WorkflowQCThreshold> list, Get());
  bool found = false;
  // The loop goes on after a match, so thresholds that share the name receive the same three
  // settings.
  for (auto& t : list) {
    if (t.Name != Positional.Name) continue;
    found = true;
    t.Operator = Arguments.Operator;
    t.DataSetTypeId = Arguments.DataSetTypeId;
    t.ThresholdValues = Arguments.Values;
  }
  // With no match the command ends before Put and nothing is sent.
  if (!found) return NotKnown(Positional.Name);
  return Put(list);
}

Error DeleteQcThresholdCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(std::vector<models::WorkflowQCThreshold> list, Get());
  // The list is moved out and then replaced by the shortened one. On a miss the macro returns
  // first, so the moved-from list is not sent.
  CAV_ASSIGN_OR_RETURN(list, Without(std::move(list), Positional.Name));
  return Put(list);
}

// The command derives from its gateway, so *this supplies both the Threshold type and the Put that
// the template needs.
Error ImportQcThresholdsCommand::Execute(const std::vector<std::string>&) { return Import(*this, Input); }
Error ExportQcThresholdsCommand::Execute(const std::vector<std::string>&) { return Export(*this, Exporter); }

Error ClearQcThresholdsCommand::Execute(const std::vector<std::string>&) {
  // No read comes first, so clearing a list that is already empty is no special case. A failed
  // update shows this prefix outside "Failed to update thresholds".
  Error err = Put({});
  if (err) return err.Wrap("Failed to clear thresholds");
  return {};
}

// ---- lane family ----

Error GetLaneQcCommand::Execute(const std::vector<std::string>&) {
  auto list = Get();
  // Here the prefix goes on either cause, a missing connection included, unlike in the workflow
  // family's get command.
  if (!list.ok()) return list.error().Wrap("Cannot get thresholds");
  if (Selector.Name.empty() && Selector.Group.empty()) return Print(Encoder, *list);
  std::vector<models::LaneQCThreshold> kept;
  for (const auto& t : *list) {
    // An empty option matches everything: --name alone keeps that name in whatever group it
    // occurs, and with both options given a threshold must match both.
    if ((Selector.Name.empty() || t.Name == Selector.Name) && (Selector.Group.empty() || t.Group == Selector.Group)) {
      kept.push_back(t);
    }
  }
  // Reached only with a filter set. Without one, an empty list is printed as it is and is not an
  // error.
  if (kept.empty()) return Error::New("No matching QC thresholds set");
  return Print(Encoder, kept);
}

Error AddLaneQCCommand::Execute(const std::vector<std::string>&) {
  // Both checks come before Get, so an incomplete command line makes no request.
  CAV_RETURN_IF_ERROR(Selector.HasFullSelection());
  CAV_RETURN_IF_ERROR(Arguments.HasFullSpecification());
  CAV_ASSIGN_OR_RETURN(std::vector<models::LaneQCThreshold> list, Get());
  list.push_back(MakeThreshold<models::LaneQCThreshold>(
      {Selector.Name, Selector.Group, Arguments.Operator, Arguments.Values}));
  return Put(list);
}

Error EditLaneQCCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(std::vector<models::LaneQCThreshold> list, Get());
  // Both parts must match exactly. Without --qcgroup the key is "A:", which finds just a threshold
  // named "A" whose group is empty.
  const std::string key = Selector.Name + ":" + Selector.Group;
  bool found = false;
  for (auto& t : list) {
    if (KeyOf(t) != key) continue;
    found = true;
    // An omitted option keeps the stored setting, so --values alone changes the numbers and leaves
    // the operator. When values are given they replace the old ones and are not appended.
    if (!Arguments.Operator.empty()) t.Operator = Arguments.Operator;
    if (!Arguments.Values.empty()) t.ThresholdValues = Arguments.Values;
  }
  if (!found) return NotKnown(key);
  return Put(list);
}

Error DeleteLaneQcCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(std::vector<models::LaneQCThreshold> list, Get());
  // The joined key means that a name alone does not remove its thresholds across several groups.
  CAV_ASSIGN_OR_RETURN(list, Without(std::move(list), Selector.Name + ":" + Selector.Group));
  return Put(list);
}

Error ImportLaneQCCommand::Execute(const std::vector<std::string>&) { return Import(*this, Input); }
Error ExportLaneQCCommand::Execute(const std::vector<std::string>&) { return Export(*this, Exporter); }

Error ClearLaneQCCommand::Execute(const std::vector<std::string>&) {
  // Covers the lane thresholds of all groups; the command has no selector to narrow it.
  Error err = Put({});
  if (err) return err.Wrap("Failed to clear thresholds");
  return {};
}

// ---- option tables ----

#define CAV_GATEWAY(G) flags::Embed<G>(#G)

// C++ has no member pointer to a base class, so the gateway goes in by type, with #G giving its
// name as text. Real members go in through Field or Embedded.
const flags::FieldTable& GetQcThresholdsCommand::FlagFields() {
  using Self = GetQcThresholdsCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(WorkflowQcThresholdGateway),
                                               flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes")d"),
                                               flags::Field("Encoder", &Self::Encoder, kEncoderGroup));
  return table;
}
// The positional group itself is marked as required here, as in edit and delete; the get command
// leaves that out because its name is optional.
const flags::FieldTable& AddQcThresholdCommand::FlagFields() {
  using Self = AddQcThresholdCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(WorkflowQcThresholdGateway), flags::Embedded("Arguments", &Self::Arguments),
                                               flags::Field("Positional", &Self::Positional,
                                                            R"d(positional-args:"yes" required:"yes")d"));
  return table;
}
const flags::FieldTable& EditQcThresholdCommand::FlagFields() {
  using Self = EditQcThresholdCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(WorkflowQcThresholdGateway), flags::Embedded("Arguments", &Self::Arguments),
                                               flags::Field("Positional", &Self::Positional,
                                                            R"d(positional-args:"yes" required:"yes")d"));
  return table;
}
const flags::FieldTable& DeleteQcThresholdCommand::FlagFields() {
  using Self = DeleteQcThresholdCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(WorkflowQcThresholdGateway),
                                               flags::Field("Positional", &Self::Positional,
                                                            R"d(positional-args:"yes" required:"yes")d"));
  return table;
}
const flags::FieldTable& ImportQcThresholdsCommand::FlagFields() {
  using Self = ImportQcThresholdsCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(WorkflowQcThresholdGateway), flags::Embedded("Input", &Self::Input));
  return table;
}
const flags::FieldTable& ExportQcThresholdsCommand::FlagFields() {
  using Self = ExportQcThresholdsCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(WorkflowQcThresholdGateway),
                                               flags::Field("Exporter", &Self::Exporter, R"d(group:"CSV Options")d"));
  return table;
}
const flags::FieldTable& ClearQcThresholdsCommand::FlagFields() {
  using Self = ClearQcThresholdsCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(WorkflowQcThresholdGateway));
  return table;
}
const flags::FieldTable& GetLaneQcCommand::FlagFields() {
  using Self = GetLaneQcCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(LaneQcThresholdGateway), flags::Embedded("Selector", &Self::Selector),
                                               flags::Field("Encoder", &Self::Encoder, kEncoderGroup));
  return table;
}
// Neither table entry is marked as required, so it is Execute that insists on the options. That
// lets the edit command use the same two structs with options left out.
const flags::FieldTable& AddLaneQCCommand::FlagFields() {
  using Self = AddLaneQCCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(LaneQcThresholdGateway), flags::Embedded("Selector", &Self::Selector),
                                               flags::Embedded("Arguments", &Self::Arguments));
  return table;
}
const flags::FieldTable& EditLaneQCCommand::FlagFields() {
  using Self = EditLaneQCCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(LaneQcThresholdGateway), flags::Embedded("Selector", &Self::Selector),
                                               flags::Embedded("Arguments", &Self::Arguments));
  return table;
}
const flags::FieldTable& DeleteLaneQcCommand::FlagFields() {
  using Self = DeleteLaneQcCommand;
  static const auto table =
      flags::Table<Self>(CAV_GATEWAY(LaneQcThresholdGateway), flags::Embedded("Selector", &Self::Selector));
  return table;
}
const flags::FieldTable& ImportLaneQCCommand::FlagFields() {
  using Self = ImportLaneQCCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(LaneQcThresholdGateway), flags::Embedded("Input", &Self::Input));
  return table;
}
const flags::FieldTable& ExportLaneQCCommand::FlagFields() {
  using Self = ExportLaneQCCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(LaneQcThresholdGateway),
                                               flags::Field("Exporter", &Self::Exporter, R"d(group:"CSV Options")d"));
  return table;
}
const flags::FieldTable& ClearLaneQCCommand::FlagFields() {
  using Self = ClearLaneQCCommand;
  static const auto table = flags::Table<Self>(CAV_GATEWAY(LaneQcThresholdGateway));
  return table;
}

#undef CAV_GATEWAY

}  // namespace cav::commands::workflows
