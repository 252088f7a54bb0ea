/*
 * Turns field values into text as JSON, YAML, XML, CSV records and bordered tables. JSON and YAML
 * start from JsonForm, XML walks the record's schema itself, and CSV and tables take the texts
 * that CellTexts picks by path. A table needs two passes: PackItem or AddRow packs the cells,
 * AddPacked stores them and widens the columns, and WriteTo lays them out once all rows are in and
 * the widths are final. Table text leaves through ChunkedWriter, which keeps its first error and
 * returns it from Flush.
 */
#include "handlers/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/float_text.h"
#include "base/utf8.h"
#include "handlers/exporters.h"
#include "schema/schema.h"

namespace cav::handlers::render {

using Json = nlohmann::ordered_json;
using schema::Kind;

// ---- JSON form ----

Json JsonForm(const fields::Value& v) {
  using T = fields::Value::Type;
  // Lists convert item by item through recursion. Paginators and opaque values have no JSON form
  // and come out as null, just as a null value does.
  switch (v.type()) {
    case T::Null: return nullptr;
    case T::Text: return v.text();
    case T::Int: return v.integer();
    case T::Float: return v.number();
    case T::Bool: return v.boolean();
    case T::Date: return v.date().Format();
    case T::Record: return schema::Encode(v.record());
    // The value is carried over as text, because Json is the ordered variant of the library's
    // type.
    case T::Json: return Json::parse(v.json().dump());
    case T::List: {
      Json a = Json::array();
      for (const auto& e : v.list()) a.push_back(JsonForm(e));
      return a;
    }
    case T::Paginator:
    case T::Opaque: return nullptr;
  }
  return nullptr;
}

// ---- table ----

std::string PostProcessCell(std::string text) {
  // Tabs and carriage returns move the cursor by no fixed width, so leaving them in would break
  // the column alignment.
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r'; }),
             text.end());
  static constexpr std::string_view kNil = "<nil>";
  static constexpr std::string_view kHint = "<use `cav get` to obtain more info>";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find(kNil, pos);
    if (at == std::string::npos) break;
    out.append(text, pos, at - pos);
    out += kHint;
    // The search resumes in the source text after the marker, so the inserted hint is never
    // scanned itself. The marker is replaced wherever it stands, even in the middle of a longer
    // text.
    pos = at + kNil.size();
  }
  out.append(text, pos, std::string::npos);
  // Cells come from the service; none may drive the terminal.
  return base::ForTerminal(out);
}

