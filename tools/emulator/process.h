// The emulator as a child process, for tests that run the real cav binary.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace cav::emulator {

class ChildEmulator {
 public:
  // Runs binary (cav-emulator) with --fixture and --token and waits for the
  // line that names its URL. nullptr and why in *error on failure.
  static std::unique_ptr<ChildEmulator> Spawn(const std::string& binary, const std::string& fixturePath,
                                              const std::string& token, std::string* error = nullptr);
  // Terminates the child and reaps it.
  ~ChildEmulator();
  ChildEmulator(const ChildEmulator&) = delete;
  ChildEmulator& operator=(const ChildEmulator&) = delete;

  const std::string& url() const { return url_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  ChildEmulator() = default;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
  int port_ = 0;
};

}  // namespace cav::emulator
