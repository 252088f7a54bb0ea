// cav: the command-line client of the Cartavo platform.
#include <string>
#include <vector>

#include "cli/main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return cav::cli::Main(args);
}
