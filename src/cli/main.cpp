#include "cli/main.h"

namespace cav::cli {

int Main(const std::vector<std::string>& arguments) { return arguments.empty() ? 2 : 3; }

}  // namespace cav::cli
