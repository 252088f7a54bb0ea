// The build stamp: version, build date and trace switch fixed when the
// program is built, and the texts derived from them.
#pragma once

#include <string>
#include <string_view>

#include "base/env.h"

namespace cav::build {

// The product name shown in the version line and the user agent.
inline constexpr std::string_view ProductName = "CartavoCLI";

// "1.7.1" in this build.
extern const std::string_view Version;
// The build date ("2026-09-15 at 16:46"), empty when the build set none.
extern const std::string_view Date;
// Non-empty switches the parser's trace mode on.
extern const std::string_view BuildTrace;

// Date when set, else the current local time as "YYYY-MM-DD at HH:MM:SS".
std::string SafeDate(base::Env& env = base::Env::Default());
// The same rule over a given date text (SafeDate passes Date).
std::string SafeDate(std::string_view date, base::Env& env);

// "CartavoCLI 1.7.1 -- built on <SafeDate>" without a line break.
std::string VersionLine(base::Env& env = base::Env::Default());

// The third-party notices, byte for byte as they are printed.
std::string_view LegalNotices();

}  // namespace cav::build
