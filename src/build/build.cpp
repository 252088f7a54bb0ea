/*
 * Turns the build's macros into the stamp constants and derives the printed texts from them,
 * asking the Env for the time only when the stamp holds no date.
 */
#include "build/build.h"

#include <fmt/format.h>

#include <ctime>

namespace cav::build {

extern const unsigned char kLegalNoticesBytes[];
extern const std::size_t kLegalNoticesSize;

const std::string_view Version = CAV_VERSION;
const std::string_view Date = CAV_BUILD_DATE;
const std::string_view BuildTrace = CAV_BUILD_TRACE;

std::string SafeDate(base::Env& env) { return SafeDate(Date, env); }

std::string SafeDate(std::string_view date, base::Env& env) {
  if (!date.empty()) return std::string(date);
  std::time_t t = base::Env::Clock::to_time_t(env.Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 8 print as 2026-09.
  return fmt::format("{:04d}-{:02d}-{:02d} at {:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string VersionLine(base::Env& env) {
  return fmt::format("{} {} -- built on {}", ProductName, Version, SafeDate(env));
}

std::string_view LegalNotices() {
  // A view of the static array, not a copy; the explicit length keeps a zero byte from ending it
  // early.
  return {reinterpret_cast<const char*>(kLegalNoticesBytes), kLegalNoticesSize};
}

}  // namespace cav::build
