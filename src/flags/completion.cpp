// Completion mode: candidates for the last word of a command line.
#include <algorithm>
#include <ostream>

#include "flags/parser.h"
#include "flags/utf8.h"

namespace cav::flags {

namespace {

std::vector<Completion> CompleteValue(const Value& value, const std::string& prefix, std::string_view match) {
  std::vector<Completion> out = value.Complete(match);
  for (auto& c : out) c.item = prefix + c.item;
  return out;
}

}  // namespace

// Where the walk over the arguments before the last one ended: the current
// command with its lookup tables, its positional arguments not yet filled,
// and the option whose value the last argument is, if any.
struct Parser::CompletionWalk {
  Command* current = nullptr;
  Lookup lookup;
  std::vector<Arg*> positionals;
  std::size_t first = 0;  // the first positional argument not yet filled
  Option* pendingOption = nullptr;

  void skipPositionals(std::size_t n) { first = std::min(positionals.size(), first + n); }
  void enter(Command* command) {
    current = command;
    lookup = command->makeLookup();
    positionals = command->Args();
    first = 0;
  }
};

std::vector<Completion> Parser::Complete(const std::vector<std::string>& argsIn) {
  if (options & BuiltinHelp) addHelpGroups([this] { return showBuiltinHelp(); });
  std::vector<std::string> args = argsIn;
  if (args.empty()) args.push_back("");

  CompletionWalk walk;
  walk.enter(this);
  walkBeforeLast(walk, args);

  const std::string& lastArg = args.back();
  std::vector<Completion> ret;
  if (walk.pendingOption != nullptr) {
    ret = CompleteValue(walk.pendingOption->Value(), "", lastArg);
  } else if (argumentStartsOption(lastArg)) {
    ret = completeOptionWord(walk, lastArg);
  } else if (walk.first < walk.positionals.size()) {
    ret = CompleteValue(walk.positionals[walk.first]->Value(), "", lastArg);
  } else {
    for (const auto& c : walk.current->commands_) {
      if (c->name.compare(0, lastArg.size(), lastArg) == 0) ret.push_back({c->name, c->shortDescription});
    }
  }
  std::stable_sort(ret.begin(), ret.end(), [](const Completion& a, const Completion& b) { return a.item < b.item; });
  return ret;
}

void Parser::walkBeforeLast(CompletionWalk& walk, const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i + 1 < args.size()) {
    const std::string& arg = args[i++];
    std::size_t left = args.size() - i;  // arguments after this one, the last included
    if ((options & DoubleDashEndsOptions) && arg == "--") {
      walk.pendingOption = nullptr;
      walk.skipPositionals(left - 1);
      return;
    }
    if (!argumentIsOption(arg)) {
      if (walk.first < walk.positionals.size()) {
        if (!walk.positionals[walk.first]->isRemaining()) ++walk.first;
      } else if (auto it = walk.lookup.commands.find(arg); it != walk.lookup.commands.end()) {
        walk.enter(it->second);
      }
      walk.pendingOption = nullptr;
      continue;
    }
    SplitOption split = splitOption(arg);
    if (split.value) continue;
    // The option named, and whether the next argument can be its value (not
    // when its value is glued to its letter).
    Option* found = nullptr;
    bool canArg = true;
    if (split.isLong) {
      auto it = walk.lookup.longNames.find(split.name);
      if (it != walk.lookup.longNames.end()) found = it->second;
    } else {
      for (std::size_t k = 0; k < split.name.size();) {
        auto [r, n] = utf8::Decode(std::string_view(split.name).substr(k));
        auto it = walk.lookup.shortNames.find(r);
        found = it == walk.lookup.shortNames.end() ? nullptr : it->second;
        if (found == nullptr) break;
        if (k == 0 && found->canArgument() && n != split.name.size()) {
          canArg = false;
          break;
        }
        k += n;
      }
    }
    if (found == nullptr && (options & StopAtNonOption)) {
      walk.pendingOption = nullptr;
      walk.skipPositionals(left - 1);
      return;
    }
    if (found != nullptr && found->canArgument() && !found->optionalArgument && canArg) {
      if (left > 1) ++i;
      else walk.pendingOption = found;
    }
  }
}

std::vector<Completion> Parser::completeOptionWord(const CompletionWalk& walk, const std::string& word) {
  const Lookup& lookup = walk.lookup;
  std::vector<Completion> ret;
  SplitOption split = splitOption(word);
  if (split.value) {
    // A value attached to a named option: that option's values.
    Option* o = nullptr;
    if (split.isLong) {
      auto it = lookup.longNames.find(split.name);
      if (it != lookup.longNames.end()) o = it->second;
    } else {
      auto [r, n] = utf8::Decode(split.name);
      if (n == split.name.size() && n > 0) {
        auto it = lookup.shortNames.find(r);
        if (it != lookup.shortNames.end()) o = it->second;
      }
    }
    if (o != nullptr) ret = CompleteValue(o->Value(), split.prefix + split.name + split.separator, *split.value);
    return ret;
  }
  if (split.isLong) {
    for (const auto& [n, o] : lookup.longNames) {
      if (n.compare(0, split.name.size(), split.name) == 0 && !o->hidden) {
        ret.push_back({split.prefix + n, o->description});
      }
    }
    return ret;
  }
  // Short: the first letter's values when it takes one, the word itself
  // when it names letters, every short option after a bare prefix.
  auto [r, n] = utf8::Decode(split.name);
  auto it = n > 0 ? lookup.shortNames.find(r) : lookup.shortNames.end();
  if (it != lookup.shortNames.end() && it->second->canArgument()) {
    ret = CompleteValue(it->second->Value(), split.prefix + split.name.substr(0, n), split.name.substr(n));
  } else if (!split.name.empty()) {
    ret.push_back({split.prefix + split.name, ""});
  } else {
    for (const auto& [c, o] : lookup.shortNames) {
      if (!o->hidden) ret.push_back({split.prefix + utf8::Encode(c), o->description});
    }
  }
  return ret;
}

void Parser::PrintCompletions(std::ostream& out, const std::vector<Completion>& items, bool verbose) {
  if (verbose && items.size() > 1) {
    std::size_t widest = 0;
    for (const auto& c : items) widest = std::max(widest, c.item.size());
    for (const auto& c : items) {
      out << c.item;
      if (!c.description.empty()) out << std::string(widest - c.item.size(), ' ') << "  # " << c.description;
      out << "\n";
    }
  } else {
    for (const auto& c : items) out << c.item << "\n";
  }
}

}  // namespace cav::flags
