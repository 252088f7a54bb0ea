// The options that the transfer commands share: concurrency and its split
// into files in parallel and parts per file, the part size, the upload
// commands' advanced options and the progress options.
//
// Threads: these are option records, read by the command's thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers::transfer {

// 1 MiB.
inline constexpr std::int64_t kMB = 1024 * 1024;

// "Concurrency Options".
struct ConcurrencyOptions {
  std::string Level = "medium";  // --concurrency: low, medium, high
  std::int64_t Workers = 0;      // --concurrent-files
  std::int64_t Parts = 0;        // --concurrent-parts

  // low 4, medium 8, high 16, anything else 1.
  std::int64_t Int() const;
  // (files in parallel, parts per file) for n files; a half-given pair of
  // concurrent files and parts is ignored, with a warning.
  std::pair<std::int64_t, std::int64_t> Routines(std::int64_t n) const;
  // These options for a command whose targets each split them anew: a
  // half-given pair is warned of here, once, and left out, so that every
  // later split gives the same counts without warning again.
  ConcurrencyOptions Settled() const;
  static const flags::FieldTable& FlagFields();
};

// (megabytes used, bytes): sizeMB, or defaultMB when 0, held within 5 and
// 5120 with a warning.
std::pair<std::int64_t, std::int64_t> ConfigurePartSize(std::int64_t sizeMB, std::int64_t defaultMB);

// Sets the object store's part size from a --part-size-mb value (held
// within bounds by ConfigurePartSize, with 5 as its default); 0 or less
// keeps the store's part size, which it logs.
void UsePartSize(std::int64_t partSizeMB);

// "Advanced Options" of the upload commands.
struct AdvancedUploadOptions {
  bool ServerSideEncryption = false;  // --no-sse: set means no encryption headers
  std::string DomainURL;              // --upload-domain
  std::int64_t PartSizeMB = 0;        // --part-size-mb

  // The options' own checks, made before anything is created on the
  // platform: an upload domain that is not an http or https URL with a host
  // fails, naming the option.
  base::Error Check() const;
  static const flags::FieldTable& FlagFields();
};

// "Progress Options".
struct ProgressOptions {
  bool NoPB = false;   // --no-progress-bars
  bool Quiet = false;  // --quiet
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::handlers::transfer
