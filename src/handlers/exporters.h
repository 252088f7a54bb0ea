// Option groups of commands that write CSV or JSON of their own.
//
// Both write to the command output writer (Out of the logger), or to the file
// their own --stdout names; the command's messages go to the file their own
// --stderr names: a group that declares the options honours them.
// A writer or encoder belongs to one thread at a time; nothing is shared.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/streams/streams.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers {

using cli::streams::WriteCloser;

// A CSV writer over a writer: comma separator, records ended by "\r\n" (crlf)
// or "\n", a field quoted when it holds a comma, a double quote, "\r" or "\n",
// begins with white space, or is exactly `\.`; an empty field is written as
// nothing. Output is buffered (4,096 bytes); the first write failure is kept
// and reported by Error, Flush and every later Write.
class CSVWriter {
 public:
  CSVWriter(std::shared_ptr<WriteCloser> out, bool crlf) : out_(std::move(out)), crlf_(crlf) {}
  base::Error Write(const std::vector<std::string>& record);
  // Writes every record, then flushes. Offered to the exporting commands
  // beside Write; none calls it.
  base::Error WriteAll(const std::vector<std::vector<std::string>>& records);
  base::Error Flush();
  base::Error Error() const { return err_; }

 private:
  std::shared_ptr<WriteCloser> out_;
  bool crlf_;
  std::string buffer_;
  base::Error err_;
};

// One CSV record as text, line end included (the rules of CSVWriter).
std::string CSVRecord(const std::vector<std::string>& record, bool crlf = false);

struct CSVFile : CSVWriter {
  using CSVWriter::CSVWriter;
  std::shared_ptr<WriteCloser> File;  // the output writer; the command flushes, never closes it
  std::shared_ptr<WriteCloser> Messages;  // where the command's own message lines go
};

// A JSON encoder over a writer: each value is written followed by a line
// break; "<", ">" and "&" are escaped as \u003c, \u003e, \u0026 unless
// SetEscapeHTML(false); SetIndent("", indent) writes indented text with
// indent per level (an empty indent: compact).
class JSONEncoder {
 public:
  explicit JSONEncoder(std::shared_ptr<WriteCloser> out) : out_(std::move(out)) {}
  base::Error Encode(const nlohmann::json& value);
  base::Error Encode(const nlohmann::ordered_json& value);
  // Offered to the exporting commands; all of them keep the escaping, so
  // nothing turns it off.
  void SetEscapeHTML(bool on) { escapeHTML_ = on; }
  void SetIndent(std::string prefix, std::string indent) {
    prefix_ = std::move(prefix);
    indent_ = std::move(indent);
  }

 private:
  std::shared_ptr<WriteCloser> out_;
  bool escapeHTML_ = true;
  std::string prefix_;
  std::string indent_;
};

// JSON text as the encoder writes it (without the final line break).
std::string JSONText(const nlohmann::ordered_json& value, std::string_view prefix,
                     std::string_view indent, bool escapeHTML);

struct JSONFile : JSONEncoder {
  using JSONEncoder::JSONEncoder;
  std::shared_ptr<WriteCloser> File;
  std::shared_ptr<WriteCloser> Messages;  // where the command's own message lines go
};

struct CSVExporter {
  cli::streams::OutputHandler Output;  // "Output Options"
  bool CRLF = false;                   // --crlf

  // Never fails on the logger's writers; a --stdout or --stderr file that
  // cannot be created is the failure. A --stderr file takes the logger's
  // messages from then on (see ExporterMessages).
  base::Result<std::shared_ptr<CSVFile>> Open() const;

  static const flags::FieldTable& FlagFields();
};

struct JSONExporter {
  cli::streams::OutputHandler Output;  // "Output Options"
  bool NoPretty = false;               // -P, --no-pretty
  std::string Indent = "  ";           // --indent

  // As CSVExporter::Open.
  base::Result<std::shared_ptr<JSONFile>> Open() const;

  static const flags::FieldTable& FlagFields();
};

// The command output writer of an exporter: Out of the logger for "-", else
// the named file, created or truncated.
base::Result<std::shared_ptr<WriteCloser>> ExporterOutput(const cli::streams::OutputHandler& output);

// Where an exporter's command writes its messages. "-": the process's own
// standard error, and the logger is left as it is. A file (created or
// truncated; the results writer itself when --stdout names the same file)
// becomes the logger's standard-error destination for the rest of the run,
// so the command's warnings and its failure are written there.
base::Result<std::shared_ptr<WriteCloser>> ExporterMessages(const cli::streams::OutputHandler& output,
                                                            const std::shared_ptr<WriteCloser>& results);

}  // namespace cav::handlers
