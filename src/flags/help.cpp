// The help document: usage line, option groups of the selected
// command chain, positional arguments and one section per command type.
#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "flags/parser.h"
#include "flags/utf8.h"

namespace cav::flags {

namespace {

constexpr int kPaddingBeforeOption = 2;
constexpr int kDistanceBetweenOptionAndDescription = 2;
constexpr int kLineWidth = 80;

// Measurements shared by the entire help text, so that descriptions line up across groups and
// commands. The indent flag is switched on when the first command heading is printed and stays on
// for the commands after it.
struct Alignment {
  int widest = 0;
  bool hasShort = false;
  bool hasValueName = false;
  int columns = kLineWidth;
  bool indent = false;

  // Measures characters, not bytes. Entries of subcommands count 4 more because they are printed 4
  // columns further right.
  void update(std::string_view name, bool indented) {
    int l = static_cast<int>(utf8::Count(name));
    if (indented) l += 4;
    widest = std::max(widest, l);
  }
  // The description column D, counted from 0.
  int descriptionStart() const {
    // Adds up the widest name and the room for what surrounds it. With widest 10 and both short
    // names and value names present, the column is 2 + 10 + 2 + 2 + 4 + 3 = 23.
    int d = kPaddingBeforeOption + widest + kDistanceBetweenOptionAndDescription;
    if (hasShort) d += 2;
    if (widest > 0) d += 4;
    if (hasValueName) d += 3;
    return d;
  }
};

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += sep;
    out += items[i];
  }
  return out;
}

// Negative counts become 0; cast to an unsigned size they would ask for a huge string.
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

}  // namespace

