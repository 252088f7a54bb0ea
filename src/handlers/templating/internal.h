// The parsed form of a template and the helpers the parser, the executor and
// the built-in functions share. Private to this package.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "handlers/templating/template.h"

namespace cav::handlers::templating {

// A stretch of the template text, in bytes; `end` is one past the last byte.
struct Span {
  std::size_t pos = 0;
  std::size_t end = 0;
};

struct Pipe;
struct Builtin;

// One argument of a command: a term, then the field names applied to it.
struct Operand {
  enum class Type { Field, Variable, Dot, Nil, Constant, Function, Pipe };
  Type type = Type::Dot;
  Span span;
  std::string name;                 // Variable: "$x"; Function: its name
  Value constant;                   // Constant: bool, number or text
  const Builtin* function = nullptr;
  std::shared_ptr<const Pipe> pipe;  // Pipe: the parenthesised pipeline
  // Field: the names after the dot (".A.B" is {"A", "B"}); the others: the
  // names after the term ("$x.A", "(p).A").
  std::vector<std::string> fields;
};

struct Command {
  Span span;
  std::vector<Operand> args;
};

struct Pipe {
  Span span;
  bool isAssign = false;          // "=" rather than ":="
  std::vector<std::string> decl;  // declared or assigned variables
  std::vector<Command> cmds;
};

struct Node {
  // Template: {{template "name"}}, {{template "name" pipeline}}, and the
  // call a {{block}} makes of the definition it adds.
  enum class Type { Text, Action, If, Range, With, Template, Break, Continue };
  Type type = Type::Text;
  Span span;
  std::string text;  // Text; Template: the name called
  Pipe pipe;         // Action, If, Range, With; Template when hasPipe
  bool hasPipe = false;
  std::vector<Node> list;
  std::vector<Node> elseList;
};

// The named templates of one parse: the text outside every {{define}} under
// the name given to Parse, and each definition under its own name.
struct Template::Tree {
  std::string name;
  std::string source;
  std::map<std::string, std::vector<Node>, std::less<>> definitions;
};

// Line and column (from 1, the column in bytes) of a byte offset.
std::pair<int, int> LineColumn(std::string_view source, std::size_t pos);

// ---- values ----

// The kind's name in messages: "int", "string", "list", a record's type ...
std::string TypeName(const Value& v);
// Truthiness: false, 0, empty text, list or map, and null are false.
bool Truth(const Value& v);
// The default text form (the "%v" form).
void AppendDefault(std::string& out, const Value& v, const Hooks& hooks);
std::string Default(const Value& v, const Hooks& hooks);
// Operands joined with a blank where neither of two neighbours is text.
std::string Sprint(std::span<const Value> args, const Hooks& hooks);
// Operands always joined with a blank, then a line feed.
std::string Sprintln(std::span<const Value> args, const Hooks& hooks);
// What is left of the output limit: a function that builds a text fails
// rather than make one longer than `left`.
struct Budget {
  std::size_t left = 0;
  std::size_t limit = 0;  // the whole limit, for messages
};

// printf: %v %s %q %d %b %o %O %x %X %c %U %t %e %E %f %F %g %G with the flags
// "+-# 0", widths, precisions, "*" and "[n]" argument indexes. A misused
// directive shows in the text ("%!d(string=x)"); fails only when the result
// would pass the budget.
base::Result<std::string> Sprintf(std::string_view format, std::span<const Value> args,
                                  const Hooks& hooks, const Budget& budget);

// ---- built-in functions ----

struct Builtin {
  std::string_view name;
  int minArgs;
  int maxArgs;  // -1: any number
  // Null for "and" and "or", which the executor evaluates lazily.
  base::Result<Value> (*call)(std::span<const Value> args, const Hooks& hooks,
                              const Budget& budget);
};

// The built-in function of that name, or nullptr.
const Builtin* FindBuiltin(std::string_view name);

}  // namespace cav::handlers::templating
