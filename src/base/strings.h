// Letter case of protocol and file-format words (header names, schemes,
// column titles, level names): ASCII letters only, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace cav::base {

// Whether a and b are equal when ASCII letters are compared without case.
// Bytes outside ASCII compare as they are, so "\xC3\x84" and "\xC3\xA4"
// differ.
bool EqualFold(std::string_view a, std::string_view b);

// s with the ASCII letters A-Z made lower case; every other byte stays.
std::string Lower(std::string_view s);

}  // namespace cav::base
