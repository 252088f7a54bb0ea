// Runs the real cav binary against the platform emulator with texts meant
// for a terminal or a log reader in every field that reaches a person: the
// console, the error line on standard output, the log file, the traces and
// the login prompt show them escaped and cut, and so do the help and names
// of external commands and the parser's echo; data formats keep their
// bytes, addresses lose their credentials, and closed standard descriptors
// at start change nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cav_process.h"
#include "support/child_emulator_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Outcome = cav::testing::CavOutcome;

constexpr const char* kToken = "cmd-token-5d2e8f10a9b7c3e4";
constexpr const char* kProjects = "/v1pre3/users/current/projects";
// A line a reader of the log file would take for an entry of its own.
constexpr const char* kForged = "2026-12-17 | 10:00:00 [ INFO    ] Completed in 1ms (forged)";

// A window title (OSC), a screen clear (CSI), a carriage return, a
// backspace, an 8-bit CSI (C1), a DEL and a line feed that starts a forged
// log entry, padded to size bytes.
std::string Hostile(const std::string& tag, size_t size) {
  std::string s = tag + " \x1b]0;PWN\x07\x1b[2J\rover\bwrite \xc2\x9b" "31m \x7f\n" + kForged;
  if (s.size() < size) s.append(size - s.size(), 'x');
  return s;
}

struct Size {
  const char* what;
  size_t bytes;
};
const Size kSizes[] = {{"short", 0}, {"300 KB", 300'000}, {"1 MB", 1'000'000}};

// Whether text, as a sink wrote it, holds nothing raw from outside: every
// escape introduces a colour or emphasis of the program's own decoration
// (ESC [ digits m), no other control character but the line feed and tab is
// left, no C1 character, no invalid UTF-8, no line longer than lineLimit
// (a few KiB; a log file that holds a result's copy has lines as long as
// the result's, escaped) and no line that passes for a log entry written by
// something else. Empty when it holds, else what is wrong.
constexpr size_t kLineLimit = 12'288;
constexpr size_t kResultCopy = std::string::npos;
std::string Unsafe(const std::string& text, size_t lineLimit = kLineLimit) {
  size_t lineStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      if (i - lineStart > lineLimit) return "a line of " + std::to_string(i - lineStart) + " bytes";
      if (text.compare(i + 1, 21, kForged, 21) == 0) return "a forged log line at byte " + std::to_string(i + 1);
      lineStart = i + 1;
      continue;
    }
    if (c == 0x1b) {
      size_t j = i + 1;
      if (j >= text.size() || text[j] != '[') return "a raw ESC at byte " + std::to_string(i);
      ++j;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ';')) ++j;
      if (j >= text.size() || text[j] != 'm') return "a raw escape sequence at byte " + std::to_string(i);
      i = j;
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) return "raw control byte " + std::to_string(c) + " at " + std::to_string(i);
    if (c >= 0x80) {
      // One whole UTF-8 sequence, not a C1 character.
      int n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
      if (n == 0 || i + n > text.size()) return "invalid UTF-8 at byte " + std::to_string(i);
      for (int k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return "invalid UTF-8 at " + std::to_string(i);
      }
      if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return "a C1 character at " + std::to_string(i);
      i += n - 1;
    }
  }
  if (text.size() - lineStart > 12'288) return "a last line of " + std::to_string(text.size() - lineStart) + " bytes";
  return "";
}

class OutsideTextTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/commands.json", kToken, "cav_outside_it_");
  }
  static void Serve(const std::string& path, int status, const std::string& body, int times = -1,
                    const std::string& contentType = "application/json") {
    Control("POST", "/_emulator/faults",
            json{{"path", path}, {"status", status}, {"body", body}, {"times", times}, {"contentType", contentType}}
                .dump());
  }
  std::string Log(const char* name = "run.log") { return cav::testing::ReadWholeFile(home_ / name); }
};

