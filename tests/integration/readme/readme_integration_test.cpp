// The README's commands, taken from README.md itself, so that a change of
// the README is tried as it stands: "Explore by hand" run step by step in one
// bash, as a user would type it, and the completion lines sourced into bash
// (and zsh, where one is installed) and asked for candidates.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "support/cav_process.h"
#include "support/child_emulator_test.h"
#include "support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using cav::testing::ReadWholeFile;

// The text of the section "## title" of the README, up to the next "## ".
std::string Section(const std::string& title) {
  const std::string readme = ReadWholeFile(fs::path(CAV_SOURCE_DIR) / "README.md");
  const std::string head = "\n## " + title + "\n";
  auto start = readme.find(head);
  if (start == std::string::npos) return "";
  start += head.size();
  auto end = readme.find("\n## ", start);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether text leaves a quote open or ends in a backslash: the shell reads
// the next line as part of the same command.
bool Continues(const std::string& text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
    } else if (c == '\\') {
      if (i + 1 == text.size()) return true;
      ++i;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    }
  }
  return quote != 0;
}

// The indented code blocks of a section: each block's lines without their
// indentation, split into the shell's commands.
std::vector<std::vector<std::string>> Blocks(const std::string& section) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(section);
  std::string line, pending;
  bool inBlock = false;
  while (std::getline(in, line)) {
    bool code = line.rfind("    ", 0) == 0;
    if (!code) {
      if (!pending.empty()) blocks.back().push_back(pending);
      pending.clear();
      inBlock = false;
      continue;
    }
    if (!inBlock) blocks.emplace_back();
    inBlock = true;
    pending += (pending.empty() ? "" : "\n") + line.substr(4);
    if (!Continues(pending)) {
      blocks.back().push_back(pending);
      pending.clear();
    }
  }
  if (!pending.empty()) blocks.back().push_back(pending);
  return blocks;
}

// n distinct loopback ports that were free a moment ago.
std::vector<int> FreePorts(std::size_t n) {
  std::vector<int> fds, ports;
  for (std::size_t i = 0; i < n; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ports.push_back(ntohs(addr.sin_port));
    }
    fds.push_back(fd);  // held until all are chosen, so that none comes twice
  }
  for (int fd : fds) ::close(fd);
  return ports;
}

// text with every match of what replaced by the literal with, after the
// first group of the match when keepFirstGroup.
std::string Replace(std::string text, const RE2& what, const std::string& with, bool keepFirstGroup = false) {
  std::string rewrite = keepFirstGroup ? "\\1" : "";
  for (char c : with) rewrite += c == '\\' ? std::string("\\\\") : std::string(1, c);
  RE2::GlobalReplace(&text, what, rewrite);
  return text;
}

