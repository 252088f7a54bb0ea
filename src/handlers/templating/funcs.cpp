// The built-in functions. "and" and "or" are evaluated by the executor, which
// stops at the first operand that decides the result.
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "base/percent.h"
#include "base/utf8.h"
#include "handlers/templating/internal.h"

namespace cav::handlers::templating {

namespace utf8 = base::utf8;
using Kind = Value::Kind;
using base::Result;

namespace {

using Args = std::span<const Value>;

Result<Value> Not(Args a, const Hooks&, const Budget&) { return Value::Bool(!Truth(a[0])); }

Result<Value> Len(Args a, const Hooks&, const Budget&) {
  const Value& v = a[0];
  switch (v.kind()) {
    case Kind::Text: return Value::Int(static_cast<std::int64_t>(v.text().size()));
    case Kind::List: return Value::Int(static_cast<std::int64_t>(v.list().size()));
    case Kind::Map: return Value::Int(static_cast<std::int64_t>(v.entries().size()));
    case Kind::Null: return base::Error::New("len of nil");
    default: return base::Errorf("len of type {}", TypeName(v));
  }
}

// An index into something of length `size` (`cap` for slices).
Result<std::size_t> IndexArg(const Value& index, std::size_t size) {
  if (index.isNull()) return base::Error::New("cannot index slice/array with nil");
  if (index.kind() != Kind::Int) {
    return base::Errorf("cannot index slice/array with type {}", TypeName(index));
  }
  std::int64_t x = index.integer();
  if (x < 0 || static_cast<std::uint64_t>(x) > size) {
    return base::Errorf("index out of range: {}", x);
  }
  return static_cast<std::size_t>(x);
}

Result<Value> Index(Args a, const Hooks&, const Budget&) {
  Value item = a[0];
  if (item.isNull()) return base::Error::New("index of untyped nil");
  for (const Value& index : a.subspan(1)) {
    switch (item.kind()) {
      case Kind::Text:
      case Kind::List: {
        std::size_t size = item.kind() == Kind::Text ? item.text().size() : item.list().size();
        CAV_ASSIGN_OR_RETURN(std::size_t x, IndexArg(index, size));
        if (x == size) return base::Errorf("index out of range: {}", x);
        if (item.kind() == Kind::Text) {
          item = Value::Int(static_cast<unsigned char>(item.text()[x]));
        } else {
          Value next = item.list()[x];
          item = std::move(next);
        }
        break;
      }
      case Kind::Map: {
        if (index.kind() != Kind::Text) {
          return base::Errorf("value has type {}; should be string", TypeName(index));
        }
        const Value* found = item.Find(index.text());
        // A missing key gives no value, as reading a map does.
        Value next = found != nullptr ? *found : Value::Null();
        item = std::move(next);
        break;
      }
      case Kind::Null: return base::Error::New("index of nil pointer");
      default: return base::Errorf("can't index item of type {}", TypeName(item));
    }
  }
  return item;
}

Result<Value> Slice(Args a, const Hooks&, const Budget&) {
  const Value& item = a[0];
  Args indexes = a.subspan(1);
  if (item.isNull()) return base::Error::New("slice of untyped nil");
  if (indexes.size() > 3) return base::Errorf("too many slice indexes: {}", indexes.size());
  std::size_t size = 0;
  switch (item.kind()) {
    case Kind::Text:
      if (indexes.size() == 3) return base::Error::New("cannot 3-index slice a string");
      size = item.text().size();
      break;
    case Kind::List: size = item.list().size(); break;
    default: return base::Errorf("can't slice item of type {}", TypeName(item));
  }
  std::array<std::size_t, 3> idx{0, size, size};
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    CAV_ASSIGN_OR_RETURN(idx[i], IndexArg(indexes[i], size));
  }
  if (idx[0] > idx[1]) return base::Errorf("invalid slice index: {} > {}", idx[0], idx[1]);
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return base::Errorf("invalid slice index: {} > {}", idx[1], idx[2]);
  }
  if (item.kind() == Kind::Text) return Value::Text(item.text().substr(idx[0], idx[1] - idx[0]));
  const auto& list = item.list();
  using Diff = std::vector<Value>::difference_type;
  return Value::List(std::vector<Value>(list.begin() + static_cast<Diff>(idx[0]),
                                        list.begin() + static_cast<Diff>(idx[1])));
}

// ---- comparisons ----

enum class Basic { Bool, Int, Float, Text, Date, None };

Basic BasicKind(const Value& v) {
  switch (v.kind()) {
    case Kind::Bool: return Basic::Bool;
    case Kind::Int: return Basic::Int;
    case Kind::Float: return Basic::Float;
    case Kind::Text: return Basic::Text;
    case Kind::Date: return Basic::Date;
    default: return Basic::None;
  }
}

Result<bool> Equal(const Value& x, const Value& y) {
  Basic kx = BasicKind(x), ky = BasicKind(y);
  if (x.isNull() || y.isNull()) {
    // A nil operand is equal only to nil, and comparable with anything.
    return x.isNull() && y.isNull();
  }
  if (kx == Basic::None) return base::Errorf("non-comparable type {}", TypeName(x));
  if (ky == Basic::None) return base::Errorf("non-comparable type {}", TypeName(y));
  if (kx != ky) return base::Error::New("incompatible types for comparison");
  switch (kx) {
    case Basic::Bool:
    case Basic::Int:
    case Basic::Date: return x.integer() == y.integer();
    case Basic::Float: return x.number() == y.number();
    case Basic::Text: return x.text() == y.text();
    case Basic::None: break;
  }
  return false;
}

