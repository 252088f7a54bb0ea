// The levels and fields of a structured log entry, shared by the front end's
// loggers and the libraries that log through them without depending on them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cav::base {

// Levels from the most to the least important; a logger shows its level and
// every more important one.
enum class LogLevel { Panic, Fatal, Error, Warning, Info, Debug, Trace };

// Keys and values carried by an entry, in order.
using LogFields = std::vector<std::pair<std::string, std::string>>;

}  // namespace cav::base