// Breaks text into lines of at most width columns, at blanks only. With width 7, "ab cd efg" gives
// "ab cd" (5 columns) and "efg", since 5 + 1 + 3 exceeds 7. A single word wider than width is not
// split and gets an overlong line of its own.
std::vector<std::string> Reflow(std::string_view text, std::size_t width) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  // Text that fits is returned with its runs of blanks intact; text that has to be broken loses
  // them, as empty words are skipped below.
  if (DisplayWidth(flat) <= width) return {flat};
  std::vector<std::string> lines;
  std::string line;
  std::size_t lineWidth = 0;
  std::size_t start = 0;
  while (start <= flat.size()) {
    std::size_t end = flat.find(' ', start);
    if (end == std::string::npos) end = flat.size();
    std::string_view word(flat.data() + start, end - start);
    // At the last word end is the text's size, so start passes it and the loop ends. A trailing
    // blank gives one more round with an empty word.
    start = end + 1;
    if (word.empty()) continue;
    std::size_t w = DisplayWidth(word);
    if (!line.empty() && lineWidth + 1 + w > width) {
      lines.push_back(std::move(line));
      line.clear();
      lineWidth = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += w;
  }
  // Text of nothing but blanks still yields one empty line, so a cell has at least one line and
  // its row is printed.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

namespace {

void Pad(std::string& out, std::size_t n) { out.append(n, ' '); }

// Each column takes its width plus the blank on either side: widths 3 and 1 give "+-----+---+".
// Row writes the same two blanks, so the two must change together.
std::string Border(const std::vector<std::size_t>& widths) {
  std::string s = "+";
  for (std::size_t w : widths) {
    s.append(w + 2, '-');
    s += '+';
  }
  s += '\n';
  return s;
}

// One table row of several physical lines: cells[i] holds the lines of
// column i.
void Row(std::string& out, const std::vector<std::vector<std::string_view>>& cells,
         const std::vector<std::size_t>& widths, bool centre) {
  // The tallest cell sets how many physical lines the row takes.
  std::size_t height = 0;
  for (const auto& c : cells) height = std::max(height, c.size());
  for (std::size_t line = 0; line < height; ++line) {
    out += '|';
    for (std::size_t i = 0; i < widths.size(); ++i) {
      // A cell with fewer lines, or a column the row does not have, is filled with blanks so that
      // the bars stay aligned.
      std::string_view text = (i < cells.size() && line < cells[i].size()) ? cells[i][line] : std::string_view();
      std::size_t w = DisplayWidth(text);
      std::size_t gap = widths[i] > w ? widths[i] - w : 0;
      out += ' ';
      if (centre) {
        // An odd gap puts the extra blank on the right: a gap of 3 becomes 1 before and 2 after.
        Pad(out, gap / 2);
        out += text;
        Pad(out, gap - gap / 2);
      } else {
        out += text;
        Pad(out, gap);
      }
      out += " |";
    }
    out += '\n';
  }
}

// Packed rows: per row its cell count, per cell its line count, per line
// its length and bytes; counts and lengths as 32-bit words.
void PutWord(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// The input must hold at least four more bytes; nothing here checks it. The word is copied out
// with memcpy because the texts between words leave it at any alignment, and it is in the
// machine's own byte order, as PutWord wrote it.
std::uint32_t TakeWord(std::string_view& in) {
  std::uint32_t v = 0;
  std::memcpy(&v, in.data(), sizeof v);
  in.remove_prefix(sizeof v);
  return v;
}

// The cells are wrapped here, once, so that measuring and printing later see the same lines. A row
// with the single cell "ab" becomes the words 1, 1 and 2 followed by the two bytes, 14 bytes in
// all.
void PackRow(std::string& out, const std::vector<std::string>& cells) {
  PutWord(out, static_cast<std::uint32_t>(cells.size()));
  for (const std::string& cell : cells) {
    std::vector<std::string> lines = Reflow(cell);
    PutWord(out, static_cast<std::uint32_t>(lines.size()));
    for (const std::string& l : lines) {
      PutWord(out, static_cast<std::uint32_t>(l.size()));
      out += l;
    }
  }
}

// The next packed row of in, its cells' lines pointing into in.
void UnpackRow(std::string_view& in, std::vector<std::vector<std::string_view>>& cells) {
  // resize reuses what the previous row left in cells; each line is then overwritten, so nothing
  // old shows through. The views are valid only as long as the buffer behind in is neither changed
  // nor freed.
  cells.resize(TakeWord(in));
  for (auto& lines : cells) {
    lines.resize(TakeWord(in));
    for (auto& l : lines) {
      std::uint32_t n = TakeWord(in);
      l = in.substr(0, n);
      in.remove_prefix(n);
    }
  }
}

// Collects into a text (the whole-list forms).
class TextWriter : public cli::streams::WriteCloser {
 public:
  std::string text;
  base::Result<size_t> Write(std::string_view data) override {
    text.append(data);
    return data.size();
  }
  base::Error Close() override { return {}; }
};

// Used twice: as the size at which ChunkedWriter writes out, and as the size at which WriteTo
// hands over its text.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

// Once a write has failed, further text is dropped, so callers can go on adding and look at the
// error at the end. Text below the chunk size stays in pending_ until a later Add or Flush. A
// large text is not split, so one write may exceed a chunk.
void ChunkedWriter::Add(std::string_view text) {
  if (err_) return;
  pending_.append(text);
  if (pending_.size() >= kChunk) err_ = Flush();
}

base::Error ChunkedWriter::Flush() {
  if (err_ || pending_.empty()) {
    pending_.clear();
    return err_;
  }
  auto n = out_.Write(pending_);
  // Cleared whether or not the write succeeded: a failed chunk is not tried again.
  pending_.clear();
  if (!n.ok()) err_ = n.error();
  return err_;
}

// The texts come back unprocessed, one per value found. CSVItem uses them as they are, while
// PackItem puts them through PostProcessCell first.
base::Result<std::vector<std::string>> CellTexts(const fields::Value& item, const fields::NamespaceList& paths) {
  CAV_ASSIGN_OR_RETURN(std::vector<fields::Value> values, paths.Get(item));
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v.String());
  return out;
}

// Column widths start at the header's and only grow. Header texts are not wrapped, so a long one
// widens its column.
TableBuilder::TableBuilder(std::vector<std::string> header) : header_(std::move(header)) {
  widths_.assign(header_.size(), 0);
  for (std::size_t i = 0; i < header_.size(); ++i) widths_[i] = DisplayWidth(header_[i]);
}

// Reads none of the builder's members, so its result depends on the arguments alone and is added
// separately through AddPacked. Vertical form packs one two-cell row of column name and value per
// column; otherwise the item is one row.
base::Result<std::string> TableBuilder::PackItem(const fields::Value& item, const std::vector<std::string>& columns,
                                                 bool vertical) {
  const fields::NamespaceList paths(columns.begin(), columns.end());
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> cells, CellTexts(item, paths));
  std::string packed;
  if (vertical) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      PackRow(packed, {PostProcessCell(columns[i]), PostProcessCell(std::move(cells[i]))});
    }
  } else {
    // Cleaning comes before PackRow because it can lengthen a text, and wrapping has to see what
    // will be printed.
    for (auto& c : cells) c = PostProcessCell(std::move(c));
    PackRow(packed, cells);
  }
  return packed;
}