Result<Value> Eq(Args a, const Hooks&, const Budget&) {
  if (a.size() < 2) return base::Error::New("missing argument for comparison");
  for (const Value& y : a.subspan(1)) {
    CAV_ASSIGN_OR_RETURN(bool eq, Equal(a[0], y));
    if (eq) return Value::Bool(true);
  }
  return Value::Bool(false);
}

Result<Value> Ne(Args a, const Hooks&, const Budget&) {
  CAV_ASSIGN_OR_RETURN(bool eq, Equal(a[0], a[1]));
  return Value::Bool(!eq);
}

Result<bool> Less(const Value& x, const Value& y) {
  Basic kx = BasicKind(x), ky = BasicKind(y);
  if (kx == Basic::None || kx == Basic::Bool || kx == Basic::Date || ky == Basic::None ||
      ky == Basic::Bool || ky == Basic::Date) {
    return base::Error::New("invalid type for comparison");
  }
  if (kx != ky) return base::Error::New("incompatible types for comparison");
  switch (kx) {
    case Basic::Int: return x.integer() < y.integer();
    case Basic::Float: return x.number() < y.number();
    case Basic::Text: return x.text() < y.text();
    default: break;
  }
  return false;
}

Result<Value> Lt(Args a, const Hooks&, const Budget&) {
  CAV_ASSIGN_OR_RETURN(bool lt, Less(a[0], a[1]));
  return Value::Bool(lt);
}

Result<Value> Le(Args a, const Hooks&, const Budget&) {
  CAV_ASSIGN_OR_RETURN(bool lt, Less(a[0], a[1]));
  if (lt) return Value::Bool(true);
  CAV_ASSIGN_OR_RETURN(bool eq, Equal(a[0], a[1]));
  return Value::Bool(eq);
}

Result<Value> Gt(Args a, const Hooks& h, const Budget& m) {
  CAV_ASSIGN_OR_RETURN(Value le, Le(a, h, m));
  return Value::Bool(!le.boolean());
}

Result<Value> Ge(Args a, const Hooks&, const Budget&) {
  CAV_ASSIGN_OR_RETURN(bool lt, Less(a[0], a[1]));
  return Value::Bool(!lt);
}

// ---- printing and escaping ----

Result<Value> Print(Args a, const Hooks& h, const Budget&) { return Value::Text(Sprint(a, h)); }
Result<Value> Println(Args a, const Hooks& h, const Budget&) { return Value::Text(Sprintln(a, h)); }

Result<Value> Printf(Args a, const Hooks& h, const Budget& budget) {
  if (a[0].kind() != Kind::Text) {
    return base::Errorf("wrong type for value; expected string; got {}", TypeName(a[0]));
  }
  CAV_ASSIGN_OR_RETURN(std::string s, Sprintf(a[0].text(), a.subspan(1), h, budget));
  return Value::Text(std::move(s));
}

// The text the escaping functions work on: a single text as it is, anything
// else as print would write it.
std::string EscapeInput(Args a, const Hooks& h) {
  if (a.size() == 1 && a[0].kind() == Kind::Text) return a[0].text();
  return Sprint(a, h);
}

Result<Value> Html(Args a, const Hooks& h, const Budget&) {
  std::string s = EscapeInput(a, h), out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&#34;"; break;
      case '\0': out += "\uFFFD"; break;
      default: out += c;
    }
  }
  return Value::Text(std::move(out));
}

Result<Value> Js(Args a, const Hooks& h, const Budget&) {
  std::string s = EscapeInput(a, h), out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = utf8::Decode(std::string_view(s).substr(i));
    std::string_view raw = std::string_view(s).substr(i, n);
    i += n;
    switch (r) {
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      case '"': out += "\\\""; continue;
      case '<': out += "\\u003C"; continue;
      case '>': out += "\\u003E"; continue;
      case '&': out += "\\u0026"; continue;
      case '=': out += "\\u003D"; continue;
      default: break;
    }
    if (r < ' ') {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(r));
    } else if (r < 0x80 || (utf8::IsPrint(r) && !(r == utf8::kError && n == 1))) {
      out += raw;
    } else {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(r));
    }
  }
  return Value::Text(std::move(out));
}

Result<Value> Urlquery(Args a, const Hooks& h, const Budget&) {
  return Value::Text(base::PercentEncodeBlankPlus(EscapeInput(a, h)));
}

constexpr Builtin kBuiltins[] = {
    {"and", 1, -1, nullptr},
    {"or", 1, -1, nullptr},
    {"not", 1, 1, Not},
    {"len", 1, 1, Len},
    {"index", 1, -1, Index},
    {"slice", 1, -1, Slice},
    {"eq", 1, -1, Eq},
    {"ne", 2, 2, Ne},
    {"lt", 2, 2, Lt},
    {"le", 2, 2, Le},
    {"gt", 2, 2, Gt},
    {"ge", 2, 2, Ge},
    {"print", 0, -1, Print},
    {"printf", 1, -1, Printf},
    {"println", 0, -1, Println},
    {"html", 0, -1, Html},
    {"js", 0, -1, Js},
    {"urlquery", 0, -1, Urlquery},
};

}  // namespace

const Builtin* FindBuiltin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

}  // namespace cav::handlers::templating
