// The text forms of the encoders' formats, each built whole in memory.
// Internal to this package.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "cli/fields/fields.h"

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

// A bordered table; header may be empty (no header row, no line under it).
// Header texts are centred (the odd blank on the right), cells left-aligned,
// one blank of padding each side.
std::string Table(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows);

// The formats over unpacked items. columns are the cell paths (table, csv).
base::Result<std::string> TableText(const std::vector<fields::Value>& items,
                                    const std::vector<std::string>& columns, bool vertical);
base::Result<std::string> CSVText(const std::vector<fields::Value>& items,
                                  const std::vector<std::string>& columns);
std::string JSONText(const std::vector<fields::Value>& items, bool keepList);
std::string YAMLText(const std::vector<fields::Value>& items);
std::string XMLText(const std::vector<fields::Value>& items);

// Appends value as indented JSON (escaping "<", ">", "&") whose first line
// stands at depth levels of indent.
void AppendJSON(std::string& out, const nlohmann::ordered_json& value, std::string_view indent,
                std::size_t depth);

// YAML of one JSON value in block style (keys sorted), ending with a line break.
std::string YAML(const nlohmann::ordered_json& value);

}  // namespace cav::handlers::render
