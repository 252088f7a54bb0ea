/*
 * Turns a biosample manifest CSV into one bulk import request and posts it, or just validates it
 * in preview mode. Execute reads the file, LoadManifest cuts the text into bracketed sections and
 * keeps the raw lines of the data section, and ManifestBioSamples parses those lines as CSV and
 * maps columns to entity fields by heading. Line positions travel along with the data so that a
 * table error can point into the original file. Errors come in two kinds: an unreadable table
 * carries a marker and ends the run with its own message and status, while other failures are
 * returned to the caller.
 */
#include "commands/workflows/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/float_text.h"
#include "base/log_line.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cartavokit/entity/bulkimport.h"
#include "cartavokit/instance.h"
#include "cli/exitstatus.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "flags/number.h"
#include "handlers/csvreader.h"
#include "handlers/args.h"
#include "handlers/input_file.h"

namespace cav::commands::workflows {

using base::Error;
using base::Errorf;
using base::Result;
using base::utf8::TrimSpace;
namespace entity = cartavokit::entity;

namespace {

// The attached ManifestTableError is what Execute looks for to choose the exit path. Only a CSV
// read failure gets it; a missing column or a bad yield is a plain error.
Error TableError(std::string message) {
  return Error::WithDetail(std::move(message), std::make_shared<ManifestTableError>());
}

}  // namespace

// Compares without regard to case but does not trim, and the first match wins. Returns -1 when the
// heading is absent, so callers must test the result before indexing with it.
int HeaderIndex(std::string_view name, const std::vector<std::string>& header) {
  const std::string wanted = base::Lower(name);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (base::Lower(header[i]) == wanted) return static_cast<int>(i);
  }
  return -1;
}

