#pragma once

#include <string>
#include <vector>

namespace cav::cli {

// Runs the whole program over the arguments (without the program name) and
// returns the exit status.
int Main(const std::vector<std::string>& arguments);

}  // namespace cav::cli
