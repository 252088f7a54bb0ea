// The legal notices that `cav --legal-notices` prints name every library the
// program is built with: the shared libraries the dynamic loader loads for
// it (its NEEDED entries), those it opens by name at run time, and the
// static archives the linker reads into it. A dependency added to the build
// fails this test until its component is in the notices.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "support/cav_process.h"

namespace {

namespace fs = std::filesystem;
using cav::testing::ReadWholeFile;
using cav::testing::RunCav;
using cav::testing::ShellOutput;

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The library names ("libz", "libstdc++") of every match of pattern in text,
// whose first group is the name.
std::set<std::string> Names(std::string_view text, const RE2& pattern) {
  std::set<std::string> out;
  std::string name;
  re2::StringPiece rest(text.data(), text.size());
  while (RE2::FindAndConsume(&rest, pattern, &name)) out.insert(name);
  return out;
}

// The library names of the words of text, split at the separators, that are
// whole matches of pattern, whose first group is the name.
std::set<std::string> WordNames(std::string_view text, std::string_view separators, const RE2& pattern) {
  std::set<std::string> out;
  std::string name;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find_first_of(separators, at);
    if (end == std::string_view::npos) end = text.size();
    if (RE2::FullMatch(re2::StringPiece(text.data() + at, end - at), pattern, &name)) out.insert(name);
    at = end + 1;
  }
  return out;
}

bool NameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '-'; }

// The names of the shared libraries that bytes spell out with their version
// ("libcurl.so.4" gives "libcurl"). A plain search: the program is large.
std::set<std::string> Sonames(std::string_view bytes) {
  std::set<std::string> out;
  for (auto at = bytes.find(".so."); at != std::string_view::npos; at = bytes.find(".so.", at + 1)) {
    if (at + 4 >= bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes[at + 4]))) continue;
    std::size_t start = at;
    while (start > 0 && NameCharacter(bytes[start - 1])) --start;
    std::string_view name = bytes.substr(start, at - start);
    if (name.size() > 3 && name.starts_with("lib")) out.insert(std::string(name));
  }
  return out;
}

// The libraries the notices' list of components names: the list runs
// between the first two rules of stars.
std::set<std::string> NamedInNotices(const std::string& notices) {
  const std::string rule(80, '*');
  auto from = notices.find(rule);
  auto to = from == std::string::npos ? from : notices.find(rule, from + rule.size());
  if (to == std::string::npos) return {};
  const std::string list = notices.substr(from, to - from);
  std::set<std::string> out;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  ", 0) != 0) continue;  // component lines are indented
    auto names = WordNames(line, " \t(),", RE2(R"((lib[A-Za-z0-9_+-]+))"));
    out.insert(names.begin(), names.end());
  }
  return out;
}

// The command that links the program, as the build system wrote it.
std::string LinkCommand() {
  const fs::path dir = CAV_BINARY_DIR;
  const std::string makefileLink = ReadWholeFile(dir / "CMakeFiles" / "cav.dir" / "link.txt");
  if (!makefileLink.empty()) return makefileLink;
  // Ninja: the statement that builds cav, and the variables indented below it.
  std::ifstream ninja(dir / "build.ninja");
  std::string line, command;
  bool inStatement = false;
  while (std::getline(ninja, line)) {
    if (line.rfind("build cav:", 0) == 0) {
      inStatement = true;
      command = line;
    } else if (inStatement && line.rfind("  ", 0) == 0) {
      command += "\n" + line;
    } else if (inStatement) {
      break;
    }
  }
  return command;
}

TEST(LegalNoticesTest, NameEveryLibraryTheProgramIsBuiltWith) {
  const fs::path home = fs::path(::testing::TempDir()) / "notices_home";
  fs::create_directories(home);
  const cav::testing::CavOutcome run = RunCav(CAV_BINARY, home, {"--legal-notices"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& notices = run.out;
  const std::set<std::string> named = NamedInNotices(notices);
  ASSERT_FALSE(named.empty()) << "no list of components in:\n" << notices.substr(0, 2000);

  // Shared: the NEEDED entries, and the names the program opens at run time
  // (a name given to dlopen is a string of the program like the others).
  const std::string dynamic = ShellOutput("readelf -d " + Quoted(CAV_BINARY));
  const std::set<std::string> needed = Names(dynamic, RE2(R"(\(NEEDED\)\s+Shared library: \[(lib[^.\]]+))"));
  ASSERT_TRUE(needed.count("libc")) << "readelf found no NEEDED entries:\n" << dynamic;
  std::set<std::string> opened = Sonames(ReadWholeFile(CAV_BINARY));
  for (const std::string& library : needed) opened.erase(library);
  // Static: the archives from outside the build on the link command (the
  // build's own libraries are named relative to the build folder).
  const std::string link = LinkCommand();
  ASSERT_FALSE(link.empty()) << "no link command for cav under " << CAV_BINARY_DIR;
  const std::set<std::string> archives = WordNames(link, " \t\n", RE2(R"(/\S*/(lib[A-Za-z0-9_+-]+)\.a)"));

  struct Found {
    const char* how;
    const std::set<std::string>& libraries;
  };
  for (const Found& found : {Found{"needs", needed}, Found{"opens", opened}, Found{"links the archive of", archives}}) {
    for (const std::string& library : found.libraries) {
      EXPECT_TRUE(named.count(library)) << "the program " << found.how << " " << library
                                        << ", which no component of the notices names "
                                           "(src/build/notices/assemble.py lists them)";
    }
  }
}

}  // namespace
