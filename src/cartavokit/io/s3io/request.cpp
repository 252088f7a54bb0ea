#include "cartavokit/io/s3io/request.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>

#include "base/digest.h"
#include "base/retry.h"
#include "base/url.h"
#include "cartavokit/io/s3io/log.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

std::string SafeUrl(std::string_view url) { return base::StripQuery(url); }

namespace {

// One attempt's request, signed anew: the body's digest, the reader's extra
// headers (replacing same-named ones) or the writer's added ones.
http::Request BuildRequest(const Bucket& bucket, const RetrySpec& spec, const base::Cancel* cancel) {
  http::Request req;
  req.method = spec.method;
  req.url = spec.url;
  req.cancel = cancel;
  req.timeout = spec.timeout;
  if (spec.extra != nullptr) {
    for (const auto& h : spec.extra->items()) req.headers.Set(h.name, h.value);
  }
  if (spec.added != nullptr) {
    for (const auto& h : spec.added->items()) req.headers.Add(h.name, h.value);
  }
  if (spec.body) {
    req.body = *spec.body;
    req.headers.Set("X-Amz-Content-Sha256", base::Sha256Hex(*spec.body));
  }
  bucket.Sign(req);
  return req;
}

}  // namespace

base::Error NewRespError(const http::Response& reply) {
  auto e = std::make_shared<RespError>();
  e->statusCode = reply.status;
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(reply.body.data(), reply.body.size());
  pugi::xml_node root = doc.document_element();
  if (reply.body.empty() || !parsed || !root) {
    e->code = "GENERIC_UNKNOWN";
    e->message = reply.body;
  } else {
    e->code = root.child("Code").text().get();
    e->message = root.child("Message").text().get();
    e->resource = root.child("Resource").text().get();
    e->requestID = root.child("RequestId").text().get();
  }
  if (e->message.empty()) e->message = fmt::format("HTTP {}", reply.status);
  // Every part of the reply that a message may carry is cut: a store's error
  // document can be megabytes long.
  for (std::string* field : {&e->code, &e->message, &e->resource, &e->requestID}) {
    *field = http::CapReplyText(std::move(*field));
  }
  std::string text = e->Error();
  return base::Error::WithDetail(std::move(text), std::move(e));
}

base::Result<std::string> InitiatedUploadId(std::string_view body) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
  if (!parsed || !doc.document_element()) return base::Error::New(parsed ? "empty reply" : parsed.description());
  std::string id = doc.document_element().child("UploadId").text().get();
  if (id.empty()) return base::Error::New("the reply has no UploadId");
  return id;
}

CompletionReply ReadCompletionReply(std::string_view body) {
  CompletionReply out;
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
  if (!parsed || !doc.document_element()) {
    out.unreadable = parsed ? "unexpected EOF" : parsed.description();
    return out;
  }
  out.etag = http::CapReplyText(doc.document_element().child("ETag").text().get());
  out.code = http::CapReplyText(doc.document_element().child("Code").text().get());
  return out;
}

base::Error CheckRequest(const Exchange& ex) {
  // A transport failure is reported (and retried) as what it is, never as a
  // reply of an earlier leg of the exchange.
  if (ex.error && !ex.redirectRefused) return ex.error;
  if (ex.reply && ex.reply->status >= 300) {
    base::Error resp = NewRespError(*ex.reply);
    if (ex.redirectRefused && ex.error) {
      // Keep the reply's detail and say why the redirect was not followed.
      return base::Error::WithDetail(fmt::format("{}: {}", resp.message(), ex.error.message()),
                                     std::make_shared<RespError>(*resp.As<RespError>()));
    }
    return resp;
  }
  if (!ex.reply && !ex.error) return base::Error::New("unexpected nil response");
  return ex.error;
}

// libcurl's CURLE_WEIRD_SERVER_REPLY.
constexpr int kUnreadableReply = 8;

bool Retryable(const base::Error& err) {
  if (!err) return false;
  if (const auto* r = err.As<RespError>()) {
    if (r->code == "SlowDown" || r->code == "RequestTimeout") return true;
    // A refusal of the request itself, or a redirect that was not followed:
    // the same request gets the same answer, unless the store asks to slow
    // down (429).
    if (r->statusCode >= 300 && r->statusCode < 500) return base::TemporaryStatus(r->statusCode);
    // 5xx, and a success status that is not the reply asked for.
    return true;
  }
  // A reply the transport could not read (a length that is no number, a
  // malformed status line) is what the store sends, not a cut connection:
  // asked again, it sends the same.
  if (const auto* t = err.As<http::TransportError>(); t != nullptr && t->curlCode == kUnreadableReply) return false;
  return base::RetryableFailure(err);
}

base::RetryPolicy AttemptPolicy(const Config& config) {
  return base::RetryPolicy{std::max(1, config.nTry), base::ExponentialBackoff(std::chrono::milliseconds(600))};
}

RetryOutcome RequestOnce(const Bucket& bucket, const Config& config, const RetrySpec& spec,
                         const base::Cancel* cancel) {
  RetryOutcome out;
  if (!config.client) {
    out.error = base::Error::New("object-store configuration has no HTTP client");
    return out;
  }
  Exchange ex = config.client->Do(BuildRequest(bucket, spec, cancel), spec.extra, spec.handling, spec.connectTimeout);
  out.url = ex.url;
  out.cutShort = ex.error && ex.error.As<http::TransportError>() != nullptr;
  out.error = CheckRequest(ex);
  out.reply = std::move(ex.reply);
  return out;
}

RetryOutcome RetryRequest(const Bucket& bucket, const Config& config, const RetrySpec& spec) {
  RetryOutcome out;
  const base::Cancel* cancel = config.cancel;
  const base::Cancel* requestCancel = spec.requestCancel != nullptr ? spec.requestCancel : cancel;
  (void)base::Retry(AttemptPolicy(config), config.Environment(), cancel, [&](int i) {
    const bool cutBefore = out.cutShort;
    out = RequestOnce(bucket, config, spec, requestCancel);
    out.cutShort = out.cutShort || cutBefore;
    if (!config.client) return base::Attempt::Final();
    if (!out.error) return base::Attempt::Done();
    Logf("Error on attempt {}: Response: {}", i, out.error.message());
    if (spec.refused != nullptr && *spec.refused) return base::Attempt::Final();
    return Retryable(out.error) ? base::Attempt::Retry() : base::Attempt::Final();
  });
  return out;
}

}  // namespace cav::cartavokit::io::s3io