// The section's commands with what cannot be shared with other runs on the
// machine made this run's own: the ports it names become free ones, folders
// under /tmp move into scratch, and build/ is this test's build folder.
std::vector<std::string> OwnCommands(const std::string& section, const fs::path& scratch) {
  std::string text = section;
  std::set<std::string> ports;
  const RE2 portOption(R"(--(?:gate-)?port (\d+))");
  re2::StringPiece rest(text);
  for (std::string port; RE2::FindAndConsume(&rest, portOption, &port);) ports.insert(port);
  std::vector<int> free = FreePorts(ports.size());
  std::size_t next = 0;
  for (const auto& p : ports) text = Replace(text, RE2("\\b" + p + "\\b"), std::to_string(free.at(next++)));
  text = Replace(text, RE2(R"(/tmp/)"), scratch.string() + "/");
  text = Replace(text, RE2(R"((^|[\s"'=])build/)"), std::string(CAV_BINARY_DIR) + "/", true);
  std::vector<std::string> commands;
  for (const auto& block : Blocks(text)) commands.insert(commands.end(), block.begin(), block.end());
  return commands;
}

bool StartsInBackground(const std::string& command) {
  auto end = command.find_last_not_of(" \n");
  return end != std::string::npos && command[end] == '&' && (end == 0 || command[end - 1] != '&');
}

class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = cav::testing::FreshTestDir("cav-readme-");
    fs::create_directories(scratch_ / "home");
    fs::create_directories(scratch_ / "run");
  }
  void TearDown() override {
    // Servers a failed run left behind: each started in a process group of its own.
    std::ifstream groups(scratch_ / "run" / "groups");
    for (pid_t g; groups >> g;) {
      if (g > 1 && ::kill(-g, 0) == 0) ::kill(-g, SIGKILL);
    }
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  // Runs script with bash in the home folder, for at most five minutes.
  cav::testing::CavOutcome Bash(const std::string& script, const std::string& shell = "bash") {
    const fs::path file = scratch_ / "run" / "script";
    std::ofstream(file) << script;
    return cav::testing::RunCav("/usr/bin/timeout", scratch_ / "home",
                                {"-k", "10", "300", shell, file.string()});
  }
  fs::path scratch_;
};

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Every command of "Explore by hand", in order, in one bash with job control
// (as in a terminal), from the repository root. Each command's output goes to
// a file of its own; after a server started in the background the script
// waits until its port answers, and after "kill" until the servers have ended.
// The datasets and the downloaded dataset's files are listed before the
// first seed and after the reset: the reset gives the demo's data back only
// if both agree.
TEST_F(ReadmeTest, ExploreByHandRunsAsWritten) {
  const std::vector<std::string> commands = OwnCommands(Section("Explore by hand"), scratch_);
  ASSERT_GE(commands.size(), 10u) << "the section's commands were not found";
  const fs::path run = scratch_ / "run";
  const std::string dir = Quoted(run.string());
  // What the section's commands change: the datasets (an upload adds one to
  // its project) and the files of the downloaded dataset (a seed adds them).
  const std::string cav = Quoted(CAV_BINARY);
  std::string listing = cav + " list datasets --terse";
  for (const auto& c : commands) {
    std::string m;
    if (RE2::PartialMatch(c, R"(upload dataset -p (\S+))", &m)) {
      listing += "; " + cav + " dataset list --project-id " + m + " --terse";
    }
    if (RE2::PartialMatch(c, R"(download dataset --id (\S+))", &m)) {
      listing += "; " + cav + " dataset content --id " + m + " --terse; echo $?";
    }
  }
  listing = "{ " + listing + "; }";
  std::string script = "set -u\nset -m\ncd " + Quoted(CAV_SOURCE_DIR) + " || exit 1\n" + R"(
cav_wait_port() {
  local i
  for i in $(seq 600); do
    kill -0 "$1" 2>/dev/null || return 1
    (: <"/dev/tcp/127.0.0.1/$2") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
)";
  bool seeded = false, reset = false, killed = false;
  std::vector<std::string> downloads, stores;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string& c = commands[i];
    const std::string n = std::to_string(i);
    if (!seeded && c.find("/_emulator/seed") != std::string::npos) {
      seeded = true;
      script += listing + " >" + dir + "/listing.before 2>&1\n";
    }
    script += "{\n" + c + "\n} >" + dir + "/out." + n + " 2>" + dir + "/err." + n + "\n";
    script += "echo \"" + n + " $?\" >>" + dir + "/status\n";
    if (StartsInBackground(c)) {
      std::string port;
      ASSERT_TRUE(RE2::PartialMatch(c, R"(--(?:gate-)?port (\d+))", &port)) << "no port to wait for in: " << c;
      script += "jobs -p %+ >>" + dir + "/groups\n";
      script += "cav_wait_port \"$!\" " + port + " || echo \"" + n + " not listening\" >>" + dir + "/status\n";
    }
    if (c.find("/_emulator/reset") != std::string::npos) {
      reset = true;
      script += listing + " >" + dir + "/listing.after 2>&1\n";
    }
    if (c.rfind("kill %", 0) == 0) {
      killed = true;
      script += "wait\necho ended >>" + dir + "/status\n";
    }
    std::string m;
    if (RE2::PartialMatch(c, R"(download dataset .*-o (\S+))", &m)) downloads.push_back(m);
    if (RE2::PartialMatch(c, R"(serve\.js --dir (\S+))", &m)) stores.push_back(m);
  }
  ASSERT_TRUE(seeded && reset && killed) << "the section no longer seeds, resets and stops the servers";

  auto outcome = Bash(script);
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;

  std::vector<std::string> want;
  for (std::size_t i = 0; i < commands.size(); ++i) want.push_back(std::to_string(i) + " 0");
  want.push_back("ended");
  std::vector<std::string> got;
  std::ifstream status(run / "status");
  for (std::string line; std::getline(status, line);) got.push_back(line);
  EXPECT_EQ(got, want) << "each command's number and exit status; the servers end after kill";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string out = ReadWholeFile(run / ("out." + std::to_string(i)));
    const std::string err = ReadWholeFile(run / ("err." + std::to_string(i)));
    // curl exits 0 on a refusal; the emulator's refusals carry "error".
    EXPECT_EQ(out.find("\"error\""), std::string::npos) << commands[i] << "\n" << out;
    EXPECT_EQ(err.find("rror"), std::string::npos) << commands[i] << "\n" << err;
  }
  const std::string before = ReadWholeFile(run / "listing.before");
  EXPECT_NE(before.find("ds."), std::string::npos) << before;
  EXPECT_EQ(ReadWholeFile(run / "listing.after"), before) << "the reset did not give the demo's data back";
  for (const auto& d : downloads) {
    std::size_t files = 0;
    if (fs::is_directory(d)) {
      for (const auto& e : fs::recursive_directory_iterator(d)) files += e.is_regular_file();
    }
    EXPECT_GT(files, 0u) << "nothing downloaded into " << d;
  }
  for (const auto& s : stores) {
    std::size_t objects = 0;
    if (fs::is_directory(s)) {
      for (const auto& e : fs::recursive_directory_iterator(s)) {
        objects += e.path().filename().string().ends_with("._S3rver_object");
      }
    }
    EXPECT_GT(objects, 0u) << "nothing uploaded into " << s;
  }
}