void TableBuilder::AddPacked(std::string_view packed) {
  // The bytes are stored first, as the loop below consumes the view. One packed text may hold
  // several rows, as the vertical form does, and each adds to rows_.
  packed_.append(packed);
  std::vector<std::vector<std::string_view>> cells;
  while (!packed.empty()) {
    UnpackRow(packed, cells);
    // A row may have more cells than the header; the header then prints blank for the extra
    // columns.
    if (widths_.size() < cells.size()) widths_.resize(cells.size(), 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      for (std::string_view l : cells[i]) widths_[i] = std::max(widths_[i], DisplayWidth(l));
    }
    ++rows_;
  }
}

// Cells are packed as given, without PostProcessCell, unlike those of PackItem.
void TableBuilder::AddRow(const std::vector<std::string>& cells) {
  std::string packed;
  PackRow(packed, cells);
  AddPacked(packed);
}

// Rows must all have been added by now, since the widths are fixed by the first border. Rows are
// unpacked one at a time and passed on in chunks, so the finished table is never held here as a
// whole.
void TableBuilder::WriteTo(ChunkedWriter& out) const {
  const std::string border = Border(widths_);
  std::string text = border;
  if (!header_.empty()) {
    std::vector<std::vector<std::string_view>> head;
    for (const std::string& h : header_) head.push_back({h});
    Row(text, head, widths_, true);
    text += border;
  }
  std::string_view in = packed_;
  std::vector<std::vector<std::string_view>> cells;
  while (!in.empty()) {
    UnpackRow(in, cells);
    Row(text, cells, widths_, false);
    if (text.size() >= kChunk) {
      out.Add(text);
      text.clear();
    }
  }
  text += border;
  out.Add(text);
}

// The rows go through the same builder as streamed tables, into a TextWriter whose Write cannot
// fail, which is why the result of Flush is dropped.
std::string Table(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows) {
  TableBuilder table(header);
  for (const auto& r : rows) table.AddRow(r);
  TextWriter text;
  ChunkedWriter out(text);
  table.WriteTo(out);
  (void)out.Flush();
  return std::move(text.text);
}

base::Result<std::string> CSVItem(const fields::Value& item, const fields::NamespaceList& paths) {
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> cells, CellTexts(item, paths));
  return CSVRecord(cells);
}

// Rendered at depth 1 with two blanks a level, as it stands inside an array. JSONDocument strips
// exactly that one level, so the two must agree.
std::string JSONElement(const fields::Value& item) {
  std::string out;
  AppendJSON(out, JsonForm(item), "  ", 1);
  return out;
}

// Every line break of an element's text is followed by at least one level
// of indentation (texts carry their line breaks escaped), so dropping one
// level after each gives the text at depth 0.
std::string JSONDocument(std::string_view element) {
  std::string out;
  out.reserve(element.size());
  while (!element.empty()) {
    std::size_t nl = element.find('\n');
    if (nl == std::string_view::npos) {
      out += element;
      break;
    }
    out += element.substr(0, nl + 1);
    element.remove_prefix(nl + 1);
    if (element.starts_with("  ")) element.remove_prefix(2);
  }
  return out;
}