// Wraps each line of the text on its own, keeping existing line breaks. The prefix goes in front
// of continuation lines but not the first one, since the caller has already written up to the
// column. Widths below 10 are raised to 10, and lengths are counted in bytes.
std::string WrapText(std::string_view text, int width, std::string_view prefix) {
  std::size_t l = static_cast<std::size_t>(std::max(width, 10));
  std::string ret;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        utf8::TrimSpace(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    std::string retline;
    while (line.size() > l) {
      std::string suffix;
      // Looks for the last blank within the first l bytes. With width 10, "alpha beta gamma"
      // breaks at index 5 into "alpha" and "beta gamma"; the blank right after "beta" is at index
      // 10 and is not considered.
      std::size_t pos = line.substr(0, l).rfind(' ');
      if (pos == std::string_view::npos) {
        // A word longer than the line is cut between characters, one byte early to leave room for
        // the hyphen. The cut must be above 0, or line would never get shorter and the loop would
        // not end.
        pos = utf8::BoundaryAtOrBefore(line, l - 1);
        if (pos == 0) pos = utf8::Decode(line).second;  // one character wider than the line
        suffix = "-\n";
      }
      if (!retline.empty()) {
        retline += "\n";
        retline += prefix;
      }
      retline += utf8::TrimSpace(line.substr(0, pos));
      retline += suffix;
      line = utf8::TrimSpace(line.substr(pos));
    }
    if (!line.empty()) {
      if (!retline.empty()) {
        retline += "\n";
        retline += prefix;
      }
      retline += line;
    }
    // Empty lines at the start of the text vanish because ret is still empty. Later ones are kept,
    // without the prefix, so they carry no trailing blanks.
    if (!ret.empty()) {
      ret += "\n";
      if (!retline.empty()) ret += prefix;
    }
    ret += retline;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ret;
}

namespace {

// Walks the root and the chain of active commands, the same chain HelpText prints, and must run
// before any output. Value names and choices add to the width: "level" with choices a and b is
// measured as "level[a|b]", 10 characters.
Alignment GetAlignment(Parser& p) {
  Alignment a;
  for (Command* c = &p; c != nullptr; c = c->active) {
    bool indented = c != &p;
    c->eachGroup([&](Group* g) {
      for (Option* o : g->Options()) {
        if (!o->canCli()) continue;
        if (o->shortName != 0) a.hasShort = true;
        if (!o->valueName.empty()) a.hasValueName = true;
        std::string l = o->LongNameWithNamespace() + o->valueName;
        if (!o->choices.empty()) l += "[" + Join(o->choices, "|") + "]";
        a.update(l, indented);
      }
    });
    for (Arg* arg : c->Args()) a.update(arg->name, indented);
  }
  return a;
}

void WriteHelpOption(const Parser& p, std::string& out, const Option& option, const Alignment& info) {
  if (option.hidden) return;
  std::string line = Blanks(kPaddingBeforeOption + (info.indent ? 4 : 0));
  if (option.shortName != 0) {
    line += p.shortPrefix();
    utf8::Append(line, option.shortName);
  } else if (info.hasShort) {
    // Stands in for the missing short name. Two more blanks before the long name replace the ", "
    // so that long names start in the same column.
    line += "  ";
  }
  int descStart = info.descriptionStart();
  if (!option.longName.empty()) {
    if (option.shortName != 0) line += ", ";
    else if (info.hasShort) line += "  ";
    line += p.longPrefix();
    line += option.LongNameWithNamespace();
  }
  if (option.canArgument()) {
    line += p.valueSeparator();
    line += option.valueName;
    if (!option.choices.empty()) line += "[" + Join(option.choices, "|") + "]";
  }
  // Taken before the description is added, since the padding depends on how much of the line the
  // name has used.
  int written = static_cast<int>(line.size());
  out += line;
  if (!option.description.empty()) {
    // A name wider than the column (only possible with multi-byte names) keeps one blank.
    out += Blanks(written < descStart ? descStart - written : 1);
    std::string def;
    // A default mask other than "-" is shown in place of the option's own default text. If the
    // result is empty, the "(default: ...)" part is left out.
    if (!option.defaultMask.empty() && option.defaultMask != "-") def = option.defaultMask;
    else def = option.defaultLiteral();
    std::string envDef;
    if (!option.envDefaultKey.empty()) envDef = fmt::format(" [{}]", p.envReference(option.envDefaultKey));
    std::string desc = def.empty() ? option.description + envDef
                                   : fmt::format("{} (default: {}){}", option.description, def, envDef);
    // The description gets what remains of the line: with column 23, 80 - 23 = 57. Continuation
    // lines are padded to the same column.
    out += WrapText(desc, info.columns - descStart, Blanks(descStart));
  }
  out += "\n";
}

std::string DefaultPlural(const std::string& word) { return word + "s"; }

// The usage words of one command of the chain: the parser's usage text (or
// "[OPTIONS]") for the root, the record's own usage, or "[name-OPTIONS]"
// when the command has options of its own.
std::string UsageWords(const Parser& p, Command* c) {
  if (c == &p) {
    if (!p.usage.empty()) return p.usage;
    return (p.options & BuiltinHelp) ? "[OPTIONS]" : "";
  }
  // A usage text supplied by the command's record takes precedence over the generated
  // "[name-OPTIONS]".
  if (const UsageProvider* u = c->data().usage()) return u->Usage();
  if (c->hasCliOptions()) return fmt::format("[{}-OPTIONS]", c->name);
  return "";
}

// "Usage:" with one line for the selected chain, then the long description
// of the deepest selected command.
void WriteUsage(Parser& p, std::string& out, const Alignment& info, Command* last) {
  // The single blank here and the one in front of each command name together give the two-column
  // indent.
  out += "Usage:\n ";
  for (Command* c = &p; c != nullptr; c = c->active) {
    std::string words = UsageWords(p, c);
    out += words.empty() ? fmt::format(" {}", c->name) : fmt::format(" {} {}", c->name, words);
    std::vector<Arg*> args = c->Args();
    if (!args.empty()) out += " ";
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i != 0) out += " ";
      std::string argName = args[i]->name;
      if (args[i]->isRemaining()) argName += "...";
      // Brackets mark arguments that may be omitted, so an optional trailing list named FILE reads
      // "[FILE...]".
      out += c->argsRequired ? argName : "[" + argName + "]";
    }
    // Only the deepest selected command lists its subcommands. Up to three visible ones are named,
    // as in "<add | list | rm>"; from four on the line just says "<command>". Square brackets
    // replace the angle ones when a subcommand is optional.
    if (c->active == nullptr && !c->Commands().empty()) {
      std::string open = c->subcommandsOptional ? "[" : "<";
      std::string close = c->subcommandsOptional ? "]" : ">";
      std::vector<Command*> visible = c->sortedVisibleCommands();
      if (visible.size() > 3) {
        out += fmt::format(" {}command{}", open, close);
      } else {
        std::vector<std::string> names;
        for (Command* v : visible) names.push_back(v->name);
        out += fmt::format(" {}{}{}", open, Join(names, " | "), close);
      }
    }
  }
  out += "\n";
  if (!last->longDescription.empty()) {
    out += "\n";
    out += WrapText(last->longDescription, info.columns, "");
    out += "\n";
  }
}

