/*
 * Turns string records into CSV and ordered JSON values into JSON text, and opens the writers both
 * go to. CSV records gather in a buffer that reaches the writer in blocks, so a caller must finish
 * with Flush; a JSON value is built whole and written at once. Both Open methods resolve the
 * results writer first and the messages writer second, because the second step may hand back the
 * first one's writer. A messages file also redirects the logger, so opening an exporter can change
 * state outside it.
 */
#include "handlers/exporters.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/utf8.h"
#include "cli/logger/logger.h"
#include "flags/record.h"

namespace cav::handlers {

// ---- CSV ----

namespace {

bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  // The whole field must equal these two characters; a longer field containing them is judged by
  // the tests below.
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  // Only the first character counts here: " a" is quoted, "a " is not.
  auto [r, n] = base::utf8::Decode(field);
  (void)n;
  return base::utf8::IsSpace(r);
}

}  // namespace

// Doubles each quote inside a quoted field, so a"b becomes "a""b". With crlf, a "\r" in a field is
// dropped and "\n" becomes "\r\n", which keeps an existing "\r\n" from growing into "\r\r\n". A
// record holding one empty field comes out as a bare line end.
std::string CSVRecord(const std::vector<std::string>& record, bool crlf) {
  std::string out;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i) out += ',';
    const std::string& f = record[i];
    if (!NeedsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      switch (c) {
        case '"': out += "\"\""; break;
        case '\r':
          if (!crlf) out += '\r';
          break;
        case '\n': out += crlf ? "\r\n" : "\n"; break;
        default: out += c;
      }
    }
    out += '"';
  }
  out += crlf ? "\r\n" : "\n";
  return out;
}

// Success may mean no more than buffered: a write failure can surface at a later Write or at
// Flush. The size is tested after the append, so 4,000 bytes plus a 300-byte record go out as one
// piece of 4,300.
base::Error CSVWriter::Write(const std::vector<std::string>& record) {
  if (err_) return err_;
  buffer_ += CSVRecord(record, crlf_);
  if (buffer_.size() >= 4096) return Flush();
  return {};
}

// Stops at the first failure, without the final flush.
base::Error CSVWriter::WriteAll(const std::vector<std::vector<std::string>>& records) {
  for (const auto& r : records) CAV_RETURN_IF_ERROR(Write(r));
  return Flush();
}

base::Error CSVWriter::Flush() {
  if (err_) return err_;
  if (buffer_.empty()) return {};
  auto n = out_->Write(buffer_);
  // Cleared whether or not the write succeeded, so a failed block is not sent again; err_ then
  // blocks further output.
  buffer_.clear();
  if (!n.ok()) err_ = n.error();
  return err_;
}

// ---- JSON ----

