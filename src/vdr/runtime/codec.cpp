/*
 * Reads JSON into records, writes records as JSON and prints them as text for errors, guided by
 * each record's schema instead of its C++ type. Decoding goes from DecodeBody or DecodeNode to
 * DecodeRecordAt, which pairs members with fields, and on to DecodeField, which picks a reader by
 * kind and comes back for nested records. Writer and AppendRecordText walk the same tables the
 * other way. Values are reached through untyped pointers, so a field's kind must match its real
 * type. Decoding fills the target in place; a caller that needs all or nothing passes a fresh
 * record, as UnmarshalBinary does.
 */
#include "vdr/runtime/codec.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/http.h"
#include "base/json_text.h"
#include "vdr/runtime/datetime.h"

namespace cav::vdr::runtime {
namespace {

using schema::Field;
using schema::Kind;
using schema::List;
using schema::RawJson;
using json::Node;
using json::Type;

// Builds the path shown in errors: "" and "awsS3" give "awsS3", then "awsS3" and "name" give
// "awsS3.name".
std::string Join(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return fmt::format("{}.{}", path, key);
}

// Names the JSON type that was found but not the value, so the content of a wrongly typed member
// stays out of the message.
base::Error KindError(std::string_view path, std::string_view expected, const Node& v) {
  return base::Errorf("\"{}\": expected {}, got {}", path, expected, json::TypeName(v.type));
}

// Integer texts only: a fraction or exponent is the wrong kind of number.
template <class T>
base::Error ReadInt(std::string_view path, const Node& v, T& out) {
  // The wording follows the width of T, so both integer kinds share this reader.
  std::string_view expected = sizeof(T) == 4 ? "a 32-bit integer" : "a 64-bit integer";
  if (v.type != Type::Number) return KindError(path, expected, v);
  // from_chars takes the longest integer at the start and ignores the rest. For 1.5 it reads 1 and
  // stops at the point, so end falls short of the text and the later test refuses it; 1e3 fails in
  // the same way.
  auto [end, ec] = std::from_chars(v.raw.data(), v.raw.data() + v.raw.size(), out);
  // Tested first to give a clearer message: 2147483648 is a proper integer but one too large for
  // 32 bits.
  if (ec == std::errc::result_out_of_range) {
    return base::Errorf("\"{}\": {} is out of the range of {}", path, base::http::CapReplyText(std::string(v.raw)),
                        expected);
  }
  if (ec != std::errc() || end != v.raw.data() + v.raw.size()) {
    return base::Errorf("\"{}\": expected {}, got the number {}", path, expected,
                        base::http::CapReplyText(std::string(v.raw)));
  }
  return {};
}

base::Error DecodeRecordAt(const schema::RecordSchema& schema, void* data, const Node& node,
                           const std::string& path);

base::Error ReadText(std::string_view path, const Node& v, std::string& out) {
  if (v.type != Type::String) return KindError(path, "a string", v);
  out = v.text;
  return {};
}

base::Error ReadBool(std::string_view path, const Node& v, bool& out) {
  if (v.type != Type::Bool) return KindError(path, "true or false", v);
  out = v.boolean;
  return {};
}

base::Error ReadDate(std::string_view path, const Node& v, DateTime& out) {
  if (v.type != Type::String) return KindError(path, "a date-time string", v);
  auto parsed = ParseDateTime(v.text);
  // The parser's own reason is kept and the path put around it; out is assigned only after a
  // successful parse.
  if (!parsed.ok()) return parsed.error().Wrap(fmt::format("\"{}\"", path));
  out = *parsed;
  return {};
}

// An optional value: null clears it; anything else is read by read, and the
// value is left as it was when that fails.
template <class T, class Read>
base::Error ReadOptional(const Node& v, std::optional<T>& out, Read read) {
  if (v.type == Type::Null) {
    out.reset();
    return {};
  }
  T value{};
  CAV_RETURN_IF_ERROR(read(value));
  out = std::move(value);
  return {};
}

base::Error DecodeOptionalRecord(const Field& f, void* p, const Node& v, const std::string& path) {
  if (v.type == Type::Null) {
    f.optionalOps->reset(p);
    return {};
  }
  // The type is tested before the reset, so a member of the wrong type leaves the earlier record
  // in place.
  if (v.type != Type::Object) return KindError(path, "an object", v);
  // Starts from a new record, so when a key occurs twice the later object replaces the earlier one
  // instead of being merged into it.
  f.optionalOps->reset(p);
  return DecodeRecordAt(f.nested(), f.optionalOps->emplace(p), v, path);
}

// A list of records: null makes it the null list; a null item stays a
// default record.
base::Error DecodeRecordList(const Field& f, void* p, const Node& v, const std::string& path) {
  if (v.type == Type::Null) {
    f.listOps->setNull(p);
    return {};
  }
  if (v.type != Type::Array) return KindError(path, "an array", v);
  // Clearing drops items from an earlier member with the same key. Marking the list present then
  // keeps [] apart from null, a difference Writer preserves.
  f.listOps->setNull(p);
  f.listOps->markPresent(p);
  std::size_t i = 0;
  for (const auto& [unused, item] : v.members) {
    std::string at = fmt::format("{}[{}]", path, i++);
    // Appended before the item is looked at, so a null item still takes its place and later items
    // keep their positions. The pointer is used only until the next append.
    void* r = f.listOps->append(p);
    if (item.type == Type::Null) continue;
    if (item.type != Type::Object) return KindError(at, "an object", item);
    CAV_RETURN_IF_ERROR(DecodeRecordAt(f.nested(), r, item, at));
  }
  return {};
}

// A list of texts: null makes it the null list; a null item is an empty text.
base::Error ReadTextList(std::string_view path, const Node& v, List<std::string>& l) {
  if (v.type == Type::Null) {
    l.SetNull();
    return {};
  }
  if (v.type != Type::Array) return KindError(path, "an array of strings", v);
  // Filled aside and moved in at the end, so a bad item leaves l as it was; DecodeRecordList, in
  // contrast, fills its list in place.
  List<std::string> out;
  out.MarkPresent();
  std::size_t i = 0;
  for (const auto& [unused, item] : v.members) {
    if (item.type != Type::String && item.type != Type::Null) {
      return KindError(fmt::format("{}[{}]", path, i), "a string", item);
    }
    out.push_back(item.text);
    ++i;
  }
  l = std::move(out);
  return {};
}

// A list of free-form values, each kept as compact JSON text.
base::Error ReadRawJsonList(std::string_view path, const Node& v, List<RawJson>& l) {
  if (v.type == Type::Null) {
    l.SetNull();
    return {};
  }
  if (v.type != Type::Array) return KindError(path, "an array", v);
  List<RawJson> out;
  out.MarkPresent();
  // Items may be of any type, so none is refused, and a null item is kept as the text null.
  for (const auto& [unused, item] : v.members) out.push_back(RawJson{json::Compact(item.raw)});
  l = std::move(out);
  return {};
}

// Reads one member into its field. A null leaves a plain value as it is and
// clears an optional value or a list.
base::Error DecodeField(const Field& f, void* owner, const Node& v, const std::string& path) {
  // Each cast below trusts f.kind to describe what p points to; a wrong kind in a schema would be
  // undefined behaviour, not an error.
  void* p = f.Ptr(owner);
  const bool null = v.type == Type::Null;
  switch (f.kind) {
    case Kind::Text: return null ? base::Error() : ReadText(path, v, *static_cast<std::string*>(p));
    case Kind::OptionalText:
      return ReadOptional(v, *static_cast<std::optional<std::string>*>(p),
                          [&](std::string& t) { return ReadText(path, v, t); });
    case Kind::Int32: return null ? base::Error() : ReadInt(path, v, *static_cast<std::int32_t*>(p));
    case Kind::Int64: return null ? base::Error() : ReadInt(path, v, *static_cast<std::int64_t*>(p));
    case Kind::OptionalInt32:
      return ReadOptional(v, *static_cast<std::optional<std::int32_t>*>(p),
                          [&](std::int32_t& i) { return ReadInt(path, v, i); });
    case Kind::OptionalInt64:
      return ReadOptional(v, *static_cast<std::optional<std::int64_t>*>(p),
                          [&](std::int64_t& i) { return ReadInt(path, v, i); });
    case Kind::Bool: return null ? base::Error() : ReadBool(path, v, *static_cast<bool*>(p));
    case Kind::OptionalDate:
      return ReadOptional(v, *static_cast<std::optional<DateTime>*>(p),
                          [&](DateTime& d) { return ReadDate(path, v, d); });
    case Kind::OptionalRecord: return DecodeOptionalRecord(f, p, v, path);
    case Kind::Record:
      // A nested record held by value cannot be absent, so null leaves its contents alone.
      if (null) return {};
      if (v.type != Type::Object) return KindError(path, "an object", v);
      return DecodeRecordAt(f.nested(), p, v, path);
    case Kind::RecordList: return DecodeRecordList(f, p, v, path);
    case Kind::TextList: return ReadTextList(path, v, *static_cast<List<std::string>*>(p));
    case Kind::RawJson:
      // Null becomes empty text, which Writer turns back into null unless the field is omitted
      // when empty.
      static_cast<RawJson*>(p)->text = null ? std::string() : json::Compact(v.raw);
      return {};
    case Kind::RawJsonList: return ReadRawJsonList(path, v, *static_cast<List<RawJson>*>(p));
    // A new kind needs a case here, in Writer::Value and in AppendFieldText.
    default:
      return base::Errorf("\"{}\": fields of kind {} are not read here", path, schema::KindName(f.kind));
  }
}

base::Error DecodeRecordAt(const schema::RecordSchema& schema, void* data, const Node& node,
                           const std::string& path) {
  // Null counts as nothing to read: a body of null succeeds and leaves the record unchanged.
  if (node.type == Type::Null) return {};
  if (node.type != Type::Object) {
    return base::Errorf("{}expected an object, got {}",
                        path.empty() ? std::string() : fmt::format("\"{}\": ", path),
                        json::TypeName(node.type));
  }
  // Members matched only by letter case go first, so that an exact match
  // wins whatever the order of the members.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [key, value] : node.members) {
      bool exact = false;
      const schema::FlatField* fl = schema.FindByKey(key, &exact);
      // Unknown keys are skipped. Pass 0 takes the inexact matches and pass 1 the exact ones: for
      // {"id":"a","ID":"b"} and the key id, pass 0 stores b and pass 1 overwrites it with a.
      // Within one pass the later member wins.
      if (fl == nullptr || exact != (pass == 1)) continue;
      // The path uses the key from the schema, not the spelling found in the text.
      CAV_RETURN_IF_ERROR(DecodeField(*fl->field, fl->Owner(data), value, Join(path, fl->field->key)));
    }
  }
  return {};
}