// The option groups of command c (headed, and indented below the root) and
// its described positional arguments.
void WriteOptionsAndArguments(Parser& p, std::string& out, Alignment& info, Command* c, Command* last) {
  // The command heading waits for the first option that is really printed, so a command without
  // visible options gets no empty section. Clearing the flag keeps the heading from repeating for
  // later groups.
  bool printCommand = c != &p;
  c->eachGroup([&](Group* g) {
    // The built-in help group is printed for the root only, and hidden groups are skipped with all
    // their options.
    if (g->hidden || (g->isBuiltinHelp() && c != &p)) return;
    bool first = true;
    for (Option* o : g->Options()) {
      if (!o->canCli() || o->hidden) continue;
      if (printCommand) {
        out += fmt::format("\n[{} command options]\n", c->name);
        info.indent = true;
        printCommand = false;
      }
      // A command is itself a group. The options belonging directly to the deepest command get no
      // group heading; any other group is headed before its first visible option.
      if (first && g != static_cast<Group*>(last)) {
        out += "\n";
        if (info.indent) out += "    ";
        out += g->shortDescription + ":\n";
        first = false;
      }
      WriteHelpOption(p, out, *o, info);
    }
  });
  std::vector<Arg*> described;
  // Arguments without a description appear in the usage line only.
  for (Arg* a : c->Args()) {
    if (!a->description.empty()) described.push_back(a);
  }
  if (described.empty()) return;
  out += c == &p ? std::string("\nArguments:\n") : fmt::format("\n[{} command arguments]\n", c->name);
  int descStart = info.descriptionStart();
  for (Arg* a : described) {
    std::string prefix = Blanks(kPaddingBeforeOption) + a->name + ":";
    out += prefix;
    int len = static_cast<int>(prefix.size());
    // Keeps at least one blank when the name reaches past the column, as WriteHelpOption does.
    out += Blanks(len < descStart ? descStart - len : 1);
    out += WrapText(a->description, info.columns - 1 - descStart, Blanks(descStart));
    out += "\n";
  }
}

// One "Available <plural>:" section per type word, in byte order, listing
// the visible subcommands of that type.
void WriteCommandSections(const Parser& p, std::string& out, Command* last, const flags::PluralHandler& plural) {
  for (const auto& [word, count] : p.allTypes) {
    (void)count;
    std::vector<Command*> section = last->selectedVisibleCommands(word);
    if (word.empty()) {
      // The empty word selects every command in selectedVisibleCommands; a
      // section is only for commands typed with exactly this word.
      std::erase_if(section, [](const Command* c) { return !c->type.empty(); });
    }
    if (section.empty()) continue;
    // Measured per section, so a long name in one section does not push out the descriptions of
    // another.
    std::size_t widest = 0;
    for (Command* c : section) widest = std::max(widest, c->name.size());
    out += "\n";
    out += fmt::format("Available {}:\n", plural ? plural(word) : DefaultPlural(word));
    for (Command* c : section) {
      out += "  " + c->name;
      if (!c->shortDescription.empty()) {
        out += std::string(widest - c->name.size(), ' ') + "  " + c->shortDescription;
        // Aliases are printed behind the short description, so a command without one shows its
        // name alone.
        if (!c->aliases.empty()) out += fmt::format(" (aliases: {})", Join(c->aliases, ", "));
      }
      out += "\n";
    }
  }
}

}  // namespace

// Measures the whole chain first, then writes usage, options and arguments from the root down, and
// last the subcommands of the deepest active command. A parser without a name gets no usage part,
// and with it no long description.
std::string Parser::HelpText(const flags::PluralHandler& plural) {
  std::string out;
  out.reserve(4096);
  Alignment info = GetAlignment(*this);
  Command* last = this;
  while (last->active != nullptr) last = last->active;
  if (!name.empty()) WriteUsage(*this, out, info, last);
  for (Command* c = this; c != nullptr; c = c->active) WriteOptionsAndArguments(*this, out, info, c, last);
  WriteCommandSections(*this, out, last, plural);
  return out;
}

// Builds the complete text before writing, so the stream receives it in one piece. A null stream
// means no output and skips the work.
void Parser::WriteHelp(std::ostream* out, const flags::PluralHandler& plural) {
  if (out == nullptr) return;
  std::string text = HelpText(plural);
  out->write(text.data(), static_cast<std::streamsize>(text.size()));
  out->flush();
}

}  // namespace cav::flags
