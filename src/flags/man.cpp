// The roff manual page; no path of the program calls it.
#include <fmt/format.h>

#include <ctime>
#include <ostream>

#include "flags/parser.h"
#include "flags/utf8.h"

namespace cav::flags {

namespace {

// Builds a roff page in one string, which WriteManPage hands to the stream in a single write at
// the end. The title, name, synopsis and description come first, then the root's own options, then
// its visible commands. WriteOptions serves the root and the commands alike, while
// WriteSubcommands and WriteCommand call each other to descend the command tree, extending the
// path on the way down. The helpers append to the same string, so the order of calls is the order
// on the page. ManQuote doubles backslashes to keep roff from reading them as escapes.
std::string ManQuote(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out;
}

// Text between a backquote and an apostrophe is set in bold.
void FormatForMan(std::string& out, std::string_view s) {
  // Each turn consumes the text up to one closing apostrophe. For "use `-v' now" the first turn
  // appends "use \fB-v\fP", and the second finds no backquote and appends " now". An apostrophe
  // ahead of the backquote stays plain text, because the search for the close starts after the
  // opening mark.
  while (true) {
    auto open = s.find('`');
    if (open == std::string_view::npos) {
      out += ManQuote(s);
      return;
    }
    out += ManQuote(s.substr(0, open));
    s.remove_prefix(open + 1);
    auto close = s.find('\'');
    if (close == std::string_view::npos) {
      out += ManQuote(s);
      return;
    }
    out += "\\fB" + ManQuote(s.substr(0, close)) + "\\fP";
    s.remove_prefix(close + 1);
  }
}

std::string JoinQuoted(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& q : QuoteV(values)) {
    if (!out.empty()) out += ", ";
    out += q;
  }
  return out;
}

void WriteOptions(std::string& out, Group* root) {
  bool hasSubgroups = !root->Groups().empty();
  root->eachGroup([&](Group* g) {
    if (g->hidden || g->Options().empty()) return;
    // Group headings appear only when root has groups below it; a flat set of options goes
    // straight under the heading the caller wrote.
    if (!g->shortDescription.empty() && hasSubgroups) {
      out += ".SS " + g->shortDescription + "\n";
      if (!g->longDescription.empty()) {
        FormatForMan(out, g->longDescription);
        out += "\n";
      }
    }
    for (Option* o : g->Options()) {
      if (!o->canCli() || o->hidden) continue;
      out += ".TP\n\\fB";
      if (o->shortName != 0) out += "\\fB\\-" + utf8::Encode(o->shortName) + "\\fR";
      if (!o->longName.empty()) {
        if (o->shortName != 0) out += ", ";
        out += "\\fB\\-\\-" + ManQuote(o->LongNameWithNamespace()) + "\\fR";
      }
      if (!o->valueName.empty() || o->optionalArgument) {
        if (o->optionalArgument) {
          out += " [\\fI" + ManQuote(o->valueName) + "=" + ManQuote(JoinQuoted(o->optionalValue)) + "\\fR]";
        } else {
          out += " \\fI" + ManQuote(o->valueName) + "\\fR";
        }
      }
      // Declared defaults are shown in preference to the environment key. The key is printed as a
      // reference such as $NAME, or bare when the group has no parser; the variable itself is not
      // read here.
      if (!o->defaults.empty()) {
        out += " <default: \\fI" + ManQuote(JoinQuoted(o->defaults)) + "\\fR>";
      } else if (!o->envDefaultKey.empty()) {
        const Parser* parser = g->parser();
        std::string env = parser != nullptr ? parser->envReference(o->envDefaultKey) : o->envDefaultKey;
        out += " <default: \\fI" + ManQuote(env) + "\\fR>";
      }
      if (o->required) out += " (\\fIrequired\\fR)";
      out += "\\fP\n";
      if (!o->description.empty()) {
        FormatForMan(out, o->description);
        out += "\n";
      }
    }
  });
}

void WriteCommand(std::string& out, const std::string& path, Command* root, Command* command);

void WriteSubcommands(std::string& out, const std::string& path, Command* root) {
  for (Command* c : root->sortedVisibleCommands()) {
    WriteCommand(out, path.empty() ? c->name : path + " " + c->name, root, c);
  }
}

void WriteCommand(std::string& out, const std::string& path, Command* root, Command* command) {
  out += ".SS " + path + "\n";
  out += command->shortDescription + "\n";
  if (!command->longDescription.empty()) {
    out += "\n";
    std::string start = fmt::format("The {} command", ManQuote(command->name));
    // rfind with position 0 tests for a prefix only. "The add command adds a file" becomes "The
    // \fIadd\fP command" followed by the formatted rest, " adds a file".
    if (command->longDescription.rfind(start, 0) == 0) {
      out += "The \\fI" + ManQuote(command->name) + "\\fP command";
      FormatForMan(out, std::string_view(command->longDescription).substr(start.size()));
    } else {
      FormatForMan(out, command->longDescription);
    }
    out += "\n";
  }
  std::string usage;
  if (const UsageProvider* u = command->data().usage()) usage = u->Usage();
  else if (command->hasCliOptions()) usage = fmt::format("[{}-OPTIONS]", command->name);
  // root is the command directly above this one, so the usage line names just that pair, while the
  // heading above carries the whole path.
  std::string pre = root->hasCliOptions() ? fmt::format("{} [OPTIONS] {}", root->name, command->name)
                                          : fmt::format("{} {}", root->name, command->name);
  if (!usage.empty()) out += "\n\\fBUsage\\fP: " + ManQuote(pre) + " " + ManQuote(usage) + "\n.TP\n";
  if (!command->aliases.empty()) {
    std::string aliases;
    for (const auto& a : command->aliases) aliases += (aliases.empty() ? "" : ", ") + a;
    out += "\n\\fBAliases\\fP: " + ManQuote(aliases) + "\n\n";
  }
  WriteOptions(out, command);
  WriteSubcommands(out, path, command);
}

}  // namespace

void Parser::WriteManPage(std::ostream* os) {
  if (os == nullptr) return;
  std::string out;
  std::time_t t = std::chrono::system_clock::to_time_t(env->Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%B %Y", &tm);
  // The day comes from tm_mday rather than strftime, so it has no leading zero. The time is read
  // through env and shown in the local time zone.
  out += fmt::format(".TH {} 1 \"{} {}\"\n", ManQuote(name), tm.tm_mday, date);
  out += ".SH NAME\n";
  out += ManQuote(name) + " \\- " + ManQuote(shortDescription) + "\n";
  out += ".SH SYNOPSIS\n";
  out += "\\fB" + ManQuote(name) + "\\fP " + ManQuote(usage.empty() ? "[OPTIONS]" : usage) + "\n";
  out += ".SH DESCRIPTION\n";
  FormatForMan(out, longDescription);
  out += "\n.SH OPTIONS\n";
  WriteOptions(out, this);
  if (!sortedVisibleCommands().empty()) {
    out += ".SH COMMANDS\n";
    // The empty path makes top-level headings start at the command's own name, without the program
    // name; deeper ones read "remote add".
    WriteSubcommands(out, "", this);
  }
  os->write(out.data(), static_cast<std::streamsize>(out.size()));
  os->flush();
}

}  // namespace cav::flags