// ---- Writing ----

class Writer {
 public:
  explicit Writer(bool htmlSafe) : html_(htmlSafe) {}
  std::string out;

  base::Error Record(ConstRecordRef r) {
    out += '{';
    bool first = true;
    for (const schema::FlatField& fl : r.schema->jsonFields()) {
      const Field& f = *fl.field;
      const void* owner = fl.Owner(r.data);
      // A field with no owner cannot be read and is skipped, as is an empty one marked omitEmpty.
      if (owner == nullptr || (f.omitEmpty && f.IsEmpty(owner))) continue;
      // The comma depends on whether something was written, not on the position in the table,
      // since leading fields may have been skipped.
      if (!first) out += ',';
      first = false;
      base::AppendJSONString(out, f.key, html_);
      out += ':';
      CAV_RETURN_IF_ERROR(Value(f, owner));
    }
    out += '}';
    return {};
  }

 private:
  void Text(std::string_view s) { base::AppendJSONString(out, s, html_); }

  base::Error Raw(const RawJson& r) {
    if (r.empty()) {
      out += "null";
      return {};
    }
    // The text may have been set by code rather than decoded, so it is parsed again just to prove
    // it is JSON; otherwise it could break the document around it.
    auto parsed = json::Parse(r.text);
    if (!parsed.ok()) return parsed.error().Wrap("a free-form value is not JSON");
    std::string compact = json::Compact(r.text);
    // Free-form text does not pass through AppendJSONString, so its HTML escaping has to happen
    // here.
    out += html_ ? base::EscapeHTMLInJSON(compact) : compact;
    return {};
  }

