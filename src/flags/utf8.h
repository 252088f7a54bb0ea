// The parser's UTF-8 helpers are the shared ones.
#pragma once

#include "base/utf8.h"

namespace cav::flags {
namespace utf8 = base::utf8;
}  // namespace cav::flags