TEST_F(OutsideTextTest, ErrorRepliesReachConsoleLogAndTracesEscapedAndCut) {
  for (const auto& size : kSizes) {
    SCOPED_TRACE(size.what);
    Control("DELETE", "/_emulator/faults");
    fs::remove(home_ / "run.log");
    const std::string code = Hostile("Code", size.bytes), message = Hostile("Message", size.bytes);
    Serve("/v1pre3/projects/77", 404, json{{"ResponseStatus", {{"ErrorCode", code}, {"Message", message}}}}.dump());
    for (const char* verbosity : {"-q", "-vvvv", "-vvvvv"}) {
      SCOPED_TRACE(verbosity);
      Outcome r = Cav({"project", "get", "--id", "77", verbosity});
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(Unsafe(r.err), "") << r.err.substr(0, 400);
      EXPECT_EQ(Unsafe(r.out), "") << r.out.substr(0, 400);
      EXPECT_NE(r.err.find("Code \\x1b]0;PWN\\x07\\x1b[2J\\x0dover\\x08write \\u009b31m \\x7f\\x0a2026-12-17"),
                std::string::npos)
          << r.err.substr(0, 400);
      if (size.bytes > 0) {
        EXPECT_NE(r.err.find(" more bytes left out)"), std::string::npos);
      }
    }
    // The log file, with and without traces in it.
    for (const char* verbosity : {"-v", "-vvv", "-vvvv"}) {
      SCOPED_TRACE(verbosity);
      fs::remove(home_ / "run.log");
      Outcome r = Cav({"project", "get", "--id", "77", verbosity, "--log", "run.log"});
      EXPECT_EQ(r.status, 3);
      const std::string log = Log();
      EXPECT_EQ(Unsafe(log), "") << log.substr(0, 400);
      EXPECT_NE(log.find("[ ERROR   ] "), std::string::npos) << log.substr(0, 400);
      EXPECT_EQ(Unsafe(r.err), "") << r.err.substr(0, 400);
    }
  }
}

TEST_F(OutsideTextTest, TheDownloadErrorLineOnStandardOutputIsEscapedAndCut) {
  int n = 0;
  for (const auto& size : kSizes) {
    SCOPED_TRACE(size.what);
    Control("DELETE", "/_emulator/faults");
    const std::string id = "ds.gate" + std::to_string(++n), file = "fl.gate" + std::to_string(n);
    const json seed = {
        {"documents", {{"/v2/datasets/" + id, {{"Id", id}, {"Name", "Gate " + id}, {"Href", "/v2/datasets/" + id}}}}},
        {"collections", json::array({{{"path", "/v2/datasets/" + id + "/files"},
                                      {"item", "/v1pre3/files/{Id}"},
                                      {"records", json::array({{{"Id", file},
                                                                {"Name", "reads.txt"},
                                                                {"Path", "reads.txt"},
                                                                {"Size", 7},
                                                                {"Content", "payload"}}})}}})}};
    ASSERT_EQ(Control("POST", "/_emulator/seed", seed.dump()), "");
    const std::string xml = "<?xml version=\"1.0\"?><Error><Code>" + Hostile("C", size.bytes) + "</Code><Message>" +
                            Hostile("M", size.bytes) + "</Message></Error>";
    Serve("/v1pre3/files/" + file + "/content", 403, xml, -1, "application/xml");
    Serve("/v2/files/" + file + "/content", 403, xml, -1, "application/xml");
    // Plain, with every trace and the object-store engine's own log on the
    // console, and with all of them in the log file.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"--log", "run.log"},
                                                  std::vector<std::string>{"-vvvvvvv"},
                                                  std::vector<std::string>{"-vvvvvvv", "--log", "run.log"}}) {
      SCOPED_TRACE(extra.front());
      fs::remove(home_ / "run.log");
      std::vector<std::string> args{"download", "dataset", "--id", id, "-o", (home_ / ("out" + std::to_string(n))).string()};
      args.insert(args.end(), extra.begin(), extra.end());
      Outcome r = Cav(args);
      EXPECT_EQ(r.status, 3) << r.err.substr(0, 400);
      EXPECT_NE(r.out.find("exiting due to downloader error: "), std::string::npos) << r.out.substr(0, 400);
      EXPECT_EQ(Unsafe(r.out), "") << r.out.substr(0, 400);
      EXPECT_EQ(Unsafe(r.err), "") << r.err.substr(0, 400);
      const std::string log = Log();
      EXPECT_EQ(Unsafe(log), "") << log.substr(0, 400);
    }
  }
}

