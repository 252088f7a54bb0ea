// The text forms of the encoders' formats, item by item (so that a listing
// can be written as it is read): a JSON element, a YAML list entry, XML
// elements, a CSV record, and the packed rows of a bordered table that is
// written once every row is in; the chunked writer they all go through, and
// the JSON and YAML text of one value. Internal to this package.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "cli/fields/fields.h"
#include "cli/streams/streams.h"

namespace cav::handlers::render {

namespace fields = cli::fields;

using base::utf8::DisplayWidth;

// The JSON form of an item: a record's encoding, a JSON node as it is,
// scalars as JSON scalars, dates in RFC 3339, lists as arrays.
nlohmann::ordered_json JsonForm(const fields::Value& value);

// Text of a table cell before wrapping: tabs and carriage returns removed,
// "<nil>" replaced by the hint to use `cav get`, other control characters
// (line feeds aside) and invalid UTF-8 bytes shown as visible escapes.
std::string PostProcessCell(std::string text);
// The lines of a cell: line breaks become blanks, then the text is wrapped
// at blanks to `width` display columns (a longer word stays whole).
std::vector<std::string> Reflow(std::string_view text, std::size_t width = 50);

// Collects text and hands it to a writer in pieces of about 64 KiB, so that
// long outputs need neither one write per item nor the whole text at once.
// The first write failure is kept; later text is dropped.
class ChunkedWriter {
 public:
  explicit ChunkedWriter(cli::streams::WriteCloser& out) : out_(out) {}
  void Add(std::string_view text);
  // Writes what is collected; the first write failure, if any.
  base::Error Flush();

 private:
  cli::streams::WriteCloser& out_;
  std::string pending_;
  base::Error err_;
};

// The cell texts of an item, one per path, in the default value format
// (NamespaceList::Get: the first lookup failure is returned).
base::Result<std::vector<std::string>> CellTexts(const fields::Value& item, const fields::NamespaceList& paths);

// A bordered table built row by row. Rows are kept as their wrapped cell
// lines in one packed buffer, and column widths follow as rows come in; the
// text is produced at the end. header may be empty (no header row, no line
// under it). Header texts are centred (the odd blank on the right), cells
// left-aligned, one blank of padding each side.
class TableBuilder {
 public:
  explicit TableBuilder(std::vector<std::string> header = {});

  // The rows of one item in packed form, for AddPacked: one row of the
  // cells under columns (horizontal), or one row of path and value per
  // column (vertical). Cell texts are post-processed and wrapped here.
  static base::Result<std::string> PackItem(const fields::Value& item, const std::vector<std::string>& columns,
                                            bool vertical);
  // Adds rows packed by PackItem.
  void AddPacked(std::string_view packed);
  // Adds one row of cell texts (wrapped here, not post-processed); for
  // Table below.
  void AddRow(const std::vector<std::string>& cells);

  bool empty() const { return rows_ == 0; }
  // The whole table, borders included.
  void WriteTo(ChunkedWriter& out) const;

 private:
  std::vector<std::string> header_;
  std::vector<std::size_t> widths_;
  std::string packed_;
  std::size_t rows_ = 0;
};

// A bordered table (TableBuilder) of the given cell texts as one text: the
// tests' way to check the table layout on cells of their choosing; the
// encoders build their tables item by item.
std::string Table(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows);

// One item of each list format, as a listing places it: JSON as a list
// element (nested lines one level in); YAML as a "- " list entry ending with
// a line break; XML as its elements without a leading or final line break
// (empty for an absent item); CSV as one record.
std::string JSONElement(const fields::Value& item);
// A list element's JSON text as the document of a single item.
std::string JSONDocument(std::string_view element);
std::string YAMLItem(const fields::Value& item);
std::string XMLItem(const fields::Value& item);
base::Result<std::string> CSVItem(const fields::Value& item, const fields::NamespaceList& paths);

// Appends value as indented JSON (escaping "<", ">", "&") whose first line
// stands at depth levels of indent.
void AppendJSON(std::string& out, const nlohmann::ordered_json& value, std::string_view indent,
                std::size_t depth);

// YAML of one JSON value in block style (keys sorted), ending with a line
// break: the tests' way to check the YAML writer on any value; the encoders
// write their items through YAMLItem.
std::string YAML(const nlohmann::ordered_json& value);

}  // namespace cav::handlers::render