  template <class T, class Fn>
  base::Error EachOf(const List<T>& l, Fn each) {
    // A null list gives null and an empty one [], matching what decoding tells apart.
    if (l.null()) {
      out += "null";
      return {};
    }
    out += '[';
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (i) out += ',';
      CAV_RETURN_IF_ERROR(each(l[i]));
    }
    out += ']';
    return {};
  }

  base::Error Value(const Field& f, const void* owner) {
    const void* p = f.Ptr(owner);
    switch (f.kind) {
      case Kind::Text: Text(*static_cast<const std::string*>(p)); return {};
      case Kind::OptionalText: {
        const auto& t = *static_cast<const std::optional<std::string>*>(p);
        if (t) {
          Text(*t);
        } else {
          out += "null";
        }
        return {};
      }
      case Kind::Int32: out += std::to_string(*static_cast<const std::int32_t*>(p)); return {};
      case Kind::Int64: out += std::to_string(*static_cast<const std::int64_t*>(p)); return {};
      case Kind::OptionalInt32: {
        const auto& i = *static_cast<const std::optional<std::int32_t>*>(p);
        out += i ? std::to_string(*i) : "null";
        return {};
      }
      case Kind::OptionalInt64: {
        const auto& i = *static_cast<const std::optional<std::int64_t>*>(p);
        out += i ? std::to_string(*i) : "null";
        return {};
      }
      case Kind::Bool: out += *static_cast<const bool*>(p) ? "true" : "false"; return {};
      case Kind::OptionalDate: {
        const auto& d = *static_cast<const std::optional<DateTime>*>(p);
        if (d) {
          // The formatted date goes through Text to get its quotes.
          Text(FormatDateTime(*d));
        } else {
          out += "null";
        }
        return {};
      }
      case Kind::Record: return Record(f.RecordAt(owner));
      case Kind::OptionalRecord: {
        ConstRecordRef r = f.RecordAt(owner);
        if (!r) {
          out += "null";
          return {};
        }
        return Record(r);
      }
      // The item type is unknown here, so EachOf cannot be used; size and items come through the
      // field's list functions.
      case Kind::RecordList: {
        if (f.listOps->null(p)) {
          out += "null";
          return {};
        }
        out += '[';
        for (std::size_t i = 0, n = f.ListSize(owner); i < n; ++i) {
          if (i) out += ',';
          CAV_RETURN_IF_ERROR(Record(f.ListAt(owner, i)));
        }
        out += ']';
        return {};
      }
      case Kind::TextList:
        return EachOf(*static_cast<const List<std::string>*>(p), [this](const std::string& s) {
          Text(s);
          return base::Error();
        });
      case Kind::RawJson: return Raw(*static_cast<const RawJson*>(p));
      case Kind::RawJsonList:
        return EachOf(*static_cast<const List<RawJson>*>(p),
                      [this](const RawJson& r) { return Raw(r); });
      // Fails rather than leaving a key without a value in the output.
      default:
        return base::Errorf("fields of kind {} are not written here", schema::KindName(f.kind));
    }
  }

  bool html_;
};

