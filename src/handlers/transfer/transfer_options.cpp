/*
 * Turns the upload commands' concurrency, part size, store address and progress flags into the
 * values an upload runs with. Worker counts come from an explicit pair of files and parts or,
 * failing that, from a level and the number of files. A part size is clamped and then written to
 * the shared s3io default configuration, so it reaches beyond the options object it came from. The
 * address check only reports an error and changes nothing.
 */
#include "handlers/transfer/transfer_options.h"

#include <algorithm>

#include "base/outside.h"
#include "base/url.h"
#include "cartavokit/io/s3io/config.h"
#include "cli/logger/logger.h"
#include "flags/record.h"

namespace cav::handlers::transfer {

using cli::logger::Log;

std::int64_t ConcurrencyOptions::Int() const {
  if (Level == "low") return 4;
  if (Level == "medium") return 8;
  if (Level == "high") return 16;
  return 1;
}

namespace {

// The two counts override the level only together. This warns when one is positive and the other
// zero, and stays silent when both are zero.
void WarnOfHalfPair(const ConcurrencyOptions& o) {
  if (o.Workers > 0 && o.Parts == 0) Log().Warn("ignoring 'concurrent-files' options without 'concurrent-parts'");
  if (o.Workers == 0 && o.Parts > 0) Log().Warn("ignoring 'concurrent-parts' options without 'concurrent-files'");
}

}  // namespace

// Returns files at once, then parts per file. An explicit pair is returned as given, not capped by
// n.
std::pair<std::int64_t, std::int64_t> ConcurrencyOptions::Routines(std::int64_t n) const {
  if (Workers > 0 && Parts > 0) return {Workers, Parts};
  WarnOfHalfPair(*this);
  std::int64_t l = Int();
  std::int64_t f = l, p = l;
  // More files shift the work from parts to files while f * p stays l * l. At medium (l = 8), 2
  // files give {2, 8}, 3 give {3, 4} and 100 give {32, 2}.
  if (n == 3 || n == 4) {
    f = 2 * l;
    p = l / 2;
  } else if (n > 4) {
    f = 4 * l;
    p = l / 4;
  }
  return {std::min(n, f), p};
}

// Returns a copy with an incomplete pair zeroed, so a later Routines call on that copy uses the
// level without warning again.
ConcurrencyOptions ConcurrencyOptions::Settled() const {
  ConcurrencyOptions settled = *this;
  if (Workers > 0 && Parts > 0) return settled;
  WarnOfHalfPair(*this);
  settled.Workers = 0;
  settled.Parts = 0;
  return settled;
}

const flags::FieldTable& ConcurrencyOptions::FlagFields() {
  using Self = ConcurrencyOptions;
  static const auto table = flags::Table<Self>(
      flags::Field("Level", &Self::Level,
                   R"d(long:"concurrency" default:"medium" choice:"low" choice:"medium" choice:"high" description:"Set upload concurrency level. Higher levels of concurrency may be faster but may also saturate internet bandwidth")d"),
      flags::Field("Workers", &Self::Workers,
                   R"d(long:"concurrent-files" default:"0" description:"Maximum number of files to process concurrently, use together with concurrent-parts to override --concurrency")d"),
      flags::Field("Parts", &Self::Parts,
                   R"d(long:"concurrent-parts" default:"0" description:"Maximum number of parts per file to process concurrently, use together with concurrent-files to override --concurrency")d"));
  return table;
}

// Returns the size in MB and in bytes. Zero selects defaultMB, which is clamped to 5..5120 too;
// 6000 becomes 5120, and a negative size becomes 5.
std::pair<std::int64_t, std::int64_t> ConfigurePartSize(std::int64_t sizeMB, std::int64_t defaultMB) {
  std::int64_t c = sizeMB == 0 ? defaultMB : sizeMB;
  if (c < 5) {
    Log().Warnf("Part size {}MB is below minimum of 5MB, using 5MB", c);
    c = 5;
  }
  if (c > 5120) {
    Log().Warnf("Part size {}MB exceeds maximum of 5120MB (5GB), using 5120MB", c);
    c = 5120;
  }
  Log().Debugf("Using part size: {} MB ({} bytes)", c, c * kMB);
  return {c, c * kMB};
}

// Zero or a negative size leaves the shared default as it is and only logs it.
void UsePartSize(std::int64_t partSizeMB) {
  if (partSizeMB > 0) {
    auto bytes = ConfigurePartSize(partSizeMB, 5).second;
    cartavokit::io::s3io::UpdateDefault([bytes](cartavokit::io::s3io::Config& c) { c.partSize = bytes; });
  } else {
    auto current = cartavokit::io::s3io::Default().partSize;
    Log().Debugf("Using default part size: {} MB ({} bytes)", current / kMB, current);
  }
}

// An empty DomainURL means no fixed address was asked for and passes.
base::Error AdvancedUploadOptions::Check() const {
  if (DomainURL.empty()) return base::Error();
  auto parsed = base::Url::Parse(DomainURL);
  if (!parsed.ok()) return parsed.error().Wrap("--upload-domain");
  // The store is spoken to over HTTP: a bare name or path, another scheme
  // or an address without a host would only fail once the target exists.
  if ((parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) {
    return base::Errorf("--upload-domain: {} is not an http or https URL with a host",
                        base::Quote(DomainURL));
  }
  return base::Error();
}

const flags::FieldTable& AdvancedUploadOptions::FlagFields() {
  using Self = AdvancedUploadOptions;
  // ServerSideEncryption is bound to the switch that turns the encryption headers off, so its name
  // reads opposite to the flag.
  static const auto table = flags::Table<Self>(
      flags::Field("ServerSideEncryption", &Self::ServerSideEncryption,
                   R"d(long:"no-sse" description:"Disable server-side encryption request headers")d"),
      flags::Field("DomainURL", &Self::DomainURL, R"d(long:"upload-domain" description:"Supply a fixed object store URI")d"),
      flags::Field("PartSizeMB", &Self::PartSizeMB,
                   R"d(long:"part-size-mb" default:"0" description:"Multipart upload part size in MB (default 5MB)")d"));
  return table;
}

const flags::FieldTable& ProgressOptions::FlagFields() {
  using Self = ProgressOptions;
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const auto table = flags::Table<Self>(
      flags::Field("NoPB", &Self::NoPB,
                   R"d(long:"no-progress-bars" description:"Do not show progress bars for uploads, only show lightweight file-by-file progress")d"),
      flags::Field("Quiet", &Self::Quiet, R"d(long:"quiet" description:"No progress bars or any indicator of upload progress")d"));
  return table;
}

}  // namespace cav::handlers::transfer
