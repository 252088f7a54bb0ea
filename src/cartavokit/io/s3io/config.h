// The engine's configuration and its process-wide default.
//
// Threads: Default, UpdateDefault, GetDomains and SetDomains may be called
// from any thread. The default record and the provider's domain names are
// each held in a base::Swapped: a reader copies the whole record as one
// change left it, and UpdateDefault runs its change under that holder's lock,
// so changes made at the same time are applied one after the other. A Config
// value itself has no lock: readers and writers copy one when they are made
// and only read their copy afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/event.h"
#include "base/http.h"
#include "cartavokit/io/s3io/client.h"

namespace cav::cartavokit::io::s3io {

class Bucket;
class BufferPool;

// Signs a request of a bucket in place.
class Signer {
 public:
  virtual ~Signer() = default;
  virtual void Sign(const Bucket& bucket, base::http::Request& request) const = 0;
};

constexpr int64_t kMinPartSize = 5 * 1024 * 1024;

struct Config {
  // Sends every request of the readers, writers and deletions using this
  // configuration.
  std::shared_ptr<const HttpClient> client;
  // Chunk or part workers per reader or writer; below 1 counts as 1.
  int concurrency = 2;
  // Chunk size of a reader; part size of a writer (which uses at least kMinPartSize).
  int64_t partSize = kMinPartSize;
  // Attempts per request, chunk or part; below 1 counts as 1.
  int nTry = 10;
  // URL scheme of keys addressed through a bucket.
  std::string scheme = "https";
  // Forces path-style addressing.
  bool pathStyle = false;
  // Signs the requests of buckets using this configuration; null: unsigned.
  std::shared_ptr<const Signer> signer;
  // Extra headers a reader puts on its requests to the host it was opened on.
  std::optional<base::http::Headers> headers;
  // Not read by readers or writers; each makes its own pool.
  std::shared_ptr<BufferPool> bufferPool;
  // Clock and waits of retries and of the signer; null: the real environment.
  base::Env* env = nullptr;
  // When it fires, waits end and requests in flight are abandoned.
  const base::Cancel* cancel = nullptr;
  // The end of the time for closing steps, started by whoever gives the
  // uploads up (an interrupt, a failure) before cancel fires (null, or not
  // started: each such step has a second of its own). A writer's abort
  // after cancel is tried until then, and an initiation or a completion
  // already under way when cancel fires is waited for until then, so that
  // the upload the store may have made can be aborted and the object it
  // may have completed is known; when cancel fires with the bound not
  // started, such a request ends at once.
  const base::Deadline* closing = nullptr;
  // Told of a failure that ends a writer's upload and that cancel did not
  // cause, on the thread that met it (a part worker or the writer's
  // caller), before the writer aborts the upload: the opener may give the
  // upload up from it (the closing bound started, then cancel fired), so
  // that its abort goes out under the bound beside those of the uploads
  // given up with it. Several writers may call it at once. May be empty.
  std::function<void(const base::Error& failure)> failing;
  // Told of an abort that failed for good, on the thread that ran it: the
  // multipart upload of key (as the writer was opened on it) stays at the
  // store with its parts. May be empty.
  std::function<void(std::string_view key, const base::Error& cause)> notAborted;
  // Told of an upload whose completion was sent and whose object the store
  // may hold while the writer could not learn so: the completion was not
  // answered before the closing bound (it is then not aborted), or an abort
  // after it was answered that the store knows no such upload. On the
  // writer's caller's thread, with the key and the cause. May be empty.
  std::function<void(std::string_view key, const base::Error& cause)> mayBeStored;

  base::Env& Environment() const { return env != nullptr ? *env : base::Env::Default(); }
};

// A copy of the process-wide default configuration.
Config Default();
// Changes the process-wide default in place, under the lock that guards it,
// so no reader of the default sees a half-made change.
void UpdateDefault(const std::function<void(Config&)>& change);

// partSize raised in kMinPartSize steps until partSize x 10,000 holds size.
int64_t GetPartSize(int64_t size, int64_t partSize);

// Host names of the object-store provider: the global endpoint (the default
// domain), its second global name, and the domain that regional endpoints
// end with.
struct Domains {
  std::string global = "s3.amazonaws.com";
  std::string global2 = "s3-external-1.amazonaws.com";
  std::string provider = "amazonaws.com";
};
Domains GetDomains();
// Replaces the provider's names: the tests' hook for sending requests meant
// for the provider to servers of their own.
void SetDomains(Domains domains);

}  // namespace cav::cartavokit::io::s3io