// ---- Error texts ----

void AppendRecordText(std::string& out, ConstRecordRef r);

// Items are parted by spaces without quotes, and a null list looks like an empty one: this text is
// for people and is not meant to be parsed.
template <class T, class Fn>
void ListText(std::string& out, const List<T>& l, Fn each) {
  out += '[';
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (i) out += ' ';
    each(l[i]);
  }
  out += ']';
}

void AppendFieldText(std::string& out, const Field& f, const void* owner) {
  const void* p = f.Ptr(owner);
  // Comes before the switch, so a secret key masks its value whatever the kind, a whole nested
  // record included. An empty value is not masked, which lets a reader see that it is missing.
  if (IsSecretKey(f.key) && !f.IsEmpty(owner)) {
    out += base::http::kMask;
    return;
  }
  switch (f.kind) {
    case Kind::Text: out += *static_cast<const std::string*>(p); return;
    case Kind::OptionalText: {
      const auto& t = *static_cast<const std::optional<std::string>*>(p);
      out += t ? *t : "<nil>";
      return;
    }
    case Kind::Int32: out += std::to_string(*static_cast<const std::int32_t*>(p)); return;
    case Kind::Int64: out += std::to_string(*static_cast<const std::int64_t*>(p)); return;
    case Kind::OptionalInt32: {
      const auto& i = *static_cast<const std::optional<std::int32_t>*>(p);
      out += i ? std::to_string(*i) : "<nil>";
      return;
    }
    case Kind::Bool: out += *static_cast<const bool*>(p) ? "true" : "false"; return;
    case Kind::OptionalDate: {
      const auto& d = *static_cast<const std::optional<DateTime>*>(p);
      // An absent date prints as the default DateTime, not as <nil> like other absent values.
      out += FormatDateTime(d.value_or(DateTime()));
      return;
    }
    case Kind::Record:
    case Kind::OptionalRecord: {
      ConstRecordRef r = f.RecordAt(owner);
      if (r) {
        AppendRecordText(out, r);
      } else {
        out += "<nil>";
      }
      return;
    }
    case Kind::RecordList: {
      out += '[';
      for (std::size_t i = 0, n = f.ListSize(owner); i < n; ++i) {
        if (i) out += ' ';
        AppendRecordText(out, f.ListAt(owner, i));
      }
      out += ']';
      return;
    }
    case Kind::TextList:
      ListText(out, *static_cast<const List<std::string>*>(p),
               [&out](const std::string& s) { out += s; });
      return;
    case Kind::RawJson: {
      const auto& r = *static_cast<const RawJson*>(p);
      out += r.empty() ? "<nil>" : r.text;
      return;
    }
    case Kind::RawJsonList:
      ListText(out, *static_cast<const List<RawJson>*>(p), [&out](const RawJson& r) {
        out += r.empty() ? "<nil>" : r.text;
      });
      return;
    // This walk returns no error, so a kind without a case prints a question mark.
    default: out += "?"; return;
  }
}

