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

std::vector<Completion> Parser::Complete(const std::vector<std::string>& argsIn) {
  if (options & BuiltinHelp) addHelpGroups([this] { return showBuiltinHelp(); });
  std::vector<std::string> args = argsIn;
  if (args.empty()) args.push_back("");

  Command* current = this;
  Lookup lookup = makeLookup();
  std::vector<Arg*> positionals = Args();
  std::size_t first = 0;
  auto skipPositional = [&](std::size_t n) { first = std::min(positionals.size(), first + n); };
  Option* pendingOption = nullptr;

  std::size_t i = 0;
  while (i + 1 < args.size()) {
    const std::string& arg = args[i++];
    std::size_t left = args.size() - i;  // arguments after this one, the last included
    if ((options & DoubleDashEndsOptions) && arg == "--") {
      pendingOption = nullptr;
      skipPositional(left - 1);
      break;
    }
    if (argumentIsOption(arg)) {
      SplitOption split = splitOption(arg);
      if (split.value) continue;
      Option* found = nullptr;
      bool canArg = true;
      if (split.isLong) {
        auto it = lookup.longNames.find(split.name);
        if (it != lookup.longNames.end()) found = it->second;
      } else {
        for (std::size_t k = 0; k < split.name.size();) {
          auto [r, n] = utf8::Decode(std::string_view(split.name).substr(k));
          auto it = lookup.shortNames.find(r);
          found = it == lookup.shortNames.end() ? nullptr : it->second;
          if (found == nullptr) break;
          if (k == 0 && found->canArgument() && n != split.name.size()) {
            canArg = false;
            break;
          }
          k += n;
        }
      }
      if (found == nullptr && (options & StopAtNonOption)) {
        pendingOption = nullptr;
        skipPositional(left - 1);
        break;
      }
      if (found != nullptr && found->canArgument() && !found->optionalArgument && canArg) {
        if (left > 1) ++i;
        else pendingOption = found;
      }
    } else {
      if (first < positionals.size()) {
        if (!positionals[first]->isRemaining()) ++first;
      } else if (auto it = lookup.commands.find(arg); it != lookup.commands.end()) {
        current = it->second;
        lookup = current->makeLookup();
        positionals = current->Args();
        first = 0;
      }
      pendingOption = nullptr;
    }
  }

  const std::string& lastArg = args.back();
  std::vector<Completion> ret;
  if (pendingOption != nullptr) {
    ret = CompleteValue(pendingOption->Value(), "", lastArg);
  } else if (argumentStartsOption(lastArg)) {
    SplitOption split = splitOption(lastArg);
    if (!split.value && !split.isLong) {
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
    } else if (split.value) {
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
    } else {
      for (const auto& [n, o] : lookup.longNames) {
        if (n.compare(0, split.name.size(), split.name) == 0 && !o->hidden) {
          ret.push_back({split.prefix + n, o->description});
        }
      }
    }
  } else if (first < positionals.size()) {
    ret = CompleteValue(positionals[first]->Value(), "", lastArg);
  } else if (!current->commands_.empty()) {
    for (const auto& c : current->commands_) {
      if (c->name.compare(0, lastArg.size(), lastArg) == 0) ret.push_back({c->name, c->shortDescription});
    }
  }
  std::stable_sort(ret.begin(), ret.end(), [](const Completion& a, const Completion& b) { return a.item < b.item; });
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