// The completion lines of the README, sourced into a shell, asked as the
// shell's Tab key asks: the words of the line so far, and which one is being
// completed.
class CompletionTest : public ReadmeTest {
 protected:
  void SetUp() override {
    ReadmeTest::SetUp();
    auto blocks = Blocks(Section("Shell completion"));
    ASSERT_EQ(blocks.size(), 2u) << "the bash lines and the zsh lines";
    for (const auto& c : blocks[0]) bashLines_ += c + "\n";
    for (const auto& c : blocks[1]) zshLines_ += c + "\n";
    fs::create_directories(scratch_ / "bin");
    fs::create_symlink(CAV_BINARY, scratch_ / "bin" / "cav");
    std::ofstream(scratch_ / "home" / "dx.fastq") << "";
    std::ofstream(scratch_ / "home" / "other") << "";
    fs::create_directories(scratch_ / "home" / "build" / "inner");
  }
  struct Case {
    std::vector<std::string> words;  // the first one the command
    std::vector<std::string> want;   // among the candidates
    std::vector<std::string> unwanted;
  };
  // Sources lines (after prologue) into shell, then, for each case, sets the
  // words, calls the function bound to cav and prints its candidates.
  void Check(const std::string& shell, const std::string& prologue, const std::string& lines,
             const std::string& function, const std::vector<Case>& cases) {
    std::string script = "export PATH=" + Quoted((scratch_ / "bin").string()) + ":\"$PATH\"\n" + prologue + lines;
    for (const auto& c : cases) {
      script += "COMP_WORDS=(";
      for (const auto& w : c.words) script += Quoted(w) + " ";
      script += ")\nCOMP_CWORD=" + std::to_string(c.words.size() - 1) + "\nCOMPREPLY=()\n" + function +
                "\nprintf '%s\\n' \"${COMPREPLY[@]}\" '--'\n";
    }
    auto outcome = Bash(script, shell);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::istringstream out(outcome.out);
    for (const auto& c : cases) {
      std::set<std::string> got;
      for (std::string line; std::getline(out, line) && line != "--";) got.insert(line);
      for (const auto& w : c.want) EXPECT_TRUE(got.count(w)) << shell << ": " << w << " for " << c.words.back();
      for (const auto& w : c.unwanted) EXPECT_FALSE(got.count(w)) << shell << ": " << w << " for " << c.words.back();
    }
  }
  // A word is offered with the blank that follows it, a folder with its "/".
  const std::vector<Case> cases_ = {
      {{"cav", "li"}, {"link ", "list "}, {"download "}},
      {{"cav", "list", "proj"}, {"project "}, {"dataset "}},
      {{"cav", "download", "dataset", "-o", "./d"}, {"./dx.fastq "}, {"./other "}},
      {{"cav", "download", "dataset", "-o", "./bu"}, {"./build/"}, {"./build", "./build "}},
      // The cav being completed is the one that answers, wherever it is.
      {{CAV_BINARY, "downl"}, {"download "}, {}},
  };
  std::string bashLines_, zshLines_;
};

