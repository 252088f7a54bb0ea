// A floor for "cav -V": a C++ program printing one line and exiting, linked
// with the C++ runtime only.
#include <unistd.h>

#include <string>

int main() {
  std::string line = "CartavoCLI 1.7.1 -- built on today\n";
  return ::write(1, line.data(), line.size()) < 0;
}
