// The executor: walks the tree over the data, writing into the caller's text.
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "handlers/templating/internal.h"

namespace cav::handlers::templating {

using base::Error;
using base::Result;
using Kind = Value::Kind;

namespace {

// One Exec serves one run: Execute builds it, calls Run, and drops it. Walk goes through node
// lists, WalkNode evaluates pipelines and sends text through Write, where the output limit is
// checked. The counters, the variable stack vars_ and the loop_ flag are shared by the whole
// recursion, so a step that raises depth_ or pushes variables has to undo that before its siblings
// run. An error unwinds through every level and ends the run.
class Exec {
 public:
  // start_ remembers how much text the caller's string already held, so that text does not count
  // against the output limit.
  Exec(const Template::Tree& tree, std::string& out, const Hooks& hooks, const Limits& limits)
      : tree_(tree), out_(out), start_(out.size()), hooks_(hooks), limits_(limits), running_(&tree.name) {}

  // "$" goes in first, at the bottom of vars_, so a lookup from the top reaches it last. A tree
  // without a definition under its own name succeeds and writes nothing.
  Error Run(const Value& dot) {
    vars_.emplace_back("$", dot);
    auto main = tree_.definitions.find(tree_.name);
    if (main == tree_.definitions.end()) return Error();
    return Walk(dot, main->second);
  }

 private:
  Error Fail(Span at, std::string message) const {
    auto [line, col] = LineColumn(tree_.source, at.pos);
    std::string_view where = std::string_view(tree_.source).substr(at.pos, at.end - at.pos);
    auto detail = std::make_shared<TemplateError>();
    detail->execution = true;
    detail->line = line;
    detail->column = col;
    detail->message = message;
    return Error::WithDetail(fmt::format("template: {}:{}:{}: executing \"{}\" at <{}>: {}", tree_.name,
                                         line, col, *running_, where, message),
                             std::move(detail));
  }

  Error Write(Span at, std::string_view s) {
    // The check comes before the append, so a piece that does not fit is refused whole while
    // earlier output stays. With start_ 4, size 12 and a limit of 10, two more bytes pass (12 - 4
    // + 2 = 10) and three fail.
    if (out_.size() - start_ + s.size() > limits_.maxOutputBytes) {
      return Fail(at, fmt::format("output exceeds the limit of {} bytes", limits_.maxOutputBytes));
    }
    out_.append(s);
    return Error();
  }

  // The output budget left, for printf.
  Budget Left() const {
    std::size_t used = out_.size() - start_;
    // The comparison comes first because the sizes are unsigned: a plain subtraction would wrap to
    // a huge budget if used were above the limit.
    return {used >= limits_.maxOutputBytes ? 0 : limits_.maxOutputBytes - used, limits_.maxOutputBytes};
  }

  // Stops after a {{break}} or {{continue}}, which the innermost range takes.
  Error Walk(const Value& dot, const std::vector<Node>& list) {
    for (const Node& n : list) {
      CAV_RETURN_IF_ERROR(WalkNode(dot, n));
      // A pending break or continue returns success, not an error. Every enclosing Walk sees the
      // same flag and stops too, until WalkRange clears it.
      if (loop_ != Loop::Next) return Error();
    }
    return Error();
  }

  // Every body entered and every template called is one level deeper; the
  // levels are bounded so that no template exhausts the stack.
  Error Enter(Span at) {
    // After a successful Enter the caller must lower depth_ again. A failed one leaves it raised,
    // as the error ends the run.
    if (++depth_ > kMaxExecDepth) {
      return Fail(at, fmt::format("exceeded maximum template depth ({})", kMaxExecDepth));
    }
    return Error();
  }

