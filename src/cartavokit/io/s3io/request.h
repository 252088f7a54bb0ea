// Sending object-store requests: retries with back-off, reply checks, error
// replies. Shared by the reader, the writer and deletions.
//
// Threads: every function may run on several threads at once; they share
// only the configuration's client and the engine log, which are safe for
// that, and keep no state of their own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http.h"
#include "base/retry.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/client.h"

namespace cav::cartavokit::io::s3io {

// The RespError of an error reply, decoded from its XML body; each of its
// texts cut with base::http::CapReplyText.
base::Error NewRespError(const base::http::Response& reply);

// The id that a store's reply to the initiation of a multipart upload gives
// (its document's "UploadId"); the failure says why there is none: the XML
// reader's description of a body it cannot read (an empty one among them),
// or "the reply has no UploadId".
base::Result<std::string> InitiatedUploadId(std::string_view body);

// A store's 200 reply to the completion of a multipart upload.
struct CompletionReply {
  // Why the document could not be read (the XML reader's description): a
  // reply cut inside it, after which the completion may or may not have
  // happened. Empty when read.
  std::string unreadable;
  std::string etag;  // the object's "ETag", as written
  std::string code;  // the "Code" of a failure reported with status 200
};
// Reads the body of a completion reply; etag and code are cut with
// base::http::CapReplyText.
CompletionReply ReadCompletionReply(std::string_view body);

// Turns one exchange into its failure, or success for a reply below 300: a
// transport failure as it is, a reply of 300 or more (a refused redirect's
// included, with the refusal's text) as its RespError.
base::Error CheckRequest(const Exchange& ex);

// Whether a failure is worth another attempt: transport failures, 5xx, 429,
// and the store's "SlowDown" and "RequestTimeout" codes are; other replies of
// 300 to 499, refused redirects and cancellations are not.
bool Retryable(const base::Error& err);

// The engine's attempts per request, chunk or part: config.nTry (at least
// one), waiting 2^attempt x 600 ms after failed attempt `attempt` (from 0).
base::RetryPolicy AttemptPolicy(const Config& config);

struct RetryOutcome {
  std::optional<base::http::Response> reply;
  base::Error error;
  std::string url;      // the address of the last request of the last exchange
  bool cutShort = false; // some attempt ended in a transport failure
};

struct RetrySpec {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  const base::http::Headers* extra = nullptr;  // reader: replace same-named headers
  const base::http::Headers* added = nullptr;  // writer: added value by value
  ReplyHandling handling;
  std::chrono::milliseconds timeout{0};        // whole-exchange limit per attempt; 0: none
  std::chrono::milliseconds connectTimeout{0};  // connection limit per attempt; 0: the client's
  // Ends the request in flight in place of the configuration's cancel, which
  // then ends only the waits between attempts (and keeps a new one from
  // starting). Null: the configuration's cancel ends both.
  const base::Cancel* requestCancel = nullptr;
  // Set by the handling's sink when what it refused is not worth another
  // attempt (the caller's writer failed); RetryRequest then stops.
  const bool* refused = nullptr;
};

// Sends a request under AttemptPolicy, through the configuration's Env,
// signing each attempt anew through bucket; every failed attempt is logged.
// No wait follows the last attempt or a failure that is not retryable, and
// the configuration's cancel ends the waiting and the request in flight.
RetryOutcome RetryRequest(const Bucket& bucket, const Config& config, const RetrySpec& spec);

// One attempt of a request, signed anew through bucket, that cancel ends
// (spec.requestCancel is not read); nothing is logged. cutShort says
// whether this attempt ended in a transport failure.
RetryOutcome RequestOnce(const Bucket& bucket, const Config& config, const RetrySpec& spec,
                         const base::Cancel* cancel);

// The URL text without its query, for logs and error texts.
std::string SafeUrl(std::string_view url);

}  // namespace cav::cartavokit::io::s3io