// ---- YAML ----

namespace {

// Tells whether a plain scalar could be read back as a number and so lose its text form. Erring
// towards true only costs a pair of quotes.
bool LooksLikeNumber(std::string_view s) {
  std::string_view t = s;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  if (t.empty()) return false;
  static constexpr std::string_view kSpecial[] = {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"};
  for (auto sp : kSpecial) {
    if (t == sp) return true;
  }
  // The prefix alone decides; the digits after it are not checked.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) return true;
  // Underscores count as digit grouping once a digit was seen, so "1_000" is a number and "_1" is
  // not. A second dot, as in "1.2.3", makes it text.
  bool digit = false, dot = false, exp = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '_' && digit) {
    } else if (c == '.' && !dot && !exp) {
      dot = true;
    } else if ((c == 'e' || c == 'E') && digit && !exp) {
      exp = true;
      // Skips the exponent's sign, then requires something after it: "1e+5" passes, "1e" and "1e+"
      // do not.
      if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) ++i;
      if (i + 1 >= t.size()) return false;
    } else {
      return false;
    }
  }
  return digit || (dot && t.size() > 1);
}

// Older YAML readers take words such as yes, no and y as booleans, so they are quoted too, in any
// letter case.
bool IsReserved(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "true", "false", "yes", "no", "on", "off", "y", "n", "null", "~"};
  std::string lower(s);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (auto w : kWords) {
    if (lower == w) return true;
  }
  return false;
}

// A date or timestamp ("2026-03-04", "2026-03-04T09:12:44Z") reads as a time.
bool LooksLikeTimestamp(std::string_view s) {
  auto digits = [&](std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i) {
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    }
    return true;
  };
  // Only the start is tested, so "2026-1abc" is quoted as well, while "2026-03" is too short at 7
  // characters.
  return s.size() >= 8 && digits(0, 4) && s[4] == '-' && digits(5, 1);
}

// The escape of a character that YAML readers do not take as it is in a
// scalar: the line breaks beyond line feed and carriage return (U+0085,
// U+2028, U+2029), which readers end a line at even inside a plain scalar,
// and the characters outside YAML's printable set (C0 and C1 controls, DEL,
// the byte-order mark, U+FFFE and U+FFFF). Empty for every other character;
// line feed, carriage return and tab have escapes of their own where
// quoting writes them. U+0085 is written "\x85", not "\N": both mean the
// character, but yaml-cpp, the reader this program uses itself, reads "\N"
// as a lone byte that is no UTF-8.
std::string YAMLEscape(char32_t r) {
  switch (r) {
    case 0x2028: return "\\L";
    case 0x2029: return "\\P";
    case 0xFEFF:
    case 0xFFFE:
    case 0xFFFF: return fmt::format("\\u{:04X}", static_cast<std::uint32_t>(r));
    default: break;
  }
  if ((r < 0x20 && r != '\t' && r != '\n' && r != '\r') || (r >= 0x7F && r <= 0x9F)) {
    return fmt::format("\\x{:02X}", static_cast<std::uint32_t>(r));
  }
  return "";
}

// Whether s holds a character that only a double-quoted scalar can carry.
bool HoldsEscaped(std::string_view s) {
  while (!s.empty()) {
    auto [r, n] = base::utf8::Decode(s);
    if (n == 0) break;
    // A byte that is no UTF-8 is written as it is: it has no character to
    // escape.
    if (!(r == base::utf8::kError && n == 1) && (r < 0x20 || !YAMLEscape(r).empty())) {
      // The test below 0x20 adds tab, line feed and carriage return, for which YAMLEscape returns
      // nothing.
      return true;
    }
    s.remove_prefix(n);
  }
  return false;
}

bool NeedsQuotes(std::string_view s) {
  // Must come first: front() and back() below are undefined on an empty text.
  if (s.empty()) return true;
  if (IsReserved(s) || LooksLikeNumber(s) || LooksLikeTimestamp(s)) return true;
  if (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return true;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s.front()) != std::string_view::npos) {
    // "-x", "?x", ":x" are plain only when not followed by a blank; keep it simple and safe.
    return true;
  }
  // Colon and blank would start a mapping value, and blank and hash a comment. "a: b" and "a #b"
  // are therefore quoted, while "a:b" and "a#b" stay plain.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return true;
  if (s.back() == ':') return true;
  return HoldsEscaped(s);
}