  // A named template runs with the value as its dot and "$", and with none
  // of the caller's variables.
  Error WalkTemplate(const Value& dot, const Node& n) {
    auto called = tree_.definitions.find(n.text);
    if (called == tree_.definitions.end()) {
      return Fail(n.span, fmt::format("template {} not defined", base::Quote(n.text)));
    }
    // Counts calls over the whole run, not nesting, so a template called in a loop uses this limit
    // up even though depth_ stays low.
    if (++calls_ > limits_.maxTemplateCalls) {
      return Fail(n.span, fmt::format("template calls exceed the limit of {}", limits_.maxTemplateCalls));
    }
    Value data;
    if (n.hasPipe) {
      // The argument is evaluated before vars_ is swapped out, since it may name the caller's
      // variables.
      CAV_ASSIGN_OR_RETURN(data, EvalPipeline(dot, n.pipe, true));
    }
    CAV_RETURN_IF_ERROR(Enter(n.span));
    // The caller's variables and template name are put back after the walk whether or not it
    // failed.
    std::vector<std::pair<std::string, Value>> callerVars = std::exchange(vars_, {{"$", data}});
    const std::string* caller = std::exchange(running_, &called->first);
    Error err = Walk(data, called->second);
    running_ = caller;
    vars_ = std::move(callerVars);
    --depth_;
    return err;
  }

  Error WalkNode(const Value& dot, const Node& n) {
    switch (n.type) {
      case Node::Type::Text: return Write(n.span, n.text);
      case Node::Type::Action: {
        CAV_ASSIGN_OR_RETURN(Value v, EvalPipeline(dot, n.pipe, true));
        // A declaration prints nothing.
        if (!n.pipe.decl.empty()) return Error();
        if (v.kind() == Kind::Text) return Write(n.pipe.span, v.text());
        // Formatted into a separate string first, so that Write can check its length before the
        // caller's text grows.
        std::string text;
        AppendDefault(text, v, hooks_);
        return Write(n.pipe.span, text);
      }
      case Node::Type::If:
      case Node::Type::With: {
        // Taken before the pipeline runs, so a variable declared in the condition is visible in
        // both branches and dropped after them.
        std::size_t mark = vars_.size();
        CAV_ASSIGN_OR_RETURN(Value v, EvalPipeline(dot, n.pipe, true));
        CAV_RETURN_IF_ERROR(Enter(n.span));
        Error err;
        if (Truth(v)) {
          // "with" moves the dot to the value for its main branch; its else branch keeps the outer
          // dot.
          err = Walk(n.type == Node::Type::With ? v : dot, n.list);
        } else {
          err = Walk(dot, n.elseList);
        }
        --depth_;
        vars_.resize(mark);
        return err;
      }
      case Node::Type::Range: {
        std::size_t mark = vars_.size();
        CAV_RETURN_IF_ERROR(Enter(n.span));
        Error err = WalkRange(dot, n);
        --depth_;
        vars_.resize(mark);
        return err;
      }
      case Node::Type::Template: return WalkTemplate(dot, n);
      case Node::Type::Break:
        loop_ = Loop::Break;
        return Error();
      case Node::Type::Continue:
        loop_ = Loop::Continue;
        return Error();
    }
    return Error();
  }