TEST_F(OutsideTextTest, DataFormatsKeepTheBytesOfHostileTexts) {
  for (const auto& size : kSizes) {
    SCOPED_TRACE(size.what);
    Control("DELETE", "/_emulator/faults");
    const std::string name = Hostile("Name", size.bytes);
    json page = {{"Items", json::array({{{"Id", "9001"}, {"Name", name}, {"TotalSize", 5}}})},
                 {"TotalCount", 1}, {"DisplayedCount", 1}, {"Offset", 0}, {"Limit", 200}};
    Serve(kProjects, 200, json{{"Response", page}, {"ResponseStatus", json::object()}}.dump());
    Outcome csv = Cav({"list", "projects", "-f", "csv", "--log", "run.log"});
    ASSERT_EQ(csv.status, 0) << csv.err.substr(0, 400);
    // The field holds line breaks, so CSV quotes it; its bytes stay.
    EXPECT_EQ(csv.out, "Name,Id,TotalSize\n\"" + name + "\",9001,5\n");
    Serve("/v1pre3/projects/9001", 200,
          json{{"Response", page["Items"][0]}, {"ResponseStatus", json::object()}}.dump());
    // Templates, on a listing and on a record, write the bytes as they are.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "projects", "--template", "{{.Name}}"},
          std::vector<std::string>{"project", "get", "--id", "9001", "--template", "{{.Name}}"}}) {
      SCOPED_TRACE(args[0]);
      Outcome tmpl = Cav(args);
      ASSERT_EQ(tmpl.status, 0) << tmpl.err.substr(0, 400);
      EXPECT_EQ(tmpl.out, name + "\n");
    }
    // The table is for a person at a terminal: its cells show the text
    // escaped, listing and record alike.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "projects", "-f", "table"},
                                                 std::vector<std::string>{"project", "get", "--id", "9001"}}) {
      SCOPED_TRACE(args[0]);
      Outcome table = Cav(args);
      ASSERT_EQ(table.status, 0) << table.err.substr(0, 400);
      EXPECT_NE(table.out.find("Name \\x1b]0;PWN\\x07\\x1b[2J"), std::string::npos) << table.out.substr(0, 400);
      for (char raw : {'\x1b', '\x07', '\r', '\b', '\x7f'}) {
        EXPECT_EQ(table.out.find(raw), std::string::npos) << int(raw) << table.out.substr(0, 400);
      }
    }
    Outcome js = Cav({"list", "projects", "-f", "json"});
    ASSERT_EQ(js.status, 0) << js.err.substr(0, 400);
    json parsed = json::parse(js.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << js.out.substr(0, 400);
    ASSERT_TRUE(parsed.is_array() && parsed.size() == 1) << js.out.substr(0, 400);
    EXPECT_EQ(parsed[0].value("Name", ""), name);
    // The result's copy in the log file is a log line: escaped there, C1
    // controls included, while standard output keeps the bytes.
    for (const char* format : {"json", "yaml", "csv"}) {
      SCOPED_TRACE(format);
      fs::remove(home_ / "run.log");
      Outcome r = Cav({"list", "projects", "-f", format, "--log", "run.log"});
      ASSERT_EQ(r.status, 0) << r.err.substr(0, 400);
      // YAML writes a C1 control by its escape, as every character outside
      // its printable set, so that a reader takes it back; the other
      // formats keep its bytes, which the log escapes.
      const bool yaml = std::string(format) == "yaml";
      EXPECT_NE(r.out.find(yaml ? "\\x9B31m" : "\xc2\x9b" "31m"), std::string::npos) << r.out.substr(0, 400);
      const std::string log = Log();
      EXPECT_NE(log.find(yaml ? "\\x9B31m" : "\\u009b31m"), std::string::npos) << log.substr(0, 400);
      EXPECT_NE(log.find("9001"), std::string::npos) << log.substr(0, 400);
      EXPECT_EQ(Unsafe(log, kResultCopy), "") << log.substr(0, 400);
      // Whole: the name's filler reaches the log to its last byte.
      EXPECT_EQ(log.find("more bytes left out"), std::string::npos) << log.substr(0, 400);
      EXPECT_NE(log.find(std::string(size.bytes > 1000 ? size.bytes - 1000 : 0, 'x')), std::string::npos);
    }
  }
}

