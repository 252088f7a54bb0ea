// FASTQ samples and bundles: grouping files by name into bundles (one R1
// file and, for paired-end data, its R2 mate), and validating every record
// of every file while the files stream past.
//
// Validation checks the record structure (parser.h), the read number and
// filter flag inside each identifier, the agreement of mates, and counts
// reads and clusters. Errors name the file and the record:
//   "<file>: Read(R1): Index(7): Line(1): Incorrect ReadNum"
//
// Threads: Sample::Validate runs one task per bundle, each on a thread of
// its own, and joins them all before it returns; the merged counts are
// guarded by a mutex inside Validate. Add and CheckFiles are called from
// one thread before Validate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/queue.h"
#include "handlers/vfastq/gzip.h"
#include "handlers/vfastq/parser.h"

namespace cav::handlers::vfastq {

// One compressed input file. Two files belong together when SampleName,
// Lane, FileOrigin and FileNumber are equal.
//
// In an upload (handlers/transfer/fastq_upload.cpp, PipedFiles) Reader
// reads the file and writes what it read into the pipe of the file's
// upload, returning once the upload took it, and Closer ends that pipe;
// both are the file's own again after the upload.
struct FastQFile {
  ByteSource Reader;                    // the compressed bytes
  std::function<base::Error()> Closer;  // called once the file validated to its end
  std::string FileOrigin;               // the folder that holds the file
  std::string FileName;
  std::string FileNumber;
  std::string SampleName;
  std::string SampleNumber;
  std::string Read;  // "1" or "2"
  std::string Lane;
  std::int64_t Size = 0;

  // A gzip parser on Reader.
  base::Result<std::unique_ptr<FastQParser>> Parser(bool airn) const;
  // Same identity and read numbers "1" and "2" in either order.
  bool Match(const FastQFile& other) const;
};
using FastQFilePtr = std::shared_ptr<FastQFile>;

// Counts of a bundle or a sample.
struct SampleMetadata {
  std::int64_t NumReads = 0;
  std::int64_t NumClusters = 0;
  std::int64_t Read1Length = 0;  // longest R1 sequence
  std::int64_t Read2Length = 0;  // longest R2 sequence
  // Adds counts, keeps the longer lengths.
  void Merge(const SampleMetadata& other);
};

// A per-read failure: "Read(%s): %s" with "R1", "R2" or "R1:R2".
struct ValidateError : base::ErrorDetail {
  std::string Read;
  base::Error Source;
  static base::Error Make(std::string read, base::Error source);
};

// A failure of a whole bundle: "Sample(%s): %s".
struct FastqBundleValidationError : base::ErrorDetail {
  base::Error Source;
  std::string Sample;
  static base::Error Make(std::string sample, base::Error source);
};

// What a validation gives when its context fired first.
const base::Error& Cancelled();

class FastqBundle {
 public:
  explicit FastqBundle(std::string parentSample) : parentSample_(std::move(parentSample)) {}

  // Takes file as R1 or R2; refuses a read number other than 1 or 2 and a
  // second file of the same read.
  base::Error Add(FastQFilePtr file);
  // Whether file is the missing mate of the single file held.
  bool Match(const FastQFile& file) const;
  // Reads both files to their ends; Cancelled() once ctx fires. Closes the
  // files' Closers only after success.
  base::Result<SampleMetadata> Validate(const base::Cancel& ctx, bool airn);

  const FastQFilePtr& Read1Fastq() const { return read1_; }
  const FastQFilePtr& Read2Fastq() const { return read2_; }

 private:
  base::Result<SampleMetadata> ValidateSingle(const base::Cancel& ctx, FastQParser& r1, bool airn);
  base::Result<SampleMetadata> ValidatePaired(const base::Cancel& ctx, FastQParser& r1, FastQParser& r2,
                                              bool airn);

  FastQFilePtr read1_, read2_;
  std::string parentSample_;
};

class Sample {
 public:
  Sample(std::string name, bool allowInvalidReadNames)
      : Name(std::move(name)), AllowInvalidReadNames(allowInvalidReadNames) {}

  // Puts file into the first bundle it matches, else into a new bundle.
  base::Error Add(FastQFilePtr file);
  // Every bundle has its R1; in a paired sample every bundle has both mates.
  base::Error CheckFiles() const;
  // Validates all bundles at once. Exactly one outcome unless ctx fires
  // first: the first failure on errors (the others stop at their next
  // record), or Metadata set and one value on done. A bundle's thread that
  // cannot be started, or memory for its buffers that cannot be had, is
  // such a failure, naming the sample.
  void Validate(const base::Cancel& ctx, base::Queue<bool>& done, base::Queue<base::Error>& errors);

  std::string Name;
  std::vector<FastqBundle> FastqBundles;
  SampleMetadata Metadata;
  bool AllowInvalidReadNames = false;
  bool IsPaired = false;
};

}  // namespace cav::handlers::vfastq
