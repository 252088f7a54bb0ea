/*
 * Renders records as YAML, XML and CSV, and reads text replies. The three writers share one path:
 * JsonForm encodes the record as JSON and parses that text back into a tree, which each writer
 * then walks, so key order and left-out fields are settled by EncodeRecord alone. Reading goes the
 * other way, through DecodeBody for JSON and otherwise straight into a message field.
 */
#include "vdr/runtime/media.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

namespace cav::vdr::runtime {
namespace {

using json::Node;
using json::Type;

// The caller owns text because the nodes' raw views point into it; a string local to this function
// would leave them dangling. It must stay unchanged while the tree is in use.
base::Result<Node> JsonForm(ConstRecordRef record, std::string& text) {
  CAV_ASSIGN_OR_RETURN(text, EncodeRecord(record, false));
  return json::Parse(text);
}

void EmitYAML(YAML::Emitter& out, const Node& v) {
  switch (v.type) {
    case Type::Null: out << YAML::Null; return;
    case Type::Bool: out << YAML::TrueFalseBool << v.boolean; return;
    // Passed on as written rather than through a double, so that 1.50 keeps its zero and long
    // integers keep their digits.
    case Type::Number: out << std::string(v.raw); return;
    case Type::String: out << YAML::DoubleQuoted << v.text; return;
    case Type::Array:
      out << YAML::BeginSeq;
      for (const auto& [unused, item] : v.members) EmitYAML(out, item);
      out << YAML::EndSeq;
      return;
    case Type::Object:
      out << YAML::BeginMap;
      for (const auto& [key, member] : v.members) {
        out << YAML::Key << YAML::DoubleQuoted << key << YAML::Value;
        EmitYAML(out, member);
      }
      out << YAML::EndMap;
      return;
  }
}

// An XML name as element names need it: a letter or "_" first, then letters,
// digits, "-", "_" and ".". Names starting with "xml" are reserved.
bool IsXMLName(std::string_view s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  // Setting bit 0x20 turns a capital into its small letter, so "XML" and "Xml" are caught too.
  if (s.size() >= 3 && (s[0] | 0x20) == 'x' && (s[1] | 0x20) == 'm' && (s[2] | 0x20) == 'l') return false;
  for (char c : s) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

void AppendXML(pugi::xml_node parent, std::string_view key, const Node& v) {
  if (v.type == Type::Null) return;
  if (v.type == Type::Array) {
    // Items take the list's own key, so nested lists flatten: [[1,2],[3]] gives three sibling
    // elements, and an empty list gives none.
    for (const auto& [unused, item] : v.members) AppendXML(parent, key, item);
    return;
  }
  pugi::xml_node e;
  if (IsXMLName(key)) {
    e = parent.append_child(std::string(key).c_str());
  } else {
    e = parent.append_child("Entry");
    e.append_attribute("Key") = std::string(key).c_str();
  }
  switch (v.type) {
    case Type::Bool: e.text() = v.boolean ? "true" : "false"; return;
    case Type::Number: e.text() = std::string(v.raw).c_str(); return;
    case Type::String: e.text() = v.text.c_str(); return;
    case Type::Object:
      for (const auto& [k, member] : v.members) AppendXML(e, k, member);
      return;
    default: return;
  }
}

std::string CSVField(std::string_view f) {
  bool quote = f.find_first_of(",\"\r\n") != std::string_view::npos || (!f.empty() && (f[0] == ' ' || f[0] == '\t'));
  if (!quote) return std::string(f);
  std::string out = "\"";
  for (char c : f) {
    // A quote within the field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string CSVCell(const Node& v) {
  switch (v.type) {
    case Type::Null: return "";
    case Type::Bool: return v.boolean ? "true" : "false";
    case Type::String: return v.text;
    // A number has no white space and passes through unchanged; a list or object becomes one cell
    // of JSON text, which CSVField then quotes where needed.
    default: return json::Compact(v.raw);
  }
}

}  // namespace

base::Result<std::string> WriteYAML(ConstRecordRef record) {
  std::string text;
  CAV_ASSIGN_OR_RETURN(Node node, JsonForm(record, text));
  YAML::Emitter out;
  out.SetIndent(2);
  EmitYAML(out, node);
  if (!out.good()) return base::Errorf("cannot write {} as YAML", record.schema->name());
  std::string yaml = out.c_str();
  yaml += '\n';
  return yaml;
}

base::Result<std::string> WriteXML(ConstRecordRef record) {
  std::string text;
  CAV_ASSIGN_OR_RETURN(Node node, JsonForm(record, text));
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child(std::string(record.schema->name()).c_str());
  for (const auto& [key, member] : node.members) AppendXML(root, key, member);
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration);
  return out.str();
}

base::Result<std::string> WriteCSV(ConstRecordRef record) {
  std::string text;
  CAV_ASSIGN_OR_RETURN(Node node, JsonForm(record, text));
  std::string header, values;
  // Header and values grow in the same pass, which keeps the columns aligned. Fields that
  // EncodeRecord leaves out get no column, so two records of one type may differ in their headers.
  for (std::size_t i = 0; i < node.members.size(); ++i) {
    if (i) {
      header += ',';
      values += ',';
    }
    header += CSVField(node.members[i].first);
    values += CSVField(CSVCell(node.members[i].second));
  }
  return header + "\n" + values + "\n";
}

base::Error ReadText(std::string_view body, RecordRef record) {
  if (json::IsBlank(body)) return {};
  // Valid JSON of whatever kind is left to DecodeBody, whose result is final: a bare 404 is not
  // tried as message text.
  if (json::Parse(body).ok()) return DecodeBody(record, body);
  std::string_view text = body;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const schema::FlatField* f = record.schema->FindByKey("message");
  if (f != nullptr && f->field->kind == schema::Kind::Text) {
    // The type given to As has to match the field's kind, hence the separate branch for optional
    // text.
    f->field->As<std::string>(f->Owner(record.data)) = std::string(text);
    return {};
  }
  if (f != nullptr && f->field->kind == schema::Kind::OptionalText) {
    f->field->As<std::optional<std::string>>(f->Owner(record.data)) = std::string(text);
    return {};
  }
  return base::Errorf("a text reply cannot be read into {}", record.schema->name());
}

}  // namespace cav::vdr::runtime