// The warnings of a biosample import preview carry the reply's column and
// message: on standard error, a --stderr file and in the log file they are
// messages, escaped and cut; the preview itself, a result, keeps its bytes.
TEST_F(OutsideTextTest, BioSampleImportWarningsReachConsoleAndLogEscaped) {
  for (const auto& size : kSizes) {
    SCOPED_TRACE(size.what);
    Control("DELETE", "/_emulator/faults");
    const std::string column = Hostile("Column", 0), message = Hostile("Message", size.bytes);
    const json reply = {
        {"Committed", false},
        {"TotalErrors", 0},
        {"TotalWarnings", 1},
        {"ManifestStatuses", {{"Statuses", json::array()}}},
        {"BioSamples",
         json::array({{{"BioSample", {{"BioSampleName", "K-30"}}},
                       {"Statuses", json::array({{{"Type", "Warning"}, {"Column", column}, {"StatusMessage", message},
                                                  {"Line", 1}}})}}})}};
    Serve("/v2/biosamples/bulkimport", 200, reply.dump());
    const std::string shown = "Warning in Column \\x1b]0;PWN\\x07\\x1b[2J\\x0dover\\x08write \\u009b31m \\x7f\\x0a2026-12-17";
    for (bool ownStderr : {false, true}) {
      SCOPED_TRACE(ownStderr ? "--stderr" : "standard error");
      fs::remove(home_ / "run.log");
      fs::remove(home_ / "warnings.txt");
      std::vector<std::string> args{"create", "biosample", "-n", "K-30", "-p", "Kestrel Panel", "--preview",
                                    "--log", "run.log"};
      if (ownStderr) args.insert(args.end(), {"--stderr", (home_ / "warnings.txt").string()});
      Outcome r = Cav(args);
      ASSERT_EQ(r.status, 0) << r.err.substr(0, 400);
      const std::string warnings = ownStderr ? cav::testing::ReadWholeFile(home_ / "warnings.txt") : r.err;
      EXPECT_EQ(warnings.rfind(shown, 0), 0u) << warnings.substr(0, 400);
      EXPECT_EQ(Unsafe(warnings), "") << warnings.substr(0, 400);
      EXPECT_EQ(Unsafe(r.err), "") << r.err.substr(0, 400);
      const std::string log = Log();
      EXPECT_NE(log.find("[ WARNING ] " + shown), std::string::npos) << log.substr(0, 400);
      // The preview, a result, is copied whole; the warning, a message, is
      // cut like every message line.
      EXPECT_EQ(Unsafe(log, kResultCopy), "") << log.substr(0, 400);
      json preview = json::parse(r.out, nullptr, false);
      ASSERT_FALSE(preview.is_discarded()) << r.out.substr(0, 400);
      EXPECT_EQ(preview["BioSamples"][0]["Statuses"][0]["StatusMessage"], message);
    }
  }
}