  Error WalkRange(const Value& dot, const Node& n) {
    // Evaluated without declaring, because the variables take the elements and not the whole
    // collection.
    CAV_ASSIGN_OR_RETURN(Value v, EvalPipeline(dot, n.pipe, false));
    const auto& decl = n.pipe.decl;
    // With one variable it takes the element; with two, the index or key and
    // the element.
    std::size_t varsAt = vars_.size();
    // New loop variables get their slots once, below bodyMark, and are overwritten on each pass.
    // An assigning range adds no slots and changes existing variables instead.
    if (!n.pipe.isAssign) {
      for (const auto& name : decl) vars_.emplace_back(name, Value());
    }
    std::size_t bodyMark = vars_.size();
    bool stop = false;  // a {{break}} ended the range
    auto iteration = [&](Value key, const Value& elem) -> Error {
      // The count runs over all ranges of the execution: an outer range of 10 with an inner one of
      // 20 uses 10 + 200 = 210 iterations.
      if (++iterations_ > limits_.maxRangeIterations) {
        return Fail(n.pipe.span,
                    fmt::format("range iterations exceed the limit of {}", limits_.maxRangeIterations));
      }
      if (!decl.empty()) {
        if (n.pipe.isAssign) {
          if (decl.size() == 2) {
            Assign(decl[0], std::move(key));
            Assign(decl[1], elem);
          } else {
            Assign(decl[0], elem);
          }
        } else if (decl.size() == 2) {
          // Slots are reached by index, since variables pushed by the body may reallocate vars_
          // and would invalidate a kept reference.
          vars_[varsAt].second = std::move(key);
          vars_[varsAt + 1].second = elem;
        } else {
          vars_[varsAt].second = elem;
        }
      }
      Error err = Walk(elem, n.list);
      // Drops what the body declared but keeps the loop variables, which lie below the mark.
      vars_.resize(bodyMark);
      // The break is noted in stop before the flag is cleared; clearing it keeps an enclosing
      // range from stopping as well.
      if (loop_ == Loop::Break) stop = true;
      loop_ = Loop::Next;
      return err;
    };
    switch (v.kind()) {
      case Kind::List:
        if (v.list().empty()) break;
        for (std::size_t i = 0; i < v.list().size() && !stop; ++i) {
          CAV_RETURN_IF_ERROR(iteration(Value::Int(static_cast<std::int64_t>(i)), v.list()[i]));
        }
        return Error();
      case Kind::Map:
        if (v.entries().empty()) break;
        for (const auto& [key, elem] : v.entries()) {
          // Leaves the loop, not the switch, so a range ended by a break returns below and does
          // not run the else branch.
          if (stop) break;
          CAV_RETURN_IF_ERROR(iteration(Value::Text(key), elem));
        }
        return Error();
      case Kind::Null: break;  // nothing to iterate over: the else branch
      default:
        return Fail(n.pipe.span, fmt::format("range can't iterate over {}", Default(v, hooks_)));
    }
    // Runs with the outer dot and outside the iteration lambda, so a break or continue in the else
    // branch stays set for the enclosing range.
    return Walk(dot, n.elseList);
  }

  void Assign(const std::string& name, Value v) {
    // Searches from the innermost variable outwards, so a shadowed outer variable of the same name
    // keeps its value.
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->first == name) {
        it->second = std::move(v);
        return;
      }
    }
  }

  // Evaluates the commands in order, each receiving the value of the one
  // before as its last argument; then declares or assigns its variables when
  // `declare` is set.
  Result<Value> EvalPipeline(const Value& dot, const Pipe& pipe, bool declare) {
    Value v;
    bool piped = false;
    for (const Command& cmd : pipe.cmds) {
      // The first command gets a null pointer, which tells "nothing piped" apart from a piped null
      // value. In {{3 | printf "%d-%d" 2}} the call receives the format, then 2, then 3.
      CAV_ASSIGN_OR_RETURN(v, EvalCommand(dot, cmd, piped ? &v : nullptr));
      piped = true;
    }
    if (declare) {
      for (const auto& name : pipe.decl) {
        if (pipe.isAssign) {
          Assign(name, v);
        } else {
          vars_.emplace_back(name, v);
        }
      }
    }
    return v;
  }

  Result<Value> EvalCommand(const Value& dot, const Command& cmd, const Value* final) {
    // Relies on a command having at least one operand.
    const Operand& head = cmd.args[0];
    if (head.type == Operand::Type::Function) {
      return EvalCall(dot, head, std::span<const Operand>(cmd.args).subspan(1), final, cmd.span);
    }
    // The parser allows no arguments here.
    return EvalOperand(dot, head);
  }