// A YAML double-quoted scalar: '"' and '\\' escaped, line feed, carriage
// return and tab as such, the other characters of YAMLEscape by their
// escapes (\xXX, \L, \P, \uXXXX); everything else as it is.
std::string YAMLDoubleQuoted(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    auto [r, n] = base::utf8::Decode(s);
    if (n == 0) break;
    std::string escape = r == base::utf8::kError && n == 1 ? "" : YAMLEscape(r);
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += escape.empty() ? std::string(s.substr(0, n)) : escape;
    }
    s.remove_prefix(n);
  }
  return out + "\"";
}

// Objects and arrays arrive here only when empty, as the callers send the others to EmitBlock;
// that is why the fixed empty forms are right.
std::string Scalar(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return NeedsQuotes(s) ? YAMLDoubleQuoted(s) : s;
    }
    case Json::value_t::object: return "{}";
    case Json::value_t::array: return "[]";
    default: return handlers::JSONText(v, "", "", false);
  }
}

bool IsBlock(const Json& v) { return (v.is_object() || v.is_array()) && !v.empty(); }

void Emit(std::string& out, const Json& v, std::size_t indent);

// Json keeps insertion order, so members are sorted here by the bytes of their keys, which puts
// "B" before "a". The pointers lead into obj, which must outlive the result.
std::vector<std::pair<std::string, const Json*>> SortedMembers(const Json& obj) {
  std::vector<std::pair<std::string, const Json*>> m;
  for (auto it = obj.begin(); it != obj.end(); ++it) m.emplace_back(it.key(), &it.value());
  std::sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return m;
}

// Writes the members or items of a block value, each line starting at
// `indent` blanks; the first line's indentation is already written when
// `continued` is set.
void EmitBlock(std::string& out, const Json& v, std::size_t indent, bool continued) {
  // An array holding one object with a = 1 and b = [2] gives "- a: 1", then "b:" indented by 2 and
  // "- 2" indented by 4.
  bool first = true;
  auto lead = [&] {
    if (!(first && continued)) Pad(out, indent);
    first = false;
  };
  if (v.is_object()) {
    for (const auto& [key, val] : SortedMembers(v)) {
      lead();
      out += NeedsQuotes(key) ? YAMLDoubleQuoted(key) : key;
      out += ':';
      if (IsBlock(*val)) {
        out += '\n';
        EmitBlock(out, *val, indent + 2, false);
      } else {
        out += ' ';
        out += Scalar(*val);
        out += '\n';
      }
    }
    return;
  }
  for (const auto& item : v) {
    lead();
    out += "- ";
    if (IsBlock(item)) {
      // The marker and its blank are two columns wide, matching indent + 2, so the item's first
      // line continues here and the rest line up under it.
      EmitBlock(out, item, indent + 2, true);
    } else {
      out += Scalar(item);
      out += '\n';
    }
  }
}

void Emit(std::string& out, const Json& v, std::size_t indent) {
  if (IsBlock(v)) {
    EmitBlock(out, v, indent, false);
  } else {
    out += Scalar(v);
    out += '\n';
  }
}

}  // namespace

std::string YAML(const Json& value) {
  std::string out;
  Emit(out, value, 0);
  return out;
}

// The item is wrapped in a one-element array, so the result is a sequence entry and the texts of
// several items can follow one another as one list. A null item gives "- null".
std::string YAMLItem(const fields::Value& item) {
  Json one = Json::array();
  one.push_back(JsonForm(item));
  std::string out;
  EmitBlock(out, one, 0, false);
  return out;
}

// ---- XML ----