TEST_F(OutsideTextTest, AServerAddressShowsNoUserNameOrPassword) {
  const std::string url = emulator_->url();
  const std::string hostPort = url.substr(url.find("://") + 3);
  const std::string server = "http://alice:s3cr3t-pw@" + hostPort;
  Control("POST", "/_emulator/seed",
          json{{"documents", {{"/v1pre3/oauthv2/token/current", {{"Id", "tok-1"}, {"DateCreated", "2026-01-02T03:04:05Z"}}}}}}
              .dump());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string shown;
    std::map<std::string, std::string> env = {};
  } cases[] = {
      {"traced requests", {"list", "projects", "--api-server", server, "--access-token", kToken, "-vvvvv"}, 0, ">>> curl"},
      {"an address refused before any request",
       {"list", "projects", "--api-server", "http://alice:s3cr3t-pw@127.0.0.1:99999/x?y=1", "--access-token", kToken},
       3, "invalid URL http://127.0.0.1:99999/x: bad port"},
      {"whoami's host in the table", {"whoami", "--api-server", server, "--access-token", kToken}, 0, " " + url + " "},
      {"whoami's host in json", {"whoami", "-f", "json", "--api-server", server, "--access-token", kToken}, 0,
       "\"Host\": \"" + url + "\""},
      {"whoami's host in a template",
       {"whoami", "--template", "[{{.Host}}]", "--api-server", server, "--access-token", kToken}, 0, "[" + url + "]"},
      {"a login address refused",
       {"authenticate", "--force", "--api-server", "ftp://alice:s3cr3t-pw@" + hostPort + "/x"}, 3,
       "supplied --api-server 'ftp://" + hostPort + "/x' is not a full valid URI"},
      // Addresses that do not parse lose what stands between "//" and the
      // last "@" before the next "/", from the option and the environment.
      {"no host", {"whoami", "--api-server", "http://alice:s3cr3t-pw@", "--access-token", kToken}, 3,
       "parse \"http://\": the API server must be an absolute URL with scheme and host"},
      {"a port and no host", {"whoami", "--api-server", "https://alice:s3cr3t-pw@:8080/", "--access-token", kToken}, 3,
       "parse \"https://:8080/\": the API server must be an absolute URL with scheme and host"},
      {"no scheme", {"whoami", "--api-server", "//alice:s3cr3t-pw@h.example", "--access-token", kToken}, 3,
       "parse \"//h.example\": the API server must be an absolute URL with scheme and host"},
      {"another scheme", {"whoami", "--api-server", "ftp://alice:s3cr3t-pw@h.example", "--access-token", kToken}, 3,
       "parse \"ftp://h.example\": the API server must use http or https, not \"ftp\""},
      {"a password with a hash", {"whoami", "--api-server", "http://alice:s3cr#3t-pw@h.example/", "--access-token", kToken},
       3, "invalid URL http://h.example/: bad port: a port is a number from 1 to 65535"},
      {"no host from the environment", {"whoami"}, 3,
       "parse \"http://\": the API server must be an absolute URL with scheme and host",
       {{"CARTAVO_API_SERVER", "http://alice:s3cr3t-pw@"}, {"CARTAVO_ACCESS_TOKEN", kToken}}},
      {"another scheme from the environment", {"whoami"}, 3,
       "parse \"ftp://h.example\": the API server must use http or https, not \"ftp\"",
       {{"CARTAVO_API_SERVER", "ftp://alice:s3cr3t-pw@h.example"}, {"CARTAVO_ACCESS_TOKEN", kToken}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home_ / "run.log");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--log", "run.log"});
    Outcome r = Cav(args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 400);
    const std::string log = Log();
    const std::string all = r.out + r.err + log;
    EXPECT_NE(all.find(c.shown), std::string::npos) << all.substr(0, 2000);
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
      EXPECT_NE(log.find(c.shown), std::string::npos) << log;
    }
    EXPECT_EQ(all.find("3t-pw"), std::string::npos) << all;
    EXPECT_EQ(all.find("alice"), std::string::npos) << all;
    // Results are copied to the log file: the host there too.
    if (c.args.front() == std::string("whoami") && c.status == 0) {
      EXPECT_NE(log.find(url), std::string::npos) << log;
    }
  }
}

// The parser's echo of its errors (debug tracing) writes the argument that
// caused each one; it reaches standard error escaped, one line each.
TEST_F(OutsideTextTest, TheParsersEchoShowsTheArgumentEscaped) {
  const std::string hostile = "\x1b]0;PWN\x07\x1b[2J\r\b\xc2\x9b";
  const std::vector<std::string> lines[] = {
      {"--no-such" + hostile},
      {"no-such" + hostile},
      {"history", "--limit", "9" + hostile},
      {"project", "get", "--id", "1", "--no-such" + hostile + "\n" + kForged},
  };
  // How many lines name the argument (each escaped in its own way).
  auto count = [&](const std::string& text) {
    int n = 0;
    for (size_t at = text.find("]0;PWN"); at != std::string::npos; at = text.find("]0;PWN", at + 1)) ++n;
    return n;
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(args.back().substr(0, 9));
    Outcome plain = Cav(args);
    Outcome traced = Cav(args, {{"CARTAVO_DEBUG_TRACE", "1"}});
    EXPECT_NE(traced.status, 0);
    EXPECT_EQ(traced.status, plain.status);
    EXPECT_EQ(Unsafe(traced.err), "") << traced.err;
    EXPECT_EQ(Unsafe(traced.out), "") << traced.out;
    // The echo is the one line more.
    EXPECT_GE(count(plain.err), 1) << plain.err;
    EXPECT_EQ(count(traced.err), count(plain.err) + 1) << traced.err;
  }
}

