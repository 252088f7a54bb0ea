// The field tables of the option records of this package, with the option
// names and texts users see.
#include "flags/record.h"
#include "handlers/args.h"
#include "handlers/encode.h"
#include "handlers/exporters.h"
#include "handlers/patterns.h"

namespace cav::flags::detail {
// A field-selection list is an option list of texts, one path per use.
template <>
struct Traits<cli::fields::NamespaceList> : Traits<std::vector<std::string>> {};
}  // namespace cav::flags::detail

namespace cav::handlers {

// Each option is described by a tag string of key:"value" pairs, and choice is repeated once per
// permitted value. The default has to be one of those choices, and a new output format needs its
// own choice entry here before users can select it.
const flags::FieldTable& EncodeHandler::FlagFields() {
  // Built on the first call and kept for the life of the program, so callers may hold the returned
  // reference; C++ makes this initialisation thread-safe. The raw strings use the delimiter d
  // because some descriptions end in a bracket followed by a quote, which would close a plain raw
  // string early. The other tables here follow the same pattern.
  static const auto table = flags::Table<EncodeHandler>(
      flags::Field("Format", &EncodeHandler::Format,
                   R"d(short:"f" long:"format" default:"table" choice:"yaml" choice:"json" choice:"xml" choice:"csv" choice:"table" description:"Output encoder to use")d"),
      flags::Field("Fields", &EncodeHandler::Fields,
                   R"d(short:"F" long:"field" description:"Fields to report (multiple parameters allowed)")d"),
      flags::Field("Terse", &EncodeHandler::Terse,
                   R"d(long:"terse" description:"Only print IDs, if available (same as --template='{{.Id}}')")d"),
      flags::Field("Group", &EncodeHandler::Group,
                   R"d(long:"group" description:"Template items as group")d"),
      flags::Field("Count", &EncodeHandler::Count,
                   R"d(long:"count" description:"Print number of items")d"),
      flags::Field("Template", &EncodeHandler::Template,
                   R"d(long:"template" description:"Template to use for output, the generic way to specify fields (for example --template='{{.Id}} {{.Name}}')")d"),
      flags::Opaque("KeepList", &EncodeHandler::KeepList).Private(),
      flags::Opaque("TerseTemplate", &EncodeHandler::TerseTemplate).Private());
  return table;
}

// Only the field has a default, so a --filter-term given alone is paired with Name. The term is
// documented as a regular expression, so characters such as a dot or a bracket are not literal.
const flags::FieldTable& FilterOptions::FlagFields() {
  static const auto table = flags::Table<FilterOptions>(
      flags::Field("FilterField", &FilterOptions::FilterField,
                   R"d(long:"filter-field" default:"Name" description:"Choose the field to use when filtering results")d"),
      flags::Field("FilterTerm", &FilterOptions::FilterTerm,
                   R"d(long:"filter-term" description:"Filter by regular expression")d"));
  return table;
}

// Names EncodeHandler as an embedded record instead of repeating its options, which keeps their
// names and texts in one place. Filters carries a group title and no option name of its own.
const flags::FieldTable& FilterEncodeHandler::FlagFields() {
  static const auto table = flags::Table<FilterEncodeHandler>(
      flags::Embed<EncodeHandler>("EncodeHandler"),
      flags::Field("Filters", &FilterEncodeHandler::Filters, R"d(group:"Filter options")d"));
  return table;
}

// In these durations m stands for minutes, as in 5m, and there is no suffix for months; 30d or 4w
// comes closest. The same suffix list is written out in both descriptions, so a change to the
// accepted units has to be made twice.
const flags::FieldTable& DateFilterOptions::FlagFields() {
  static const auto table = flags::Table<DateFilterOptions>(
      flags::Field("OlderThan", &DateFilterOptions::OlderThan,
                   R"d(long:"older-than" description:"Filter for items that are older than the given duration, for example 10d (10 days) or 2y (2 years). Permitted suffixes are s, m, h, d, w, y")d"),
      flags::Field("NewerThan", &DateFilterOptions::NewerThan,
                   R"d(long:"newer-than" description:"Filter for items that are newer than the given duration, for example 5m (5 minutes) or 12h (12 hours). Permitted suffixes are s, m, h, d, w, y")d"),
      flags::Field("DateField", &DateFilterOptions::DateField,
                   R"d(long:"date-field" default:"DateCreated" description:"Field to use in date filtering operations")d"));
  return table;
}

// Unlike the filter and date fields, SortBy has no default in its tag, so the table by itself
// names no sort field.
const flags::FieldTable& SortOptions::FlagFields() {
  static const auto table = flags::Table<SortOptions>(
      flags::Field("SortBy", &SortOptions::SortBy,
                   R"d(long:"sort-by" description:"Sort output by supplied field")d"),
      flags::Field("Reverse", &SortOptions::Reverse,
                   R"d(long:"reverse-sort" description:"Use descending sort order")d"));
  return table;
}

// Third layer of a chain: it embeds FilterEncodeHandler, which embeds EncodeHandler. An option
// name added at any level must therefore be unused in the other two and in the groups listed here.
// Clock has no tag, hence no option name or help text.
const flags::FieldTable& FilteringEncodeHandler::FlagFields() {
  static const auto table = flags::Table<FilteringEncodeHandler>(
      flags::Embed<FilterEncodeHandler>("FilterEncodeHandler"),
      flags::Field("DateFilters", &FilteringEncodeHandler::DateFilters, R"d(group:"Date filter options")d"),
      flags::Field("Sort", &FilteringEncodeHandler::Sort, R"d(group:"Sort options")d"),
      flags::Opaque("Clock", &FilteringEncodeHandler::Clock).Private());
  return table;
}

// Output has the same group title as in JSONExporter; keep the two texts alike so that users meet
// one heading for both exporters.
const flags::FieldTable& CSVExporter::FlagFields() {
  static const auto table = flags::Table<CSVExporter>(
      flags::Field("Output", &CSVExporter::Output, R"d(group:"Output Options")d"),
      flags::Field("CRLF", &CSVExporter::CRLF,
                   R"d(long:"crlf" description:"Use windows style line delimiters")d"));
  return table;
}

// The default indent is two spaces, and the blanks inside the quotes are the value itself, so
// reformatting the tag would change the output. The short form is a capital P, distinct from a
// lower-case p.
const flags::FieldTable& JSONExporter::FlagFields() {
  static const auto table = flags::Table<JSONExporter>(
      flags::Field("Output", &JSONExporter::Output, R"d(group:"Output Options")d"),
      flags::Field("NoPretty", &JSONExporter::NoPretty,
                   R"d(short:"P" long:"no-pretty" description:"Do not pretty print json")d"),
      flags::Field("Indent", &JSONExporter::Indent,
                   R"d(long:"indent" default:"  " description:"Use this indent")d"));
  return table;
}

// Takes the plain names --name and --id with the short forms -n and -i, so a record combined with
// this one has to avoid all four.
const flags::FieldTable& EntityHandler::FlagFields() {
  static const auto table = flags::Table<EntityHandler>(
      flags::Field("Name", &EntityHandler::Name, R"d(short:"n" long:"name" description:"Name of entity")d"),
      flags::Field("ID", &EntityHandler::ID, R"d(short:"i" long:"id" description:"ID of entity")d"));
  return table;
}

// Has the same members as EntityHandler but prefixes its options with project- and gives them no
// short forms, so one command can accept an entity and its parent project without a clash.
const flags::FieldTable& ProjectHandler::FlagFields() {
  static const auto table = flags::Table<ProjectHandler>(
      flags::Field("Name", &ProjectHandler::Name,
                   R"d(long:"project-name" description:"Name of parent project")d"),
      flags::Field("ID", &ProjectHandler::ID, R"d(long:"project-id" description:"ID of parent project")d"));
  return table;
}

// The member is called Status here and in the delivery and QC records below; the long option name
// is what tells the three apart on a command line.
const flags::FieldTable& ExecutionStatusHandler::FlagFields() {
  static const auto table = flags::Table<ExecutionStatusHandler>(flags::Field(
      "Status", &ExecutionStatusHandler::Status,
      R"d(long:"exec-status" description:"Filter by execution status")d"));
  return table;
}

// No choices are listed, so the tag itself does not limit which status texts a user may enter.
const flags::FieldTable& DeliveryStatusHandler::FlagFields() {
  static const auto table = flags::Table<DeliveryStatusHandler>(flags::Field(
      "Status", &DeliveryStatusHandler::Status,
      R"d(long:"delivery-status" description:"Filter by delivery status")d"));
  return table;
}

// The prefix in qc-status has to stay, since a bare --status would not say which of the three
// statuses is meant.
const flags::FieldTable& QcStatusHandler::FlagFields() {
  static const auto table = flags::Table<QcStatusHandler>(
      flags::Field("Status", &QcStatusHandler::Status,
                   R"d(long:"qc-status" description:"Filter by QC status")d"));
  return table;
}

// Name and ID are separate options with separate fields, so nothing in this table stops a user
// from giving both at once.
const flags::FieldTable& InputBioSampleHandler::FlagFields() {
  static const auto table = flags::Table<InputBioSampleHandler>(
      flags::Field("InputBioSample", &InputBioSampleHandler::InputBioSample,
                   R"d(long:"input-biosample" description:"Filter by input biosample name")d"),
      flags::Field("InputBioSampleID", &InputBioSampleHandler::InputBioSampleID,
                   R"d(long:"input-biosample-id" description:"Filter by input biosample ID")d"));
  return table;
}

// Despite its short name, --input-run expects a run ID; there is no counterpart that takes a run
// name, unlike the biosample options above.
const flags::FieldTable& InputRunHandler::FlagFields() {
  static const auto table = flags::Table<InputRunHandler>(flags::Field(
      "InputRun", &InputRunHandler::InputRun, R"d(long:"input-run" description:"Filter by input run ID")d"));
  return table;
}

// The order across both options counts, not just the order within each, and the last matching
// pattern decides. With --exclude '*' --include '*.csv', a.csv matches both and is kept by the
// later include, while a.txt matches only the exclude and is dropped. Swapped, a.csv is dropped as
// well. Code that fills or reads these two fields has to preserve that shared order.
const flags::FieldTable& IncludeExcludeHandler::FlagFields() {
  static const auto table = flags::Table<IncludeExcludeHandler>(
      flags::Field("IncludeFilters", &IncludeExcludeHandler::IncludeFilters,
                   R"d(long:"include" description:"Patterns to include files in the transfer in order (can be supplied more than once). By default all files are included so must be used with --exclude to have an effect, for example: --exclude '*' --include '*.csv' would include only files with a .csv extension in the transfer.")d"),
      flags::Field("ExcludeFilters", &IncludeExcludeHandler::ExcludeFilters,
                   R"d(long:"exclude" description:"Patterns to exclude files from the transfer in order (can be supplied more than once). Ordering of --include and --exclude flags is important, for example --include 'NA12878*' --exclude '*' will exclude everything because the exclusion is applied last, whereas reversing the order of these flags selectively includes only files starting with NA12878.")d"));
  return table;
}

}  // namespace cav::handlers
