// Validates FASTQ.gz files as the dataset upload does (single-end, or paired
// when two files are given) and prints the counts and the throughput of the
// compressed input. Used by bench/upload/run beside the decompressors and
// FASTQ tools.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "handlers/vfastq/filename.h"
#include "handlers/vfastq/sample.h"

namespace vf = cav::handlers::vfastq;

// Validates one or two FASTQ files as a single sample and relates their compressed size to the
// time taken. Each file is opened, wrapped in a reader callback and added to the sample; Validate
// then does the timed work. Problems before validation exit with 2, a validation error with 1.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_vfastq R1.fastq.gz [R2.fastq.gz]\n");
    return 2;
  }
  vf::Sample sample("bench", false);
  std::int64_t total = 0;
  std::vector<std::FILE*> files;
  for (int i = 1; i < argc; ++i) {
    std::FILE* fh = std::fopen(argv[i], "rb");
    if (fh == nullptr) {
      std::fprintf(stderr, "cannot open %s\n", argv[i]);
      return 2;
    }
    files.push_back(fh);
    auto f = std::make_shared<vf::FastQFile>();
    // Copies the FILE pointer, so the handle must stay open until Validate has returned.
    f->Reader = [fh](char* buf, size_t len) -> cav::base::Result<size_t> { return std::fread(buf, 1, len, fh); };
    f->FileName = argv[i];
    f->SampleName = "bench";
    // Both files share sample, lane and number and differ only in Read, as the two halves of a
    // pair do.
    f->Lane = f->FileNumber = "001";
    f->Read = i == 1 ? "1" : "2";
    std::fseek(fh, 0, SEEK_END);
    total += std::ftell(fh);
    // Back to the start after measuring the size, or the reader would find no data.
    std::fseek(fh, 0, SEEK_SET);
    if (auto err = sample.Add(f)) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
      return 2;
    }
  }
  cav::base::Cancel ctx;
  cav::base::Queue<bool> done(1);
  cav::base::Queue<cav::base::Error> errors(1);
  auto start = std::chrono::steady_clock::now();
  sample.Validate(ctx, done, errors);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto* fh : files) std::fclose(fh);
  // An empty queue here means that validation reported no error.
  if (auto err = errors.TryPop()) {
    std::fprintf(stderr, "%s\n", err->message().c_str());
    return 1;
  }
  fmt::print("reads {} clusters {} read1 {} read2 {}: {:.1f} MiB/s compressed in {:.2f} s\n",
             sample.Metadata.NumReads, sample.Metadata.NumClusters, sample.Metadata.Read1Length,
             sample.Metadata.Read2Length, total / secs / 1048576.0, secs);
  return 0;
}