// ---- external commands ----

// A command on the search path whose help drives the terminal, and one
// whose very name does: help, the command list and its errors show both
// escaped.
TEST_F(OutsideTextTest, ExternalCommandsAndTheirHelpReachTheConsoleEscaped) {
  const std::string shownDrive = "\\x1b]0;PWN\\x07\\x1b[2J\\x0d\\x08";
  const std::string name = "ev\x1b]0;PWN\x07il\r\bx";
  const std::string shownName = "ev\\x1b]0;PWN\\x07il\\x0d\\x08x";
  const fs::path tools = home_ / "tools";
  fs::create_directories(tools);
  auto tool = [&](const std::string& file, const std::string& body) {
    const fs::path p = tools / file;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  };
  // printf of sh reads the octal escapes: a title, a screen clear, a carriage
  // return and a backspace.
  tool("cav-xyz", "printf 'xyz help \\033]0;PWN\\007\\033[2J\\r\\b end\\n\\tsecond line\\n'");
  tool("cav-" + name, "echo 'plain help'");
  const std::map<std::string, std::string> env{{"PATH", tools.string() + ":/usr/bin:/bin"}};
  // Where a case expects its text: in either stream, or on standard error.
  enum Where { kEither, kStderr };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string shown;
    Where where = kEither;
    bool trace = false;
  } cases[] = {
      // The help's lines stay lines.
      {"the captured help", {"xyz", "--help"}, 0, "\nxyz help " + shownDrive + " end\n\tsecond line\n"},
      {"the command list of the help", {"--help"}, 0, "  " + shownName + "  Provided by $PATH"},
      {"the help without arguments", {}, 2, "  " + shownName + "  Provided by $PATH"},
      {"the help of the named command", {name, "--help"}, 0, "\"" + shownName + "\" is an external command found in"},
      {"an unknown command", {"no-such"}, 3, shownName + ", ", kStderr},
      // Trace mode echoes the help on standard error as well, its lines kept.
      {"the help echoed", {"--help"}, 0, "\n  " + shownName + "  Provided by $PATH\n", kStderr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> runEnv = env;
    if (c.trace) runEnv["CARTAVO_DEBUG_TRACE"] = "1";
    Outcome r = Cav(c.args, runEnv);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 400);
    const std::string seen = c.where == kStderr ? r.err : r.out + r.err;
    EXPECT_NE(seen.find(c.shown), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Unsafe(r.out), "") << r.out;
    EXPECT_EQ(Unsafe(r.err), "") << r.err;
  }
}

// ---- the login ----

class OutsideTextLoginTest : public OutsideTextTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/account.json", "acct-token-9e4b1d7c2a60",
                  "cav_outside_login_it_", false);
  }
};