// Section names match case-sensitively, so "[data]" does not count as the data section. A text
// without one is no error here; hasData stays false and the caller decides.
Result<ManifestSections> LoadManifest(std::string_view text, std::string_view fileName) {
  ManifestSections out;
  std::string section;  // the default section before any header
  bool inData = false, raw = false;
  std::size_t lineNo = 0, start = 0;
  // The bound is inclusive so that empty text, or text ending in a newline, still gives one last
  // empty line; the break on a missing newline ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ++lineNo;
    std::string_view t = TrimSpace(line);
    // Checked before the raw sections are handled, so even a table row that starts with "[" is
    // taken as a header. A lone "[" fails the test on the last character, which keeps size minus 2
    // from wrapping below.
    if (!t.empty() && t.front() == '[') {
      if (t.back() != ']') {
        return Errorf("{}: line {}: a line that begins with \"[\" must be a section header such as [Data]", fileName,
                      lineNo);
      }
      section = std::string(TrimSpace(t.substr(1, t.size() - 2)));
      // Lines of these two sections are exempt from the key and value check.
      raw = section == "Header" || section == "Data";
      // Only the first data section is collected. A second one is still raw, but its lines are
      // dropped.
      inData = section == "Data" && !out.hasData;
      if (inData) {
        out.hasData = true;
        out.dataLine = lineNo + 1;
      }
    } else if (raw) {
      if (inData) {
        // The line goes in untrimmed with its newline restored, so newlines in the collected data
        // still count file lines.
        out.data.append(line);
        out.data.push_back('\n');
      }
    } else if (!t.empty() && t.front() != ';' && t.front() != '#' && t.find_first_of("=:") == std::string_view::npos) {
      return Errorf("{}: line {}: expected a key and a value in section {}", fileName, lineNo,
                    section.empty() ? "DEFAULT" : section);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

namespace {

// The single-precision yield of a cell, as the double that prints in the
// cell's shortest single-precision form.
Result<double> ParseYield(const std::string& cell) {
  auto v = flags::ParseDecimal(cell, 32);
  if (!v.ok()) return Errorf("required yield ({}) could not be parsed as a numerical value", cell);
  const float single = static_cast<float>(*v);
  // Infinity and NaN skip the round trip through text.
  if (!std::isfinite(single)) return static_cast<double>(single);
  // Widening the float directly would expose its rounding error: "0.1" would become
  // 0.10000000149011612. Reading the shortest text back gives the double 0.1.
  const std::string shortest = base::FormatFloat(single, 32);
  double out = 0;
  std::from_chars(shortest.data(), shortest.data() + shortest.size(), out);
  return out;
}

}  // namespace

// The first record is the heading row and each later one becomes a biosample. Optional columns
// that are absent leave their fields unset, and one bad row fails the whole table.
Result<schema::List<entity::BioSampleImportManifest>> ManifestBioSamples(const ManifestSections& sections,
                                                                                  std::string_view fileName) {
  const std::string_view data = TrimSpace(sections.data);
  // Line numbers of the table count from the file's first line.
  const std::string_view before(sections.data.data(), data.data() - sections.data.data());
  const auto skipped = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  handlers::CSVReader reader(data, 0);
  auto records = reader.ReadAll();
  if (!records.ok()) {
    return TableError(fmt::format("{}: data section starting on line {}: {}", fileName, sections.dataLine + skipped,
                                  records.error().message()));
  }
  // Stands in for the heading row when there are no records, so an empty table fails below as a
  // missing column.
  const std::vector<std::string> none;
  const std::vector<std::string>& header = records->empty() ? none : records->front();
  const int name = HeaderIndex("biosample name", header);
  if (name < 0) return Error::New("required 'BioSample Name' column missing from manifest");
  const int project = HeaderIndex("default project", header);
  if (project < 0) return Error::New("required 'Default Project' column missing from manifest");
  const int workflow = HeaderIndex("analysis workflow", header), group = HeaderIndex("analysis group", header),
            label = HeaderIndex("sample label", header), delivery = HeaderIndex("delivery mode", header),
            prep = HeaderIndex("prep request", header), yield = HeaderIndex("required yield gbp", header),
            container = HeaderIndex("container name", header), position = HeaderIndex("container position", header);
  const std::vector<int> known = {name, project, workflow, group, label, delivery, prep, yield, container, position};
  std::vector<int> found;
  for (int k : known) {
    if (k >= 0) found.push_back(k);
  }
  std::vector<int> propertyColumns;
  // More headings than recognised columns means some are left over, and those become properties. A
  // repeated known heading lands here too, since only its first occurrence was found.
  if (header.size() > found.size()) {
    for (int i = 0; i < static_cast<int>(header.size()); ++i) {
      if (std::find(found.begin(), found.end(), i) != found.end()) continue;
      cli::logger::Log().Debugf("adding biosample property {}", header[i]);
      propertyColumns.push_back(i);
    }
  }
  schema::List<entity::BioSampleImportManifest> out;
  for (std::size_t r = 1; r < records->size(); ++r) {
    // The indexes come from the heading row, so a record has to be at least as wide as that row.
    const auto& row = (*records)[r];
    entity::BioSampleImportManifest m;
    m.BioSampleName = row[name];
    m.DefaultProjectName = row[project];
    if (workflow >= 0) m.AnalysisWorkflow = row[workflow];
    if (group >= 0) m.AnalysisGroup = row[group];
    if (label >= 0) m.SampleLabel = row[label];
    if (delivery >= 0) m.DeliveryMode = row[delivery];
    if (prep >= 0) m.PrepRequest = row[prep];
    if (container >= 0) m.ContainerName = row[container];
    if (position >= 0) m.ContainerPosition = row[position];
    if (yield >= 0) {
      CAV_ASSIGN_OR_RETURN(double y, ParseYield(row[yield]));
      m.RequiredYieldGb = y;
    }
    if (!propertyColumns.empty()) {
      // Properties stay unmarked when the table has no extra columns. Extra columns with the same
      // heading share one key, and the rightmost value wins.
      m.Properties.MarkPresent();
      for (int c : propertyColumns) m.Properties[header[c]] = row[c];
    }
    out.push_back(std::move(m));
  }
  return out;
}

Error AccessionManifestCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  entity::BulkImportManifest manifest;
  manifest.Preview = Preview;
  // Marked even when --allow-existing leaves the list empty, which keeps an empty list distinct
  // from an unset one.
  manifest.ValidationFlags.MarkPresent();
  if (!AllowExisting) manifest.ValidationFlags.emplace_back(entity::kExistingBioSamplesAsError);

  // A folder opens as a stream that reads nothing.
  std::error_code ec;
  // With the error code overload a failed lookup yields false instead of throwing, so a missing
  // path goes on to the read below and fails there.
  if (std::filesystem::is_directory(Positional.Manifest, ec)) {
    return Errorf("open {}: the path is a folder, not a file", Positional.Manifest);
  }
  CAV_ASSIGN_OR_RETURN(std::string text, handlers::ReadInputFile(Positional.Manifest));
  // A view into text, which must outlive it; the sections hold their own copy of the data lines.
  std::string_view content = text;
  // Spreadsheet programs start the CSV they save with a byte-order mark.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  CAV_ASSIGN_OR_RETURN(ManifestSections sections, LoadManifest(content, Positional.Manifest));
  if (!sections.hasData) return Error::New("manifest CSV must contain [Data] section");
  auto bioSamples = ManifestBioSamples(sections, Positional.Manifest);
  // Tested by hand because the kind of error decides how the run ends.
  if (!bioSamples.ok()) {
    if (bioSamples.error().As<ManifestTableError>() == nullptr) return bioSamples.error();
    // A table that cannot be read ends the run with status 1 and a message
    // that starts with the local date and time.
    (void)cli::streams::ProcessStderr()->Write(
        base::StampedLine("", base::kStampDateTime, bioSamples.error().message(), std::time(nullptr)));
    return cli::ExitWith(1);
  }
  manifest.BioSamples = std::move(*bioSamples);
  // A table with headings but no rows gives an empty list, which is set to null before posting.
  if (manifest.BioSamples.empty()) manifest.BioSamples.SetNull();

  entity::BulkImportResult result = entity::creator::BulkImportBioSample(instance.Connector(), manifest);
  auto& log = cli::logger::Log();
  // A reply can accompany an error, so its messages are logged before the error returns, or the
  // details would be lost.
  if (result.reply) {
    for (const auto& e : result.reply->Errors()) log.Error(e.message());
    for (const auto& w : result.reply->Warnings()) log.Warning(w.message());
  }
  if (result.error) {
    if (Preview) return result.error.Wrap("failed posting manifest");
    return result.error.Wrap("failed posting manifest, run with --preview for more information");
  }
  // A posted manifest whose reply reports nothing committed created nothing.
  if (!Preview && result.reply && !result.reply->Committed) {
    return Error::New("the biosample import was not committed")
        .Wrap("failed posting manifest, run with --preview for more information");
  }
  log.Println(Preview ? "Manifest validated! Run without --preview to post" : "Succesfully posted manifest!");
  return {};
}

// The table is built on the first call and shared by later ones.
const flags::FieldTable& AccessionManifestCommand::Arguments::FlagFields() {
  static const auto table = flags::Table<Arguments>(flags::Field(
      "Manifest", &Arguments::Manifest,
      R"d(positional-arg-name:"CSV" required:"true" description:"BioSample manifest CSV file to accession")d"));
  return table;
}

const flags::FieldTable& AccessionManifestCommand::FlagFields() {
  using Self = AccessionManifestCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"),
      flags::Field("Preview", &Self::Preview,
                   R"d(long:"preview" description:"Validate import without actually doing anything")d"),
      flags::Field("AllowExisting", &Self::AllowExisting,
                   R"d(long:"allow-existing" description:"Allow existing BioSamples with the same name")d"));
  return table;
}

}  // namespace cav::commands::workflows