TEST_F(CompletionTest, BashLinesComplete) {
  // The function is the one the lines bind to cav.
  Check("bash", "", bashLines_, "$(complete -p cav | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')", cases_);
}

TEST_F(CompletionTest, ZshLinesCompleteThroughItsBashEmulation) {
  if (cav::testing::ShellOutput("command -v zsh").empty()) GTEST_SKIP() << "zsh is not installed";
  // The function is the one bashcompinit registered for cav ("_bash_complete -F NAME").
  Check("zsh", zshLines_, bashLines_, "${${_comps[cav]}##* }", cases_);
}

// Tab pressed in an interactive bash and zsh whose start-up files hold the
// lines: a folder is completed with its "/" and no blank, so the next Tab
// goes into it, while a command word and a file get their blank; a name
// with blanks or shell characters goes in quoted, as one word. zsh's
// pseudo-terminal module types into both shells; after each Tab a key bound
// to print the line being edited shows what the Tab made of it.
class TabKeyTest : public CompletionTest {
 protected:
  // The edited line after typing each of typed and a Tab, in shell
  // started as command.
  std::vector<std::string> LinesAfterTab(const std::string& command, const std::vector<std::string>& typed) {
    std::string script = "zmodload zsh/zpty || exit 1\nzpty -b sh " + command + R"( || exit 1
show() {
  local out
  zpty -w -n sh "$1"$'\t'$'\x18\x10'
  zpty -r sh out '*CAVLINEEND*' || exit 1
  out=${out##*CAVLINE:}
  print -r -- "${out%%CAVLINEEND*}"
  zpty -w -n sh $'\x15'
}
)";
    for (const auto& t : typed) script += "show " + Quoted(t) + "\n";
    script += "zpty -d sh\n";
    auto outcome = Bash(script, "zsh");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> lines;
    std::istringstream out(outcome.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
  void SetUp() override {
    CompletionTest::SetUp();
    if (cav::testing::ShellOutput("command -v zsh").empty()) GTEST_SKIP() << "zsh is not installed";
    // Names the shell would split or act on unless they are quoted.
    fs::create_directories(scratch_ / "home" / "my data");
    std::ofstream(scratch_ / "home" / "my data" / "f 1.txt") << "";
    for (const char* name : {"x&y.txt", "it's.txt", "a$b.txt", "über.txt"}) {
      std::ofstream(scratch_ / "home" / name) << "";
    }
  }
  // The start of either start-up file: the cav under test first on the path.
  std::string Prologue() const {
    return "export PATH=" + Quoted((scratch_ / "bin").string()) + ":\"$PATH\"\nPS1='> '\n";
  }
  const std::vector<std::string> typed_ = {"cav download dataset -o ./bu",
                                           "cav download dataset -o ./build/",
                                           "cav download dataset -o ./d",
                                           "cav downl",
                                           "cav download dataset -o ./my",
                                           "cav download dataset -o ./my\\ data/",
                                           "cav download dataset -o ./x",
                                           "cav download dataset -o ./i",
                                           "cav download dataset -o ./a",
                                           "cav download dataset -o ./ü"};
  const std::vector<std::string> want_ = {"cav download dataset -o ./build/",
                                          "cav download dataset -o ./build/inner/",
                                          "cav download dataset -o ./dx.fastq ",
                                          "cav download ",
                                          "cav download dataset -o ./my\\ data/",
                                          "cav download dataset -o ./my\\ data/f\\ 1.txt ",
                                          "cav download dataset -o ./x\\&y.txt ",
                                          "cav download dataset -o ./it\\'s.txt ",
                                          "cav download dataset -o ./a\\$b.txt ",
                                          "cav download dataset -o ./über.txt "};
};

TEST_F(TabKeyTest, BashCompletesAFolderWithItsSlashAndAWordWithItsBlank) {
  const fs::path rc = scratch_ / "run" / "bashrc";
  std::ofstream(rc) << Prologue() << bashLines_
                    << R"(bind -x '"\C-x\C-p": printf "CAVLINE:%sCAVLINEEND\n" "$READLINE_LINE"')" << "\n";
  EXPECT_EQ(LinesAfterTab("env TERM=xterm LC_ALL=C.UTF-8 bash --rcfile " + Quoted(rc.string()) + " -i", typed_), want_);
}

TEST_F(TabKeyTest, ZshCompletesAFolderWithItsSlashAndAWordWithItsBlank) {
  const fs::path dot = scratch_ / "run" / "zdot";
  fs::create_directories(dot);
  std::ofstream(dot / ".zshrc") << Prologue() << zshLines_ << bashLines_
                                << "cav-line() { print -r -- \"CAVLINE:${BUFFER}CAVLINEEND\" }\n"
                                   "zle -N cav-line\nbindkey '^X^P' cav-line\n";
  EXPECT_EQ(LinesAfterTab("env TERM=xterm LC_ALL=C.UTF-8 ZDOTDIR=" + Quoted(dot.string()) + " zsh -i", typed_), want_);
}

// The two forms of the same listing that the section names, and the help it
// points to.
class ReadmeCommandsTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_SOURCE_DIR) + "/tools/emulator/fixtures/demo.json", "demo-token-3c9e61a0f2b84d17",
                  "cav-readme-forms-");
  }
};