  Result<Value> EvalOperand(const Value& dot, const Operand& op) {
    switch (op.type) {
      case Operand::Type::Field: return FieldChain(dot, op);
      case Operand::Type::Variable: {
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->first == op.name) return FieldChain(it->second, op);
        }
        return Fail(op.span, fmt::format("undefined variable: {}", op.name));
      }
      case Operand::Type::Dot: return dot;
      case Operand::Type::Nil: return Value::Null();
      case Operand::Type::Constant: return op.constant;
      case Operand::Type::Function: return EvalCall(dot, op, {}, nullptr, op.span);
      case Operand::Type::Pipe: {
        // A nested pipeline is evaluated without declaring, so it leaves no variables behind.
        CAV_ASSIGN_OR_RETURN(Value v, EvalPipeline(dot, *op.pipe, false));
        return FieldChain(v, op);
      }
    }
    return Value::Null();
  }

  // The operand's field names applied to `v` in order.
  Result<Value> FieldChain(Value v, const Operand& op) {
    for (const std::string& name : op.fields) {
      switch (v.kind()) {
        case Kind::Map: {
          const Value* found = v.Find(name);
          if (found == nullptr) return Fail(op.span, fmt::format("map has no entry for key \"{}\"", name));
          // found points into v, so the value is copied out before v is overwritten; assigning
          // directly could destroy the source during the copy.
          Value next = *found;
          v = std::move(next);
          break;
        }
        case Kind::Record: {
          const Value* found = v.Find(name);
          if (found == nullptr) {
            return Fail(op.span, fmt::format("can't evaluate field {} in type {}", name, v.text()));
          }
          Value next = *found;
          v = std::move(next);
          break;
        }
        case Kind::Foreign: {
          if (!hooks_.field) {
            return Fail(op.span, fmt::format("can't evaluate field {} in type {}", name, v.text()));
          }
          // The hook has three outcomes: an error, whose message is passed on, an empty result,
          // meaning no such field, or the value.
          auto r = hooks_.field(v.foreign(), name);
          if (!r.ok()) return Fail(op.span, r.error().message());
          if (!r.value()) {
            return Fail(op.span, fmt::format("can't evaluate field {} in type {}", name, v.text()));
          }
          Value next = std::move(*r.value());
          v = std::move(next);
          break;
        }
        // Null fails only when a further field is asked of it: .A.B fails if A is null, while .A
        // alone yields the null.
        case Kind::Null: return Fail(op.span, fmt::format("nil pointer evaluating field {}", name));
        default:
          return Fail(op.span, fmt::format("can't evaluate field {} in type {}", name, TypeName(v)));
      }
    }
    return v;
  }

  Result<Value> EvalCall(const Value& dot, const Operand& fn, std::span<const Operand> args,
                         const Value* final, Span at) {
    if (fn.function->call == nullptr) {
      // "and" stops at the first false operand, "or" at the first true one;
      // the result is the operand where it stopped, or the last.
      bool isAnd = fn.name == "and";
      Value v;
      for (const Operand& a : args) {
        CAV_ASSIGN_OR_RETURN(v, EvalOperand(dot, a));
        // For {{and true false .X}}, true equals isAnd and the loop goes on; false differs and is
        // returned, so .X is not evaluated and cannot fail.
        if (Truth(v) != isAnd) return v;
      }
      // The piped value counts as the last operand, so it is returned without a truth test once no
      // earlier operand has stopped the loop.
      if (final != nullptr) return *final;
      return v;
    }
    std::vector<Value> values;
    values.reserve(args.size() + 1);
    for (const Operand& a : args) {
      CAV_ASSIGN_OR_RETURN(Value v, EvalOperand(dot, a));
      values.push_back(std::move(v));
    }
    if (final != nullptr) values.push_back(*final);
    auto r = fn.function->call(values, hooks_, Left());
    if (!r.ok()) return Fail(at, fmt::format("error calling {}: {}", fn.name, r.error().message()));
    return r;
  }

  const Template::Tree& tree_;
  std::string& out_;
  std::size_t start_;
  const Hooks& hooks_;
  const Limits& limits_;
  std::size_t iterations_ = 0;
  std::size_t calls_ = 0;  // template calls so far
  std::size_t depth_ = 0;  // bodies and calls entered and not left
  // A stack of scopes with the innermost variable at the back; bodies record its size and shrink
  // it back on leaving.
  std::vector<std::pair<std::string, Value>> vars_;
  const std::string* running_;  // the name of the template being executed
  // Whether the walk goes on with the next node, or a {{break}} or
  // {{continue}} is on its way to its range.
  enum class Loop { Next, Break, Continue } loop_ = Loop::Next;
};

}  // namespace

// Output is appended to out, and what was written before a failure stays there. The limits start
// afresh with each call, as the counters live in the Exec.
Error Template::Execute(std::string& out, const Value& dot, const Hooks& hooks,
                        const Limits& limits) const {
  Exec exec(*tree_, out, hooks, limits);
  return exec.Run(dot);
}

}  // namespace cav::handlers::templating
