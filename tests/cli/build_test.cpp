/*
 * Checks the version line, the build date and the legal notices against fixed text, so a new
 * version number or a rewording of the notices has to be carried over to the expectations here.
 */
#include "build/build.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

namespace cav::build {
namespace {

TEST(BuildTest, StampAndVersionLine) {
  EXPECT_EQ(Version, "1.7.1");
  EXPECT_EQ(SafeDate(), std::string(Date));
  EXPECT_EQ(VersionLine(), "CartavoCLI 1.7.1 -- built on " + std::string(Date));
}

TEST(BuildTest, WithoutBuildDateTheLocalTimeIsUsed) {
  base::FakeEnv env;
  std::string d = SafeDate("", env);
  // The match must cover the whole text, so the fallback has to give seconds: a date like
  // 2026-09-15 at 16:46, which the next check hands in, would fail this pattern.
  EXPECT_TRUE(RE2::FullMatch(d, R"(\d{4}-\d{2}-\d{2} at \d{2}:\d{2}:\d{2})")) << d;
  EXPECT_EQ(SafeDate("2026-09-15 at 16:46", env), "2026-09-15 at 16:46");
}

TEST(BuildTest, NoticesHaveTheirFrameAndOffer) {
  std::string_view n = LegalNotices();
  const std::string rule(80, '=');
  EXPECT_TRUE(n.starts_with(rule + "\nThird-Party Software Notices and Information"));
  EXPECT_NE(n.find("The following components are covered under the Apache-2.0 license:\n\n  "), std::string::npos);
  EXPECT_NE(n.find("TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION"), std::string::npos);
  EXPECT_NE(n.find("\n" + rule + "\nWritten offer for source code"), std::string::npos);
  EXPECT_NE(n.find("within three years"), std::string::npos);
  // An embedded NUL would cut the notices short wherever they are handled as a C string.
  EXPECT_EQ(n.find('\0'), std::string_view::npos);
}

}  // namespace
}  // namespace cav::build
