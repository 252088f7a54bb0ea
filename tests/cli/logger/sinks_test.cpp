// Every sink of the logger writes text from outside escaped and bounded,
// with only its own decoration and line end left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "base/log_line.h"
#include "cli/logger/logger.h"
#include "cli/test_writer.h"

namespace cav::cli::logger {
namespace {

using cli::testing::MemoryWriter;

// The hostile texts: each carries a window title (OSC), a screen clear
// (CSI), a carriage return, a backspace, an 8-bit CSI (C1) and a line feed
// that starts a forged log entry; some reach a megabyte.
std::vector<std::string> HostileTexts() {
  const std::string core = "A \x1b]0;PWN\x07\x1b[2J\rover\bwrite \xc2\x9b" "31m \x7f\xff\n"
                           "2026-12-17 | 10:00:00 [ INFO    ] Completed in 1ms (forged)";
  return {core, core + std::string(5'000, 'x'), core + std::string(300'000, 'y'), std::string(1'000'000, 'z') + core};
}

// What is wrong with text as a sink wrote it: an escape that is not one of
// the decoration's colours (ESC [ digits m), a control character but tab,
// a C1 character, an invalid byte, more line feeds than lines, or a line
// longer than a few KiB. Empty when nothing is.
std::string Unsafe(const std::string& text, size_t lines) {
  if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) != lines) return "line feeds from outside";
  size_t lineStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      if (i - lineStart > 10'000) return "a long line";
      lineStart = i + 1;
    } else if (c == 0x1b) {
      size_t j = i + 1;
      if (j >= text.size() || text[j] != '[') return "raw ESC";
      for (++j; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])); ++j) {
      }
      if (j >= text.size() || text[j] != 'm') return "raw escape sequence";
      i = j;
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return "raw control byte " + std::to_string(c);
    } else if (c >= 0x80) {
      if (c < 0xc2 || i + 1 >= text.size()) return "invalid byte";
      if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return "C1 character";
      ++i;
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) ++i;
    }
  }
  if (text.size() - lineStart > 10'000) return "a long last line";
  return "";
}

TEST(SinkTest, EveryLogAndTraceLineShowsOutsideTextEscapedAndCut) {
  const auto now = std::chrono::system_clock::now();
  for (const std::string& hostile : HostileTexts()) {
    SCOPED_TRACE(hostile.size());
    base::http::Request request;
    request.method = "POST";
    request.url = "https://api.example.test/v2/" + hostile + "?q=" + hostile;
    request.headers.Add("X-Name", hostile);
    request.body = hostile;
    base::http::Response reply;
    reply.status = 200;
    reply.statusLine = "HTTP/1.1 200 OK" + hostile;
    struct Sink {
      const char* name;
      std::string written;
    } sinks[] = {
        {"console", *Formatter{}.Format({Level::Error, now, "failed: " + hostile, {}})},
        {"log file", *Formatter{std::string(kLogFileLayout)}.Format({Level::Info, now, "got " + hostile + "\n", {}})},
        {"console line", ForConsole(hostile) + "\n"},
        {"object store line", base::StampedLine(" - [s3] ", base::kStampDateTime, hostile, std::time(nullptr))},
        {"simple trace", [&] {
           MemoryWriter w;
           SimpleRequestLogger(w, request, reply);
           return w.text();
         }()},
        {"request trace", [&] {
           MemoryWriter w;
           FullRequestPreLogger(w, request);
           return w.text();
         }()},
        {"reply trace", [&] {
           MemoryWriter w;
           FullRequestPostLogger(w, request, reply);
           return w.text();
         }()},
    };
    for (const auto& s : sinks) {
      EXPECT_EQ(Unsafe(s.written, 1), "") << s.name << ": " << s.written.substr(0, 300);
      if (hostile.starts_with("A ")) {
        EXPECT_NE(s.written.find("\\x1b]0;PWN"), std::string::npos) << s.name << ": " << s.written.substr(0, 300);
      }
    }
  }
}

TEST(SinkTest, TheReplyTraceShowsTheStatusLineEscapedAndCut) {
  base::http::Response reply;
  reply.status = 200;
  reply.statusLine = "HTTP/1.1 200 OK\x1b]0;PWN\x07\x1b[2J";
  MemoryWriter w;
  FullRequestPostLogger(w, {}, reply);
  EXPECT_EQ(w.text(), "\x1b[2m## <<< 200 OK\\x1b]0;PWN\\x07\\x1b[2J\n\x1b[22m\x1b[0m");
  w.clear();
  reply.statusLine = "HTTP/1.1 200 " + std::string(90'000, 'r');
  FullRequestPostLogger(w, {}, reply);
  EXPECT_LT(w.text().size(), 4'200u);
  EXPECT_NE(w.text().find(" more bytes left out)\n"), std::string::npos);
}

}  // namespace
}  // namespace cav::cli::logger
