#include "cartavokit/io/s3io/config.h"

#include "base/thread_annotations.h"

namespace cav::cartavokit::io::s3io {

namespace {

// The process-wide default configuration.
struct DefaultState {
  DefaultState() { config.client = ClientWithTimeout(std::chrono::seconds(45)); }
  base::Mutex mu;
  Config config CAV_GUARDED_BY(mu);
};

DefaultState& TheDefault() {
  static DefaultState state;
  return state;
}

// The process-wide store domains.
struct DomainsState {
  base::Mutex mu;
  Domains domains CAV_GUARDED_BY(mu);
};

DomainsState& TheDomains() {
  static DomainsState state;
  return state;
}

}  // namespace

Config Default() {
  DefaultState& d = TheDefault();
  base::MutexLock lock(d.mu);
  return d.config;
}

void UpdateDefault(const std::function<void(Config&)>& change) {
  DefaultState& d = TheDefault();
  base::MutexLock lock(d.mu);
  change(d.config);
}

int64_t GetPartSize(int64_t size, int64_t partSize) {
  while (partSize * 10000 < size) partSize += kMinPartSize;
  return partSize;
}

Domains GetDomains() {
  DomainsState& d = TheDomains();
  base::MutexLock lock(d.mu);
  return d.domains;
}

void SetDomains(Domains domains) {
  DomainsState& d = TheDomains();
  base::MutexLock lock(d.mu);
  d.domains = std::move(domains);
}

}  // namespace cav::cartavokit::io::s3io