namespace {

using OJson = nlohmann::ordered_json;

// A floating-point number in the JSON number form of script engines, which
// readers of this output expect (not base::FormatFloat's, whose exponent
// range and digits differ): integers in decimal; others in the shortest form
// that reads back, positional between 1e-6 and 1e21, else with an exponent
// ("1e-7", "1e+21"); what JSON cannot hold (NaN, infinities) as null.
void AppendJSONFloat(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  double a = std::fabs(v);
  char buf[64];
  std::to_chars_result res;
  // Zero lies below 1e-6 too, and without its own test would be printed with an exponent.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  // In these ranges the text needs at most 25 characters, so the buffer suffices and the result's
  // error code is not consulted.
  res = std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (exp) {
    // "1e-07" -> "1e-7" as the shortest exponent form.
    std::size_t e = s.find('e');
    // The length test limits this to two-digit exponents; "1e+21" has no leading zero and stays.
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0' && s.size() - e == 4) s.erase(e + 2, 1);
  }
  out += s;
}

// Recursive writer; depth is the level of the line v starts on. Items go one level deeper and the
// closing bracket returns to depth, so with a two-space indent an array at depth 1 has its items
// at four spaces and its "]" at two. Prefix follows each line break, hence never precedes the
// first line.
void Append(std::string& out, const OJson& v, std::string_view prefix, std::string_view indent,
            bool escapeHTML, std::size_t depth) {
  auto newline = [&](std::size_t d) {
    if (indent.empty() && prefix.empty()) return;
    out += '\n';
    out += prefix;
    for (std::size_t i = 0; i < d; ++i) out += indent;
  };
  bool pretty = !(indent.empty() && prefix.empty());
  switch (v.type()) {
    case OJson::value_t::null: out += "null"; return;
    case OJson::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case OJson::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Kept apart from the signed case because values above the signed 64-bit maximum would not fit
    // there.
    case OJson::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case OJson::value_t::number_float: AppendJSONFloat(out, v.get<double>()); return;
    case OJson::value_t::string: base::AppendJSONString(out, v.get_ref<const std::string&>(), escapeHTML); return;
    case OJson::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        Append(out, e, prefix, indent, escapeHTML, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case OJson::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        base::AppendJSONString(out, it.key(), escapeHTML);
        out += pretty ? ": " : ":";
        Append(out, it.value(), prefix, indent, escapeHTML, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    // Binary and discarded values have no JSON form.
    default: out += "null"; return;
  }
}

}  // namespace

std::string JSONText(const OJson& value, std::string_view prefix, std::string_view indent, bool escapeHTML) {
  std::string out;
  Append(out, value, prefix, indent, escapeHTML, 0);
  return out;
}

namespace render {
// For a value placed inside a larger text: the caller indents the first line, and depth aligns the
// rest.
void AppendJSON(std::string& out, const OJson& value, std::string_view indent, std::size_t depth) {
  Append(out, value, "", indent, true, depth);
}
}  // namespace render

base::Error JSONEncoder::Encode(const nlohmann::ordered_json& value) {
  std::string text = JSONText(value, prefix_, indent_, escapeHTML_);
  text += '\n';
  auto n = out_->Write(text);
  if (!n.ok()) return n.error();
  return {};
}

// Goes through text to reach the ordered type; keys come out sorted, as nlohmann::json stores
// them. Strings must be valid UTF-8, since dump throws otherwise.
base::Error JSONEncoder::Encode(const nlohmann::json& value) {
  return Encode(OJson::parse(value.dump()));
}

// ---- exporters ----

base::Result<std::shared_ptr<WriteCloser>> ExporterOutput(const cli::streams::OutputHandler& output) {
  if (output.Output.empty() || output.Output == "-") {
    // The logger may have no writer set; the process's standard output then stands in.
    std::shared_ptr<WriteCloser> out = cli::logger::Log().Out;
    if (!out) out = cli::streams::ProcessStdout();
    return out;
  }
  return output.StdOut();
}

base::Result<std::shared_ptr<WriteCloser>> ExporterMessages(const cli::streams::OutputHandler& output,
                                                            const std::shared_ptr<WriteCloser>& results) {
  if (output.Error.empty() || output.Error == "-") return cli::streams::ProcessStderr();
  std::shared_ptr<WriteCloser> messages;
  // Without a named results file, results is the logger's writer or standard output, so there is
  // no path to compare.
  const bool toFile = !output.Output.empty() && output.Output != "-";
  if (toFile && (output.Error == output.Output || cli::streams::SameFile(output.Error, output.Output))) {
    // One file opened twice would have each writer overwrite the other.
    messages = results;
  } else {
    CAV_ASSIGN_OR_RETURN(messages, output.StdErr());
  }
  // Reached after the file has opened, so a failed open leaves the logger unchanged.
  cli::logger::Log().RedirectMessages(messages);
  return messages;
}

// If the messages file fails to open, the results file has already been created or truncated.
base::Result<std::shared_ptr<CSVFile>> CSVExporter::Open() const {
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<WriteCloser> out, ExporterOutput(Output));
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<WriteCloser> messages, ExporterMessages(Output, out));
  auto f = std::make_shared<CSVFile>(out, CRLF);
  // The same writer the CSV buffer drains into: text written straight to File overtakes records
  // not yet flushed.
  f->File = out;
  f->Messages = std::move(messages);
  return f;
}

base::Result<std::shared_ptr<JSONFile>> JSONExporter::Open() const {
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<WriteCloser> out, ExporterOutput(Output));
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<WriteCloser> messages, ExporterMessages(Output, out));
  auto f = std::make_shared<JSONFile>(out);
  f->File = out;
  f->Messages = std::move(messages);
  // Skipping this leaves prefix and indent empty, which Append takes as compact; an empty Indent
  // gives the same output.
  if (!NoPretty) f->SetIndent("", Indent);
  return f;
}

// The option tables, with the option names and texts users see.

const flags::FieldTable& CSVExporter::FlagFields() {
  // Built on the first call and kept for the process, so the returned reference stays valid.
  static const auto table = flags::Table<CSVExporter>(
      flags::Field("Output", &CSVExporter::Output, R"d(group:"Output Options")d"),
      flags::Field("CRLF", &CSVExporter::CRLF,
                   R"d(long:"crlf" description:"Use windows style line delimiters")d"));
  return table;
}

const flags::FieldTable& JSONExporter::FlagFields() {
  static const auto table = flags::Table<JSONExporter>(
      flags::Field("Output", &JSONExporter::Output, R"d(group:"Output Options")d"),
      flags::Field("NoPretty", &JSONExporter::NoPretty,
                   R"d(short:"P" long:"no-pretty" description:"Do not pretty print json")d"),
      flags::Field("Indent", &JSONExporter::Indent,
                   R"d(long:"indent" default:"  " description:"Use this indent")d"));
  return table;
}

}  // namespace cav::handlers
