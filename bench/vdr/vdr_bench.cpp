// Sends 10,000 sequential getFile calls to a loopback stub that counts the
// connections it sees, and reports the calls per second and the client's own
// CPU time per call (the calling thread's clock: binding, the HTTP exchange
// on the client side, decoding the reply). Targets: one connection for all
// calls, client CPU under 50 µs per call. Exits 1 when a target is missed.
#include <time.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "vdr/valdrin_client.h"

using namespace cav;

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A file record of the size the service sends.
const char* kFile =
    R"({"archiveStatus":"None","createdBy":"usr.41","eTag":"9b2cf535f27731c974343645a3985328","format":"FASTQ",)"
    R"("id":"fil.8f1c2e","inheritedAcl":["wid:norvane-lab"],"isUploaded":true,)"
    R"("lifeCycle":{"archiveStorageTier":"Archive","timeToBeArchived":"2027-03-01T00:00:00Z"},)"
    R"("metadata":{"lane":1,"yield":1.50},"modifiedBy":"usr.41","name":"S1_L001_R1_001.fastq.gz",)"
    R"("parentFolderId":"fol.77","path":"/runs/r1/S1_L001_R1_001.fastq.gz","sizeInBytes":48211000000,)"
    R"("status":"Available","storageTier":"Standard","tenantId":"ten.3","timeCreated":"2026-12-02T10:00:00.000Z",)"
    R"("timeModified":"2026-12-02T10:05:00.123+01:00","type":"file","urn":"urn:norvane:fil.8f1c2e",)"
    R"("volumeId":"vol.2","volumeName":"runs"})";

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  httplib::Server stub;
  std::mutex mu;
  std::set<int> peers;
  int served = 0;
  stub.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      peers.insert(req.remote_port);
      ++served;
    }
    res.set_content(kFile, "application/json");
  });
  stub.set_keep_alive_max_count(calls + 10);
  stub.set_keep_alive_timeout(30);
  stub.set_tcp_nodelay(true);
  int port = stub.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { stub.listen_after_bind(); });
  while (!stub.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  vdr::TransportSettings settings;
  settings.Host = "127.0.0.1:" + std::to_string(port);
  settings.Schemes = {"http"};
  auto client = vdr::NewHTTPClientWithConfig(nullptr, &settings);

  auto params = vdr::files::GetFileParams().WithFileID("fil.8f1c2e").WithIncludeVolumeMetadata(true);
  int failures = 0;
  auto wall0 = std::chrono::steady_clock::now();
  double cpu0 = ThreadCpuSeconds();
  for (int i = 0; i < calls; ++i) {
    auto r = client->Files->GetFile(&params);
    if (!r.ok() || r->Payload->SizeInBytes != 48211000000) {
      if (failures++ == 0) std::fprintf(stderr, "call failed: %s\n", r.ok() ? "wrong payload" : r.error().message().c_str());
    }
  }
  double cpu = ThreadCpuSeconds() - cpu0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  stub.stop();
  serving.join();

  double cpuPerCall = cpu / calls * 1e6;
  std::printf("calls: %d  failed: %d  served: %d  connections: %zu\n", calls, failures, served, peers.size());
  std::printf("wall: %.3f s (%.0f calls/s)  client CPU: %.3f s (%.1f us per call)\n", wall, calls / wall, cpu,
              cpuPerCall);
  bool ok = failures == 0 && peers.size() == 1 && cpuPerCall < 50.0;
  std::printf("targets (1 connection, < 50 us CPU per call): %s\n", ok ? "met" : "MISSED");
  return ok ? 0 : 1;
}