TEST_F(OutsideTextLoginTest, ThePromptAndTheWelcomeShowRepliesEscapedAndCut) {
  for (const auto& size : kSizes) {
    SCOPED_TRACE(size.what);
    Control("POST", "/_emulator/reset");
    fs::remove_all(home_ / ".cartavo");
    fs::remove(home_ / "login.log");
    Serve("/v1pre3/oauthv2/deviceauthorization", 200,
          json{{"verification_uri", "https://login.emulator.example/device"},
               {"verification_with_code_uri",
                "https://alice:pw-SECRET@login.emulator.example/device?code=" + Hostile("Uri", size.bytes)},
               {"device_code", "device-code-1"},
               {"user_code", "WXYZ-1234"},
               {"expires_in", 600},
               {"interval", 1}}
              .dump());
    const std::string name = Hostile("User", size.bytes);
    Control("POST", "/_emulator/seed",
            json{{"documents",
                  {{"/_emulator/login", {{"answers", {"token"}}}},
                   {"/v1pre3/users/current",
                    {{"Id", "7700451"}, {"Name", "Team " + name}, {"LoggedInUser", {{"Id", "5520017"}, {"Name", name}}}}}}}}
                .dump());
    Outcome r = Cav({"authenticate", "--api-server", emulator_->url(), "--log", "login.log"});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("Please go to this URL to authenticate:  https://login.emulator.example/device?code=Uri "
                         "\\x1b]0;PWN\\x07"),
              std::string::npos)
        << r.err.substr(0, 400);
    EXPECT_NE(r.out.find("Welcome, User \\x1b]0;PWN\\x07"), std::string::npos) << r.out.substr(0, 400);
    const std::string log = Log("login.log");
    EXPECT_NE(log.find("Please go to this URL"), std::string::npos) << log.substr(0, 400);
    for (const std::string& text : {r.out, r.err, log}) {
      EXPECT_EQ(Unsafe(text), "") << text.substr(0, 400);
      EXPECT_EQ(text.find("pw-SECRET"), std::string::npos) << text.substr(0, 400);
      EXPECT_EQ(text.find("alice"), std::string::npos) << text.substr(0, 400);
    }
  }
}

// ---- closed standard descriptors ----

// cav run in home with the standard descriptors of closed shut (the input,
// when open, is empty); its status.
int RunWithClosed(const fs::path& home, const std::vector<std::string>& args, const std::vector<int>& closed) {
  pid_t pid = cav::testing::StartCav(CAV_BINARY, home, args, {}, std::string(), closed);
  return cav::testing::WaitCav(pid, home).status;
}

TEST_F(OutsideTextTest, ClosedStandardDescriptorsAtStartChangeNothing) {
  const std::string id = "ds.closed";
  const json seed = {
      {"documents", {{"/v2/datasets/" + id, {{"Id", id}, {"Name", "Closed"}, {"Href", "/v2/datasets/" + id}}}}},
      {"collections", json::array({{{"path", "/v2/datasets/" + id + "/files"},
                                    {"item", "/v1pre3/files/{Id}"},
                                    {"records", json::array({{{"Id", "fl.closed"},
                                                              {"Name", "reads.txt"},
                                                              {"Path", "reads.txt"},
                                                              {"Size", 7},
                                                              {"Content", "payload"}}})}}})}};
  ASSERT_EQ(Control("POST", "/_emulator/seed", seed.dump()), "");
  struct Case {
    const char* what;
    std::vector<int> closed;
  } cases[] = {{"all open", {}}, {"all closed", {0, 1, 2}}, {"standard error closed", {2}}, {"input closed", {0}}};
  std::string firstLog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = home_ / "out";
    fs::remove_all(out);
    fs::remove(home_ / "run.log");
    EXPECT_EQ(RunWithClosed(home_, {"download", "dataset", "--id", id, "-o", out.string(), "-vvvv", "--log", "run.log"},
                            c.closed),
              0);
    EXPECT_EQ(cav::testing::ReadWholeFile(out / "reads.txt"), "payload");
    EXPECT_TRUE(fs::exists(out / "Closed_ds.closed.json"));
    const std::string log = Log();
    // Console lines carry the colours of their level; the log file's never do.
    EXPECT_EQ(log.find("\x1b[3"), std::string::npos) << log;
    EXPECT_NE(log.find("[ INFO    ] Completed in "), std::string::npos) << log;
    EXPECT_NE(log.find("## <<< 200 OK"), std::string::npos) << log;
    fs::remove(home_ / "run.log");
    EXPECT_EQ(RunWithClosed(home_, {"project", "get", "--id", "no-such-project", "--log", "run.log"}, c.closed), 3);
    EXPECT_EQ(Log().find("\x1b[3"), std::string::npos) << Log();
    EXPECT_NE(Log().find("[ ERROR   ] "), std::string::npos) << Log();
  }
}

}  // namespace
