/*
 * Keeps two process-wide records in function-local statics, built on first use, and hands out
 * copies of them.
 */
#include "cartavokit/io/s3io/config.h"

#include "base/swapped.h"

namespace cav::cartavokit::io::s3io {

namespace {

base::Swapped<Config>& TheDefault() {
  static base::Swapped<Config> config([] {
    Config c;
    c.client = ClientWithTimeout(std::chrono::seconds(45));
    return c;
  }());
  return config;
}

base::Swapped<Domains>& TheDomains() {
  static base::Swapped<Domains> domains;
  return domains;
}

}  // namespace

Config Default() { return *TheDefault().Get(); }

void UpdateDefault(const std::function<void(Config&)>& change) { TheDefault().Update(change); }

// A size of 60,000,000,000 exceeds 10,000 parts of 5,242,880 bytes (52,428,800,000), so one step
// raises the part size to 10,485,760.
int64_t GetPartSize(int64_t size, int64_t partSize) {
  while (partSize * 10000 < size) partSize += kMinPartSize;
  return partSize;
}

Domains GetDomains() { return *TheDomains().Get(); }

void SetDomains(Domains domains) { TheDomains().Set(std::move(domains)); }

}  // namespace cav::cartavokit::io::s3io
