// Shows a run's bars on its standard output, which the test makes a
// pseudo-terminal, while the thread named WHAT cannot start ("" refuses
// none), and writes a line on its standard output, one on its standard
// error and one through the logger while the bars would be shown. Then it
// closes the run and writes how many descriptors it held before and after.
//
//   bar_refused_driver WHAT
#include <dirent.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "handlers/transfer/pool_bars.h"

using namespace cav;
using namespace cav::handlers::transfer;

namespace {

// The process's open descriptors, the one that lists them left out.
int OpenDescriptors() {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n - 3;  // ".", ".." and the listing's own
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string what = argv[1];
  if (cli::logger::Log().Start(cli::streams::ProcessStdout(), cli::streams::ProcessStderr(), nullptr, 2)) return 2;
  const int before = OpenDescriptors();
  base::SetThreadStartRefusal([what](std::string_view w) {
    return !what.empty() && w == what ? base::Error::New("no thread left") : base::Error();
  });
  BeginProgressBars();
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 3; ++i) {
    bars.push_back(std::make_shared<ProgressBar>("refused_sample_" + std::to_string(i) + ".fastq.gz ", 1000,
                                                 ProgressBar::Options{.bytes = true}));
    bars.back()->Add(100);
    AddProgressBar(bars.back());
  }
  std::printf("printed on standard output\n");
  std::fflush(stdout);
  std::fprintf(stderr, "printed on standard error\n");
  cli::logger::Log().Info("logged while the bars run");
  for (auto& b : bars) {
    b->Add(1000 - b->current());
    b->Finish();
  }
  StopProgressBars("console logging re-enabled...");
  base::SetThreadStartRefusal(nullptr);
  std::printf("descriptors: %d before, %d after\n", before, OpenDescriptors());
  return 0;
}
