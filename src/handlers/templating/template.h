// The double-brace template engine of the template output mode.
//
// Language: text outside "{{" and "}}" is copied; actions inside are
//   {{pipeline}}                      the pipeline's value in its default form
//   {{/* comment */}}                 nothing
//   {{if p}} {{else if p}} {{else}} {{end}}
//   {{range p}} {{else}} {{end}}      also {{range $v := p}}, {{range $i, $v := p}}
//   {{with p}} {{else}} {{end}}       also {{with $v := p}}
//   {{$x := p}} {{$x = p}}            declare / assign a variable
//   {{break}} {{continue}}            end the innermost range, or its turn;
//                                     only in the body of a range
//   {{define "name"}} {{end}}         a named template, at the top level only
//   {{template "name"}}               run a named template with nil as dot,
//   {{template "name" p}}             or with the pipeline's value
//   {{block "name" p}} {{end}}        define "name" and run it with p
// A "{{-" followed by a blank trims the white space before the action, a blank
// followed by "-}}" the white space after it. A pipeline is commands joined by
// "|"; the value of each is passed as the last argument of the next. A command
// is a field chain (".", ".A.B", "$", "$x.A", "(p).A"), a literal ("text" with
// escapes, `raw text`, 12, -1.5e3, 0x1F, 'c', true, false, nil) or a call of a
// built-in function: and or not len index slice eq ne lt le gt ge print printf
// println html js urlquery. There are no other functions and no methods.
//
// The text outside every {{define}} is the template named as Parse was told;
// it and the definitions share one set of names. A name that holds only
// white space gives way to a later template of that name, and never replaces
// one; two templates of one name that are not empty are a parse error. A
// named template is looked up when it is called (a missing one is an
// execution error), sees none of its caller's variables, and may call
// others and itself. A definition inside a block's body is one more named
// template; {{break}} and {{continue}} in a definition's body need a range
// of their own there.
//
// A variable declared in a branch lives to the end of that branch, one
// declared in the pipeline of if, range or with to its {{end}}; "$" is the
// data Execute was given. range visits lists in order
// and maps in key order; over nil it runs its {{else}}. A field of a record or
// a map that is not there is an execution error naming it ("index" of a
// missing map key gives nil instead). and/or stop at the operand that decides
// and give that operand. Everything that needs no data (functions and their
// argument counts, variables, operands given arguments) is checked by Parse.
//
// The default form of a value: text as it is, whole numbers in decimal,
// floating-point numbers in the shortest form that reads back (exponent form
// below 1e-4 and from 1e+06), "true"/"false", dates as their text, "<nil>" for
// null, lists as "[a b]", maps as "map[k:v]", records as "{v1 v2}", foreign
// values as the print hook gives them.
//
// Values belong to the small model below; the engine knows nothing of the
// caller's records. A caller's own value (a record seen through its schema, an
// entity wrapper) is a Foreign value: its fields and its default text form come
// from the Hooks given to Execute.
//
// The model is not the encoders' cli::fields::Value, on purpose: that one
// carries the program's results as they come (records through their schema,
// shared JSON documents, lazy pages) and prints them as the encoders do; this
// one has the kinds the language needs (maps in key order, records built in
// place, dates that compare by instant) and prints by the language's rules,
// with no tie to the schema or the client. handlers::TemplateValue turns a
// result into this model.
//
// Templates are immutable once parsed; one Template may be executed from
// several threads at once (each call with its own output and dot).
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace cav::handlers::templating {

class Value {
 public:
  enum class Kind : std::uint8_t {
    Null,     // no value (an unset reference); prints as "<nil>", false
    Bool,
    Int,      // signed 64-bit
    Float,    // 64-bit floating point
    Text,
    Date,     // a point in time: its printed text plus the instant for eq/ne
    List,
    Map,      // text keys, always held in key order
    Record,   // named fields in declaration order
    Foreign,  // a caller's value, read through the Hooks
  };
  using Entry = std::pair<std::string, Value>;

  Value() = default;  // Null
  static Value Null() { return Value(); }
  static Value Bool(bool v);
  static Value Int(std::int64_t v);
  static Value Float(double v);
  static Value Text(std::string v);
  // A date printed as `text`; two dates are equal when their instants are.
  static Value Date(std::string text, std::int64_t unixNanos);
  static Value List(std::vector<Value> items);
  // Entries are sorted by key; of two entries with one key the later wins.
  static Value Map(std::vector<Entry> entries);
  // Fields keep the given order; `typeName` names the record in messages.
  // The program's own records reach templates as Foreign values read
  // through the hooks; Record is for data built in place, as the tests do.
  static Value Record(std::string typeName, std::vector<Entry> fields);
  // `typeName` names the value in messages ("can't evaluate field X in type T").
  static Value Foreign(std::any value, std::string typeName = "value");

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }

  // Accessors for the matching kind; unspecified for another.
  bool boolean() const { return int_ != 0; }
  std::int64_t integer() const { return int_; }  // Int; Date: the instant in ns
  double number() const { return float_; }
  const std::string& text() const { return text_; }  // Text, Date; Record, Foreign: type name
  const std::vector<Value>& list() const { return *list_; }
  const std::vector<Entry>& entries() const { return *entries_; }  // Map, Record
  const std::any& foreign() const { return *foreign_; }

  // The entry of that key (Map) or field (Record), or nullptr.
  const Value* Find(std::string_view key) const;

 private:
  Kind kind_ = Kind::Null;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
  std::shared_ptr<const std::vector<Value>> list_;
  std::shared_ptr<const std::vector<Entry>> entries_;
  std::shared_ptr<const std::any> foreign_;
};