namespace {

std::string Escape(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    auto [r, n] = base::utf8::Decode(s);
    std::string_view raw = s.substr(0, n);
    // Moves on by at least one byte, so the loop ends even if the decoder reports a length of 0.
    s.remove_prefix(n == 0 ? 1 : n);
    switch (r) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // Written as references, since XML readers turn literal tabs and line breaks in attributes
      // into blanks and carriage returns in text into line feeds. Escape serves both places.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: {
        // Bytes that do not decode and characters XML 1.0 does not allow become U+FFFD. A U+FFFD
        // already in the text is told apart by its raw bytes and kept.
        bool valid = !(r == base::utf8::kError && raw != "\xEF\xBF\xBD") &&
                     (r >= 0x20 || r == 0x9 || r == 0xA || r == 0xD) && !(r >= 0xFFFE && r <= 0xFFFF);
        if (valid) {
          out += raw;
        } else {
          out += "\xEF\xBF\xBD";
        }
      }
    }
  }
  return out;
}

// Builds indented XML in out. A line break is written before an opening tag and before a closing
// tag that follows nested elements, never after, so the text does not end with one. Leaf keeps its
// text and both tags on one line, as added blanks would become part of the value.
class XmlWriter {
 public:
  std::string out;

  void Leaf(std::string_view name, std::string_view text, std::size_t depth, std::string_view attr = {}) {
    Open(name, depth, attr);
    out += Escape(text);
    Close(name, 0);
  }
  void Open(std::string_view name, std::size_t depth, std::string_view attr = {}) {
    NewLine(depth);
    out += '<';
    out += name;
    // An empty key is indistinguishable from none, so such an entry has no Key attribute.
    if (!attr.empty()) out += fmt::format(" Key=\"{}\"", Escape(attr));
    out += '>';
  }
  // Closes on a new line at depth, or on the same line when depth is 0 and
  // nothing nested was written.
  void Close(std::string_view name, std::size_t depth, bool nested = false) {
    if (nested) NewLine(depth);
    out += "</";
    out += name;
    out += '>';
  }

  void Record(std::string_view name, schema::ConstRecordRef r, std::size_t depth) {
    Open(name, depth);
    // Comparing sizes shows whether any field was written; if not, the closing tag follows the
    // opening one directly.
    std::size_t before = out.size();
    Fields(r, depth + 1);
    Close(name, depth, out.size() != before);
  }

  // Each field name once: a field of included records that another field of
  // the name hides is not written.
  void Fields(schema::ConstRecordRef r, std::size_t depth) {
    for (const schema::FlatField& fl : r.schema->namedFields()) {
      const void* owner = fl.Owner(r.data);
      if (owner == nullptr) continue;  // inside an absent optional included record
      // FieldOf locates a field relative to the record that directly declares it, so the schema
      // paired with owner is that of the innermost included record.
      const schema::RecordSchema* schema = fl.via.empty() ? r.schema : &fl.via.back()->nested();
      FieldOf(*fl.field, {schema, owner}, depth);
    }
  }

  void JsonNode(std::string_view name, const nlohmann::json& j, std::size_t depth,
                std::string_view key = {}) {
    if (j.is_null()) return;
    if (j.is_array()) {
      // Items repeat the element under the same name and key, with no element for the array
      // itself. Nested arrays are flattened, so [1,[2,3]] gives three elements, and an empty array
      // gives none.
      for (const auto& e : j) JsonNode(name, e, depth, key);
      return;
    }
    if (j.is_object()) {
      Open(name, depth, key);
      std::size_t before = out.size();
      for (auto it = j.begin(); it != j.end(); ++it) JsonNode("Entry", it.value(), depth + 1, it.key());
      Close(name, depth, out.size() != before);
      return;
    }
    std::string text = j.is_string() ? j.get<std::string>() : handlers::JSONText(Json::parse(j.dump()), "", "", false);
    Leaf(name, text, depth, key);
  }

