// cav-emulator: serves the platform's REST API from a fixture on loopback.
//
//   cav-emulator [--fixture FILE] [--token TOKEN] [--port N] [--host ADDR]
//
// Prints "listening on http://HOST:PORT" once ready and serves until SIGINT
// or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "emulator.h"

int main(int argc, char** argv) {
  cav::emulator::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "cav-emulator: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--fixture") {
      options.fixturePath = value();
    } else if (a == "--token") {
      options.accessToken = value();
    } else if (a == "--port") {
      options.port = std::stoi(value());
    } else if (a == "--host") {
      options.bindHost = value();
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: cav-emulator [--fixture FILE] [--token TOKEN] [--port N] [--host ADDR]\n";
      return 0;
    } else {
      std::cerr << "cav-emulator: unknown argument " << a << "\n";
      return 2;
    }
  }
  // Block the stop signals so that a dedicated wait receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::string error;
  auto emu = cav::emulator::Emulator::Start(options, &error);
  if (!emu) {
    std::cerr << "cav-emulator: " << error << "\n";
    return 1;
  }
  std::cout << "listening on http://" << options.bindHost << ":" << emu->port() << std::endl;
  int sig = 0;
  sigwait(&stop, &sig);
  emu->Stop();
  return 0;
}
