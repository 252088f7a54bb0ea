// The program's whole command tree: every declaration of every command
// scans (the parser of a run only scans the path it needs, so a broken
// declaration string would otherwise show only when its command is used),
// and a run scans nothing off its path.
#include <gtest/gtest.h>

#include <algorithm>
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
  return path.empty() ? "(root)" : path.substr(1);
}

class RegistrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cli::CommandRegistry().clear();
    commands::registration::RegisterCommands();
  }
  static void TearDownTestSuite() { cli::CommandRegistry().clear(); }
};

TEST_F(RegistrationTest, EveryDeclarationOfEveryCommandScans) {
  for (flags::Options scan : {flags::None, flags::ScanOnDemand}) {
    flags::Parser parser(flags::Record(&cli::GlobalArgs()), flags::BuiltinHelp | scan);
    ASSERT_FALSE(parser.internalError());
    ASSERT_FALSE(cli::InitializeParser(parser));
    std::vector<std::string> failures;
    int commands = 0;
    parser.eachCommand(
        [&](flags::Command* c) {
          ++commands;
          if (const base::Error& err = c->ensureScanned()) failures.push_back(PathOf(c) + ": " + err.message());
        },
        true);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_GT(commands, 100) << "the whole tree was walked";
  }
}

TEST_F(RegistrationTest, ARunScansOnlyThePathItNeeds) {
  struct Case {
    std::vector<std::string> line;
    std::vector<std::string> scanned;  // besides the root
  };
  const std::vector<Case> cases = {
      {{"-V"}, {}},
      {{"list", "--help"}, {"list"}},
      {{"list", "datasets", "--help"}, {"list", "list dataset"}},  // "datasets" is an alias
      {{"project", "list", "--help"}, {"project", "project list"}},
  };
  for (const Case& c : cases) {
    flags::Parser parser(flags::Record(&cli::GlobalArgs()), flags::BuiltinHelp | flags::ScanOnDemand);
    ASSERT_FALSE(cli::InitializeParser(parser));
    (void)parser.ParseArgs(c.line);
    // Asking a command for its subcommands scans it, so each one's state is
    // read before it is asked.
    std::vector<std::string> scanned;
    std::vector<flags::Command*> stack = parser.Commands();
    while (!stack.empty()) {
      flags::Command* cmd = stack.back();
      stack.pop_back();
      if (cmd->scanned()) scanned.push_back(PathOf(cmd));
      for (flags::Command* child : cmd->Commands()) stack.push_back(child);
    }
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(scanned, c.scanned) << c.line.back();
  }
}

}  // namespace
}  // namespace cav