  // The kind selects the type that the field's pointer is cast to, so each case must match how the
  // member is declared. Plain scalars are written even when empty or zero; absent optionals leave
  // no element, and lists repeat the field's name for each item.
  void FieldOf(const schema::Field& f, schema::ConstRecordRef owner, std::size_t depth) {
    const void* rec = owner.data;
    const void* p = f.Ptr(rec);
    std::string_view name = f.name;
    switch (f.kind) {
      case Kind::Text: Leaf(name, *static_cast<const std::string*>(p), depth); return;
      case Kind::Int64: Leaf(name, std::to_string(*static_cast<const std::int64_t*>(p)), depth); return;
      case Kind::Int32: Leaf(name, std::to_string(*static_cast<const std::int32_t*>(p)), depth); return;
      case Kind::Float: Leaf(name, base::FormatFloat(*static_cast<const double*>(p)), depth); return;
      case Kind::Bool: Leaf(name, *static_cast<const bool*>(p) ? "true" : "false", depth); return;
      case Kind::Date: Leaf(name, static_cast<const schema::Date*>(p)->Format(), depth); return;
      case Kind::OptionalDate: {
        const auto& d = *static_cast<const std::optional<schema::Date>*>(p);
        if (d) Leaf(name, d->Format(), depth);
        return;
      }
      case Kind::OptionalInt64: {
        const auto& d = *static_cast<const std::optional<std::int64_t>*>(p);
        if (d) Leaf(name, std::to_string(*d), depth);
        return;
      }
      case Kind::OptionalFloat: {
        const auto& d = *static_cast<const std::optional<double>*>(p);
        if (d) Leaf(name, base::FormatFloat(*d), depth);
        return;
      }
      case Kind::Record:
      case Kind::OptionalRecord: {
        schema::ConstRecordRef r = f.RecordAt(rec);
        if (r) Record(name, r, depth);
        return;
      }
      case Kind::Included:
      case Kind::OptionalIncluded: {
        schema::ConstRecordRef r = f.RecordAt(rec);
        // Included fields are written at the same depth, without an element around them.
        if (r) Fields(r, depth);
        return;
      }
      case Kind::RecordList:
        for (std::size_t i = 0, n = f.ListSize(rec); i < n; ++i) Record(name, f.ListAt(rec, i), depth);
        return;
      case Kind::TextList:
        for (const auto& s : *static_cast<const schema::List<std::string>*>(p)) Leaf(name, s, depth);
        return;
      case Kind::FloatList:
        for (double d : *static_cast<const schema::List<double>*>(p)) Leaf(name, base::FormatFloat(d), depth);
        return;
      case Kind::Object: {
        const auto& v = *static_cast<const schema::JsonValue*>(p);
        if (!v.null()) JsonNode(name, v.get(), depth);
        return;
      }
      case Kind::ObjectList:
        for (const auto& v : *static_cast<const schema::List<schema::JsonValue>*>(p)) {
          if (!v.null()) JsonNode(name, v.get(), depth);
        }
        return;
      case Kind::RawJson: {
        const auto& r = *static_cast<const schema::RawJson*>(p);
        if (!r.empty()) Leaf(name, r.text, depth);
        return;
      }
      case Kind::RawJsonList:
        for (const auto& r : *static_cast<const schema::List<schema::RawJson>*>(p)) {
          if (!r.empty()) Leaf(name, r.text, depth);
        }
        return;
      case Kind::TextMap: {
        const auto& m = *static_cast<const schema::TextMap*>(p);
        // Returning before Open avoids an empty element, and lets Close below count on at least
        // one nested entry.
        if (m.empty()) return;
        Open(name, depth);
        for (const auto& [k, v] : m) Leaf("Entry", v, depth + 1, k);
        Close(name, depth, true);
        return;
      }
      default: {
        // Other scalar kinds print as their default text, when set.
        auto v = fields::Member(fields::Value::Record(owner), name);
        if (v.ok() && !v->isNull()) Leaf(name, v->String(), depth);
        return;
      }
    }
  }

  // The top-level element is named after the record's schema, or "Item" for other values. Lists
  // are flattened into consecutive elements, and null writes nothing.
  void Item(const fields::Value& v) {
    using T = fields::Value::Type;
    switch (v.type()) {
      case T::Record: Record(v.record().schema->name(), v.record(), 0); return;
      case T::Json: JsonNode("Item", v.json(), 0); return;
      case T::List:
        for (const auto& e : v.list()) Item(e);
        return;
      case T::Null: return;
      default: Leaf("Item", v.String(), 0); return;
    }
  }

 private:
  void NewLine(std::size_t depth) {
    // The first element gets no break before it, so the text does not begin with an empty line.
    if (!out.empty()) out += '\n';
    Pad(out, depth * 2);
  }
};

}  // namespace

// The result has no XML declaration and no enclosing root; it is empty for a null item.
std::string XMLItem(const fields::Value& item) {
  XmlWriter w;
  w.Item(item);
  return std::move(w.out);
}

}  // namespace cav::handlers::render
