/*
 * Starts the emulator binary with its standard output joined to a pipe, then reads the first line
 * it prints to learn the URL and port. The ChildEmulator exists before the process does and takes
 * over the pid and the pipe's read end, so a failed return after the spawn also cleans up through
 * the destructor.
 */
#include "process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace cav::emulator {

std::unique_ptr<ChildEmulator> ChildEmulator::Spawn(const std::string& binary, const std::string& fixturePath,
                                                    const std::string& token, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<ChildEmulator> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  int fds[2];
  if (pipe(fds) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> args = {binary, "--port", "0"};
  if (!fixturePath.empty()) args.insert(args.end(), {"--fixture", fixturePath});
  if (!token.empty()) args.insert(args.end(), {"--token", token});
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must stay unchanged until posix_spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::unique_ptr<ChildEmulator> child(new ChildEmulator());
  int rc = posix_spawn(&child->pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or read would never report end of file when the child
  // exits early.
  close(fds[1]);
  child->out_ = fds[0];
  if (rc != 0) {
    // With no child to stop, -1 keeps the destructor from signalling or waiting.
    child->pid_ = -1;
    return fail("cannot start " + binary + ": " + std::strerror(rc));
  }
  // The first line is "listening on http://127.0.0.1:PORT".
  std::string line;
  for (;;) {
    pollfd p{child->out_, POLLIN, 0};
    // The ten-second limit starts afresh for each byte.
    if (poll(&p, 1, 10000) <= 0) return fail("the emulator did not report its address");
    char c;
    ssize_t n = read(child->out_, &c, 1);
    if (n <= 0) return fail("the emulator exited before reporting its address");
    if (c == '\n') break;
    line.push_back(c);
  }
  auto at = line.find("http://");
  if (at == std::string::npos) return fail("unexpected emulator output: " + line);
  child->url_ = line.substr(at);
  child->port_ = std::stoi(child->url_.substr(child->url_.rfind(':') + 1));
  return child;
}

ChildEmulator::~ChildEmulator() {
  if (pid_ > 0) {
    // SIGTERM comes first because waitpid blocks until the child has exited.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) close(out_);
}

}  // namespace cav::emulator
