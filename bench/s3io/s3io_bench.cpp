// Drives the object-store engine for the transfer benchmark (bench/s3io/run):
//
//   bench_s3io read URL WORKERS CHUNK_BYTES
//   bench_s3io write DOMAIN BUCKET KEY FILE WORKERS PART_BYTES ACCESS_KEY SECRET_KEY
//
// Prints one line: bytes, seconds, MiB/s, peak resident MiB and the MD5.
//
// Memory bound of both engines: (WORKERS + 1) x part size + 32 MiB. The
// reader's buffer pool lends at most WORKERS + 1 chunk buffers (one per
// fetching worker and the caller's current chunk; parked chunks hold some of
// those); the writer holds one buffer per uploading worker and one waiting
// for a worker, and the caller does not fill another meanwhile. The 32 MiB
// cover the program, libcurl and the 1 MiB copy buffer.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/digest.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/signer.h"

namespace s3io = cav::cartavokit::io::s3io;

namespace {

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void Report(int64_t bytes, std::chrono::steady_clock::duration d, const std::string& md5) {
  double secs = std::chrono::duration<double>(d).count();
  std::printf("bytes=%lld seconds=%.3f mibps=%.1f peak_mib=%.1f md5=%s\n", static_cast<long long>(bytes), secs,
              static_cast<double>(bytes) / 1048576.0 / secs, PeakMiB(), md5.c_str());
}

int Read(const std::string& url, int workers, int64_t chunk) {
  s3io::Config c = s3io::Default();
  c.concurrency = workers;
  c.partSize = chunk;
  auto start = std::chrono::steady_clock::now();
  auto r = s3io::PreSigned(&c, url);
  if (!r.ok()) {
    std::fprintf(stderr, "open: %s\n", r.error().message().c_str());
    return 1;
  }
  std::vector<char> buf(1 << 20);
  int64_t total = 0;
  while (true) {
    auto n = r->reader->Read(buf.data(), buf.size());
    if (!n.ok()) {
      std::fprintf(stderr, "read: %s\n", n.error().message().c_str());
      return 1;
    }
    if (*n == 0) break;
    total += static_cast<int64_t>(*n);
  }
  if (auto err = r->reader->Close()) {
    std::fprintf(stderr, "close: %s\n", err.message().c_str());
    return 1;
  }
  Report(total, std::chrono::steady_clock::now() - start, cav::base::Hex(r->reader->Sum()));
  return 0;
}

int Write(const std::string& domain, const std::string& bucket, const std::string& key, const std::string& file,
          int workers, int64_t part, const std::string& access, const std::string& secret) {
  auto c = std::make_shared<s3io::Config>(s3io::Default());
  c->scheme = "http";
  c->pathStyle = true;
  c->signer = std::make_shared<s3io::V4>();
  c->concurrency = workers;
  c->partSize = part;
  s3io::Bucket b(s3io::New(domain, {access, secret, ""}), bucket, c);
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) {
    std::perror(file.c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  // The plain writer: it checks the completion's ETag in whichever form the
  // store writes it (s3rver: the object's MD5), and the run script checks the
  // stored object's MD5 as well.
  auto w = b.PutWriter(key, nullptr);
  if (!w.ok()) {
    std::fprintf(stderr, "open: %s\n", w.error().message().c_str());
    return 1;
  }
  std::vector<char> buf(1 << 20);
  int64_t total = 0;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    auto got = (*w)->Write(std::string_view(buf.data(), n));
    if (!got.ok()) {
      std::fprintf(stderr, "write: %s\n", got.error().message().c_str());
      return 1;
    }
    total += static_cast<int64_t>(n);
  }
  std::fclose(f);
  if (auto err = (*w)->Close()) {
    std::fprintf(stderr, "close: %s\n", err.message().c_str());
    return 1;
  }
  Report(total, std::chrono::steady_clock::now() - start, cav::base::Hex((*w)->Sum()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "read") return Read(a[1], std::atoi(a[2].c_str()), std::atoll(a[3].c_str()));
  if (a.size() == 9 && a[0] == "write") {
    return Write(a[1], a[2], a[3], a[4], std::atoi(a[5].c_str()), std::atoll(a[6].c_str()), a[7], a[8]);
  }
  std::fprintf(stderr,
               "usage: bench_s3io read URL WORKERS CHUNK_BYTES\n"
               "       bench_s3io write DOMAIN BUCKET KEY FILE WORKERS PART_BYTES ACCESS_KEY SECRET_KEY\n");
  return 2;
}
