#include "cartavokit/io/s3io/request.h"

#include <pugixml.hpp>

#include <chrono>
#include <cmath>

#include "cartavokit/io/s3io/digest.h"
#include "cartavokit/io/s3io/log.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

std::string SafeUrl(std::string_view url) { return http::StripQuery(url); }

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
  std::string text = e->Error();
  return base::Error::WithDetail(std::move(text), std::move(e));
}

base::Error CheckRequest(const Exchange& ex) {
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

bool Retryable(const base::Error& err) {
  if (!err) return false;
  if (const auto* t = err.As<http::TransportError>()) return !t->cancelled;
  if (const auto* r = err.As<RespError>()) {
    if (r->code == "SlowDown" || r->code == "RequestTimeout") return true;
    if (r->statusCode == 429) return true;
    if (r->statusCode >= 300 && r->statusCode < 500) return false;
    return true;
  }
  return true;
}

bool SleepAttempt(const Config& config, int attempt, const base::Cancel* cancel) {
  auto wait = std::chrono::milliseconds(600) * (int64_t{1} << std::min(attempt, 30));
  const base::Cancel* watch = cancel != nullptr ? cancel : config.cancel;
  if (config.cancel != nullptr && config.cancel->triggered()) return false;
  return config.Environment().Sleep(wait, watch);
}

RetryOutcome RetryRequest(const Bucket& bucket, const Config& config, const RetrySpec& spec) {
  RetryOutcome out;
  int tries = std::max(1, config.nTry);
  const base::Cancel* cancel = spec.cancel != nullptr ? spec.cancel : config.cancel;
  for (int i = 0; i < tries; ++i) {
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
      req.headers.Set("X-Amz-Content-Sha256", Sha256Hex(*spec.body));
    }
    bucket.Sign(req);
    if (!config.client) {
      out.error = base::Error::New("object-store configuration has no HTTP client");
      return out;
    }
    Exchange ex = config.client->Do(std::move(req), spec.extra, spec.handling);
    out.url = ex.url;
    if (ex.error && ex.error.As<http::TransportError>() != nullptr) out.cutShort = true;
    base::Error err = CheckRequest(ex);
    out.reply = std::move(ex.reply);
    out.error = err;
    if (!err) return out;
    Logf("Error on attempt {}: Response: {}", i, err.message());
    if (!Retryable(err) || i + 1 == tries) break;
    if (!SleepAttempt(config, i, cancel)) break;
  }
  return out;
}

}  // namespace cav::cartavokit::io::s3io
