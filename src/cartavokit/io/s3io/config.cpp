#include "cartavokit/io/s3io/config.h"

#include <mutex>

namespace cav::cartavokit::io::s3io {

namespace {

std::mutex& DefaultMutex() {
  static std::mutex mu;
  return mu;
}

Config& DefaultRecord() {
  static Config config = [] {
    Config c;
    c.client = ClientWithTimeout(std::chrono::seconds(45));
    return c;
  }();
  return config;
}

std::mutex& DomainsMutex() {
  static std::mutex mu;
  return mu;
}

Domains& DomainsRecord() {
  static Domains d;
  return d;
}

}  // namespace

Config Default() {
  std::lock_guard lock(DefaultMutex());
  return DefaultRecord();
}

void UpdateDefault(const std::function<void(Config&)>& change) {
  std::lock_guard lock(DefaultMutex());
  change(DefaultRecord());
}

int64_t GetPartSize(int64_t size, int64_t partSize) {
  while (partSize * 10000 < size) partSize += kMinPartSize;
  return partSize;
}

Domains GetDomains() {
  std::lock_guard lock(DomainsMutex());
  return DomainsRecord();
}

void SetDomains(Domains domains) {
  std::lock_guard lock(DomainsMutex());
  DomainsRecord() = std::move(domains);
}

}  // namespace cav::cartavokit::io::s3io