// How the engine reads Foreign values. Both hooks may be called from the
// thread that runs Execute only.
struct Hooks {
  // The field `name` of a foreign value, as a value of the model (possibly
  // Foreign again); nullopt when it has no such field (an execution error
  // naming the field); an error when reading it failed.
  std::function<base::Result<std::optional<Value>>(const std::any& value, std::string_view name)>
      field;
  // The default text form of a foreign value.
  std::function<std::string(const std::any& value)> print;
};

// Bounds that keep any template and data finite. The defaults are documented
// constants; tests and the fuzzer may lower them.
inline constexpr std::size_t kMaxDepth = 100;  // nested actions, parentheses
inline constexpr std::size_t kMaxOutputBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxRangeIterations = 1'000'000;  // per Execute, all ranges
inline constexpr std::size_t kMaxTemplateCalls = 1'000'000;    // per Execute
// Bodies of if, range and with and calls of named templates that an
// execution is inside at once; what bounds the stack a recursion takes.
inline constexpr std::size_t kMaxExecDepth = 1000;
struct Limits {
  std::size_t maxOutputBytes = kMaxOutputBytes;
  std::size_t maxRangeIterations = kMaxRangeIterations;
  std::size_t maxTemplateCalls = kMaxTemplateCalls;
};

// The detail of every parse and execution error, recoverable with
// err.As<TemplateError>(). The message reads
//   template: NAME:LINE:COL: MESSAGE                              (parse)
//   template: NAME:LINE:COL: executing "NAME" at <ACTION>: MESSAGE (execution)
// with LINE and COL counted from 1 (COL in bytes).
struct TemplateError : base::ErrorDetail {
  bool execution = false;
  int line = 0;
  int column = 0;
  std::string message;  // MESSAGE alone
};

class Template {
 public:
  // Appends the output for data `dot` to `out`. On failure the output written
  // before it stays in `out` and the error says where and why: a missing
  // field, a function's misuse, or a limit reached.
  base::Error Execute(std::string& out, const Value& dot, const Hooks& hooks = {},
                      const Limits& limits = {}) const;

  struct Tree;  // the parsed form, known to the engine's own files only

 private:
  friend base::Result<Template> Parse(std::string_view text, std::string_view name);
  explicit Template(std::shared_ptr<const Tree> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<const Tree> tree_;
};

// Parses the whole text; any error, with its position, comes before output.
base::Result<Template> Parse(std::string_view text, std::string_view name = "template");

}  // namespace cav::handlers::templating