// Lists every field by its name, empty ones too: a PartEtag with tag abc and part 3 gives
// &{Etag:abc Part:3}. Nested records come back here through AppendFieldText.
void AppendRecordText(std::string& out, ConstRecordRef r) {
  out += "&{";
  bool first = true;
  for (const Field& f : r.schema->fields()) {
    if (!first) out += ' ';
    first = false;
    out += f.name;
    out += ':';
    AppendFieldText(out, f, r.data);
  }
  out += '}';
}

}  // namespace

base::Error DecodeNode(RecordRef record, const json::Node& node) {
  // The path starts empty, so errors name fields relative to this record. The record's name is
  // added only here, once, and not at each nested level.
  base::Error err = DecodeRecordAt(*record.schema, record.data, node, "");
  if (err) return err.Wrap(fmt::format("decoding {}", record.schema->name()));
  return {};
}

base::Error DecodeBody(RecordRef record, std::string_view body) {
  // A blank body is accepted and leaves the record unchanged, unlike in UnmarshalBinary, which
  // hands its text straight to the parser.
  if (json::IsBlank(body)) return {};
  auto node = json::Parse(body);
  if (!node.ok()) return node.error().Wrap(fmt::format("decoding {}", record.schema->name()));
  // DecodeNode adds the record's name to its own errors, so they are not wrapped a second time.
  return DecodeNode(record, *node);
}

// htmlSafe decides whether '<', '>' and '&' are escaped, in plain texts and free-form values
// alike.
base::Result<std::string> EncodeRecord(ConstRecordRef record, bool htmlSafe) {
  Writer w(htmlSafe);
  // On failure the partly written text is dropped with the writer, so a caller never gets half a
  // document.
  if (base::Error err = w.Record(record)) {
    return err.Wrap(fmt::format("encoding {}", record.schema->name()));
  }
  // The move is needed because out is a member of w, which a plain return would copy.
  return std::move(w.out);
}

std::string RecordText(ConstRecordRef record) {
  std::string out;
  AppendRecordText(out, record);
  return out;
}

// Compares whole keys with their letter case: "signature" matches and "Signature" does not. An
// entry works only when spelled exactly like the JSON key in the schema, so renaming such a key
// means changing this list too.
bool IsSecretKey(std::string_view key) {
  static constexpr std::string_view kSecret[] = {
      "access_Key_Id",   "secret_Access_Key", "session_Token",     "serverSideEncryptionKey",
      "presignedUrl",    "singlePartUrl",     "multipartTemplate", "signature",
  };
  for (std::string_view s : kSecret) {
    if (s == key) return true;
  }
  return false;
}

}  // namespace cav::vdr::runtime
