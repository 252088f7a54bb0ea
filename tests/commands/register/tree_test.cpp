// The whole command tree as users meet it, pinned against tree.txt beside
// this file: every command path in the order the parser holds it, with its
// aliases, type word, Short and Long texts, its children in order, and every
// option group, option and positional argument it declares. Help and
// completion are made from exactly these, so a difference here is a
// difference users see. After an intended change, regenerate the file with
//   CAV_WRITE_TREE=1 ctest --test-dir BUILD -R commands_tree_test
// and review its diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/main.h"
#include "commands/register/register.h"
#include "flags/parser.h"

namespace cav {
namespace {

std::string PathOf(const flags::Command* c) {
  std::string path;
  for (; c != nullptr && c->parentCommand() != nullptr; c = c->parentCommand()) path = " " + c->name + path;
  return "cav" + path;
}

// Texts on one line, with newlines and backslashes escaped.
std::string Line(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\\') {
      out += "\\\\";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

void DumpOption(std::ostream& out, const flags::Option& o, int depth) {
  out << std::string(4 + depth * 2, ' ') << "option";
  if (o.shortName != 0) out << " -" << static_cast<char>(o.shortName);
  if (!o.longName.empty()) out << " --" << o.longName;
  if (!o.defaults.empty()) out << " default=[" << Join(o.defaults) << "]";
  if (!o.choices.empty()) out << " choices=[" << Join(o.choices) << "]";
  if (!o.envDefaultKey.empty()) out << " env=" << o.envDefaultKey << o.envDefaultDelim;
  if (o.optionalArgument) out << " optional=[" << Join(o.optionalValue) << "]";
  if (!o.valueName.empty()) out << " value-name=" << o.valueName;
  if (!o.defaultMask.empty()) out << " default-mask=" << o.defaultMask;
  if (o.required) out << " required";
  if (o.hidden) out << " hidden";
  if (!o.canArgument()) out << " bool";
  out << ": " << Line(o.description) << "\n";
}

// The groups below a command, depth first, without those of its
// subcommands (they are dumped under their own paths).
void DumpGroups(std::ostream& out, flags::Group& group, int depth) {
  for (flags::Group* g : group.Groups()) {
    if (dynamic_cast<flags::Command*>(g) != nullptr) continue;
    out << "  " << std::string(depth * 2, ' ') << "group \"" << g->shortDescription << "\"";
    if (!g->nameSpace.empty()) out << " namespace=" << g->nameSpace;
    if (g->hidden) out << " hidden";
    if (!g->longDescription.empty()) out << ": " << Line(g->longDescription);
    out << "\n";
    for (flags::Option* o : g->Options()) DumpOption(out, *o, depth);
    DumpGroups(out, *g, depth + 1);
  }
}

void DumpCommand(std::ostream& out, flags::Command& c) {
  out << PathOf(&c) << "\n";
  if (!c.aliases.empty()) out << "  aliases: " << Join(c.aliases) << "\n";
  out << "  type: " << c.type << (c.hidden ? " hidden" : "") << (c.subcommandsOptional ? " optional" : "")
      << (c.argsRequired ? " args-required" : "") << "\n";
  out << "  short: " << Line(c.shortDescription) << "\n";
  if (!c.longDescription.empty()) out << "  long: " << Line(c.longDescription) << "\n";
  if (auto it = cli::ExtraHelp().find(&c); it != cli::ExtraHelp().end()) {
    out << "  extra: " << Line(it->second) << "\n";
  }
  std::vector<std::string> children;
  for (flags::Command* child : c.Commands()) {
    // Commands found on the search path depend on the machine, not on us.
    if (child->type != cli::kExternalCommandType) children.push_back(child->name);
  }
  if (!children.empty()) out << "  commands: " << Join(children) << "\n";
  for (flags::Option* o : c.Options()) DumpOption(out, *o, 0);
  DumpGroups(out, c, 0);
  for (flags::Arg* a : c.Args()) {
    out << "    arg " << a->name << " required=" << a->required << " max=" << a->requiredMaximum
        << (a->isRemaining() ? " remaining" : "") << ": " << Line(a->description) << "\n";
  }
}

std::string TreeFile() { return std::string(CAV_SOURCE_DIR) + "/tests/commands/register/tree.txt"; }

TEST(CommandTree, MatchesThePinnedTree) {
  cli::CommandRegistry().clear();
  commands::registration::RegisterCommands();
  flags::Parser parser(flags::Record(&cli::GlobalArgs()), flags::BuiltinHelp);
  ASSERT_FALSE(parser.internalError());
  ASSERT_FALSE(cli::InitializeParser(parser));
  std::ostringstream dump;
  std::vector<flags::Command*> stack = {&parser};
  // Depth first, children in their order.
  while (!stack.empty()) {
    flags::Command* c = stack.back();
    stack.pop_back();
    if (c->type == cli::kExternalCommandType) continue;
    DumpCommand(dump, *c);
    std::vector<flags::Command*> children = c->Commands();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  cli::CommandRegistry().clear();

  if (std::getenv("CAV_WRITE_TREE") != nullptr) {
    std::ofstream(TreeFile(), std::ios::binary) << dump.str();
    GTEST_SKIP() << "wrote " << TreeFile();
  }
  std::ifstream in(TreeFile(), std::ios::binary);
  ASSERT_TRUE(in) << "missing " << TreeFile();
  std::stringstream pinned;
  pinned << in.rdbuf();
  // Line by line, so a failure names the first command that differs.
  std::istringstream want(pinned.str()), got(dump.str());
  std::string wantLine, gotLine, command;
  for (int n = 1;; ++n) {
    const bool moreWant = static_cast<bool>(std::getline(want, wantLine));
    const bool moreGot = static_cast<bool>(std::getline(got, gotLine));
    if (!moreWant && !moreGot) break;
    if (moreGot && gotLine.rfind("cav", 0) == 0) command = gotLine;
    ASSERT_EQ(moreWant ? wantLine : "<end>", moreGot ? gotLine : "<end>")
        << "line " << n << " of tree.txt, in " << command;
  }
}

}  // namespace
}  // namespace cav
