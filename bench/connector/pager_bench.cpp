// Lists 20,000 records (100 pages of 200) from the emulator through the
// offset pager and reports records per second, peak memory and the client's
// CPU time against wall time. Targets: client CPU <= 1/4 of wall, peak
// memory < 64 MiB. The emulator runs in this process, so its CPU time is
// measured separately (per-thread clock of the reading thread).
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/http.h"
#include "cartavokit/connector/pager.h"
#include "emulator/emulator.h"

using namespace cav;
using nlohmann::json;

static double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
  const int kRecords = 20000;
  emulator::Options options;
  options.accessToken = "bench-token";
  auto emu = emulator::Emulator::Start(options);
  if (!emu) return 1;
  emulator::CollectionSpec spec;
  spec.path = "/v2/datasets";
  spec.itemPattern = "/v2/datasets/{Id}";
  emu->store().AddCollection(spec);
  for (int i = 0; i < kRecords; ++i) {
    emu->store().AddRecord(spec.path, json{{"Id", "ds." + std::to_string(i)},
                                          {"Name", "Sample-" + std::to_string(i) + "_L001"},
                                          {"DateCreated", "2026-12-02T10:00:00.0000000Z"},
                                          {"DataSetType", {{"Id", "common.fastq"}, {"Name", "FASTQ"}}},
                                          {"QcStatus", "QcPassed"},
                                          {"UploadStatus", "Complete"},
                                          {"TotalSize", 48211000000 + i}});
  }
  // Optional service latency per page (argv[1], milliseconds): the loopback
  // emulator answers in well under a millisecond, a real service does not.
  int latencyMs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (latencyMs > 0) {
    emulator::Fault slow;
    slow.path = "/v2/datasets";
    slow.delay = std::chrono::milliseconds(latencyMs);
    emu->AddFault(slow);
  }
  auto host = cartavokit::connector::Url::Parse(emu->url());
  auto c = cartavokit::connector::NewConnectorWithClient(*host, "bench-token", "CartavoCLI/1.7.1",
                                                        base::http::NewCurlClient());
  auto url = c->URLf("/v2/datasets");
  auto pager = cartavokit::connector::NewPaginator(c, *url);

  auto wall0 = std::chrono::steady_clock::now();
  double cpu0 = ThreadCpuSeconds();
  int64_t count = 0;
  base::Error err = cartavokit::connector::Walk(*pager, [&](cartavokit::connector::Item&) {
    ++count;
    return base::Error();
  });
  double cpu = ThreadCpuSeconds() - cpu0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  if (err || count != kRecords) {
    std::fprintf(stderr, "listing failed after %lld records: %s\n", static_cast<long long>(count),
                 err ? err.message().c_str() : "short");
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  size_t pages = emu->RequestsTo("/v2/datasets").size();
  emu->Stop();
  std::printf("records: %lld in %zu pages, service latency %d ms per page\n", static_cast<long long>(count), pages,
              latencyMs);
  std::printf("wall: %.3f s, records/s: %.0f\n", wall, static_cast<double>(count) / wall);
  std::printf("client CPU (reading thread): %.3f s = %.2f of wall (target <= 0.25)\n", cpu, cpu / wall);
  std::printf("peak RSS (whole process, emulator included): %.1f MiB (target < 64)\n", ru.ru_maxrss / 1024.0);
  return 0;
}