TEST_F(ReadmeCommandsTest, NounFirstAndVerbFirstListTheSameAndHelpAnswers) {
  auto verbFirst = Cav({"list", "datasets"});
  auto nounFirst = Cav({"dataset", "list"});
  ASSERT_EQ(verbFirst.status, 0) << verbFirst.err;
  EXPECT_NE(verbFirst.out.find("ds."), std::string::npos) << verbFirst.out;
  EXPECT_EQ(nounFirst.status, 0) << nounFirst.err;
  EXPECT_EQ(nounFirst.out, verbFirst.out);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"dataset", "--help"}, {"list", "--help"}}) {
    auto help = Cav(args);
    EXPECT_EQ(help.status, 0) << args[0] << help.err;
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << args[0] << "\n" << help.out;
  }
}

// The whole reply to one raw request on a connection of its own (the
// request asks the server to close it after the reply).
std::string Exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

// The reset as curl sends it (a POST with neither a length nor a body) is
// answered, and every refusal of the control routes, and of the server
// library beneath them, names its reason.
TEST_F(ReadmeCommandsTest, TheEmulatorAnswersABodilessPostAndSaysWhyItRefuses) {
  const std::string head = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  struct Case {
    std::string request;
    std::string status;  // the status line's code
    std::string reason;  // in the body
  } cases[] = {
      {"POST /_emulator/reset" + head + "\r\n", "204", ""},
      {"POST /_emulator/seed" + head + "\r\n", "400", "the seed is not JSON"},
      {"GET /_emulator/reset" + head + "\r\n", "405", "/_emulator/reset takes POST, not GET"},
      {"PUT /_emulator/faults" + head + "Content-Length: 0\r\n\r\n", "405", "takes POST or DELETE, not PUT"},
      {"GET /_emulator/nothing" + head + "\r\n", "404", "unknown control /_emulator/nothing"},
      // A chunk size that is not hexadecimal: refused before any route runs.
      {"POST /_emulator/seed" + head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "400",
       "the request could not be read"},
  };
  for (const auto& c : cases) {
    const std::string reply = Exchange(emulator_->port(), c.request);
    const std::string firstLine = reply.substr(0, reply.find("\r\n"));
    EXPECT_EQ(firstLine.substr(0, 13), "HTTP/1.1 " + c.status + " ") << c.request << reply;
    auto bodyAt = reply.find("\r\n\r\n");
    const std::string body = bodyAt == std::string::npos ? "" : reply.substr(bodyAt + 4);
    if (c.reason.empty()) {
      EXPECT_EQ(body, "") << c.request;
    } else {
      auto j = nlohmann::json::parse(body, nullptr, false);
      ASSERT_TRUE(j.is_object()) << c.request << reply;
      EXPECT_NE(j.value("error", "").find(c.reason), std::string::npos) << c.request << body;
    }
  }
}

}  // namespace
