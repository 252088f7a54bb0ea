// The data-store client runtime: operation descriptions, parameter binding,
// submission over the program's HTTP transport and the reading of replies.
//
// A call is described by a ClientOperation (method, path pattern, media
// types, the parameter writer and the reply reader); the Transport binds the
// parameters onto a ClientRequest, sends it once (nothing is retried), picks
// the reply decoder by its media type and hands the reply to the reader.
//
// Threads: a Transport may be used from several threads at once (its
// producers and consumers are fixed when it is made); each call builds its
// own request, reader and reply records.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/env.h"
#include "base/error.h"
#include "base/http.h"
#include "base/thread_annotations.h"
#include "vdr/runtime/codec.h"
#include "vdr/runtime/validate.h"

namespace cav::vdr::runtime {

// The time-out of a parameter record made by a call that was given none.
inline constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(30);

// A request body: the record and what keeps it alive.
struct Body {
  ConstRecordRef record;
  std::shared_ptr<const void> owner;
};

// The request a parameter record binds itself onto.
class ClientRequest {
 public:
  // A path placeholder's value. Empty, "." and ".." are refused: as one path
  // segment they would address another resource.
  base::Error SetPathParam(std::string_view name, std::string value);
  // One query key; several values repeat the key. An empty list sends nothing.
  void SetQueryParam(std::string_view name, std::vector<std::string> values);
  // One header; how a caller's authentication writer adds its credentials.
  void SetHeaderParam(std::string_view name, std::string value);
  void SetBodyParam(Body body) { body_ = std::move(body); }
  void SetTimeout(std::chrono::milliseconds t) { timeout_ = t; }

  const std::map<std::string, std::string, std::less<>>& pathParams() const { return path_; }
  // Keys in sorted order.
  const std::map<std::string, std::vector<std::string>, std::less<>>& query() const {
    return query_;
  }
  const base::http::Headers& headers() const { return headers_; }
  const std::optional<Body>& body() const { return body_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  std::map<std::string, std::string, std::less<>> path_;
  std::map<std::string, std::vector<std::string>, std::less<>> query_;
  base::http::Headers headers_;
  std::optional<Body> body_;
  std::chrono::milliseconds timeout_{0};
};

// Binds a parameter record onto a request.
class ParamWriter {
 public:
  virtual ~ParamWriter() = default;
  virtual base::Error WriteToRequest(ClientRequest& request, const Formats& formats) const = 0;
};

// Adds credentials to a request.
using AuthInfoWriter = std::function<base::Error(ClientRequest& request, const Formats& formats)>;

// The reply as the reader sees it.
struct ClientResponse {
  int status = 0;
  const base::http::Headers* headers = nullptr;
  std::string_view body;
};

// Reads a reply body into a record.
using Consumer = std::function<base::Error(std::string_view body, RecordRef record)>;
// Writes a request body.
using Producer = std::function<base::Result<std::string>(const Body& body)>;

// Every reply record: its status and its text. A reply record is also the
// detail of the error it stands for.
class Reply : public base::ErrorDetail {
 public:
  virtual int Code() const = 0;
  virtual std::string Error() const = 0;
};

// What a reader gives: the reply record of a result, or the error (which
// carries the reply record of an error status as its detail).
using ReadResult = base::Result<std::shared_ptr<Reply>>;

class ResponseReader {
 public:
  virtual ~ResponseReader() = default;
  virtual ReadResult ReadResponse(const ClientResponse& response, const Consumer& consumer) = 0;
};

// One call, described for the transport. Client options may change any part.
struct ClientOperation {
  std::string id;                              // "archiveFile"
  std::string method;                          // "POST"
  std::string pathPattern;                     // "/v1/files/{fileId}:archive"
  std::vector<std::string> producesMediaTypes;  // reply types, the "Accept" list
  std::vector<std::string> consumesMediaTypes;  // request types, in preference order
  std::vector<std::string> schemes;
  const ParamWriter* params = nullptr;
  ResponseReader* reader = nullptr;
  AuthInfoWriter authInfo;
  const base::Cancel* context = nullptr;       // when set, alone bounds the exchange
  std::shared_ptr<base::http::Client> client;  // when set, sends the request
};

using ClientOption = std::function<void(ClientOperation& operation)>;

// Where operations go and how bodies are written and read.
class Transport {
 public:
  // host: name and optional port, without scheme; basePath: put in front of
  // every path pattern; client: the HTTP client (absent: one over libcurl,
  // made at the first call, so that building a transport does no I/O).
  // Request bodies are written for "application/json",
  // "application/x-yaml", "application/xml", "text/plain", "text/html",
  // "text/csv" and "application/octet-stream" (see media.h); replies are
  // read for "application/json" and "text/plain".
  Transport(std::string host, std::string basePath, std::vector<std::string> schemes,
            std::shared_ptr<base::http::Client> client = nullptr);

  // Sends the operation once and hands the reply to its reader. Failures of
  // binding, sending and decoding come back with the operation id in front.
  ReadResult Submit(const ClientOperation& operation, const Formats& formats);

  const std::string& host() const { return host_; }
  const std::string& basePath() const { return basePath_; }
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::shared_ptr<base::http::Client> HttpClient() CAV_EXCLUDES(clientMu_);
  base::Result<std::string> ChooseMediaType(const ClientOperation& op) const;
  std::string Scheme(const ClientOperation& op) const;

  std::string host_;
  std::string basePath_;
  std::vector<std::string> schemes_;
  std::map<std::string, Producer, std::less<>> producers_;
  std::map<std::string, Consumer, std::less<>> consumers_;
  base::Mutex clientMu_;
  std::shared_ptr<base::http::Client> client_ CAV_GUARDED_BY(clientMu_);
};

// A media type from a "Content-Type" value, in lower case, parameters
// dropped; fails on text that is no media type.
base::Result<std::string> ParseMediaType(std::string_view value);

// The failure of a call answered with a 2xx status that the operation does
// not declare. Its text is "<message> (status <code>): '<reply text>'".
struct APIError : base::ErrorDetail {
  std::string operationName;
  std::shared_ptr<const Reply> response;
  int code = 0;
};

// The API error for the default record of an undeclared 2xx status.
base::Error UnexpectedSuccess(std::string_view operationId, std::shared_ptr<Reply> reply);

// ---- Reply records ----

// "[METHOD /path][code] name  &{...}" and, without payload, "[METHOD /path][code] name ".
std::string ReplyText(std::string_view method, std::string_view path, int code,
                      std::string_view name, const std::optional<ConstRecordRef>& payload);

// A reply record with a payload record P.
template <class P>
class PayloadReply : public Reply {
 public:
  std::shared_ptr<P> Payload;
  // The reply's record, for the callers of an operation.
  std::shared_ptr<P> GetPayload() const { return Payload; }

  // Fills Payload from the reply body: a fresh record, left empty by an empty
  // body; a body that does not decode fails.
  base::Error readResponse(const ClientResponse& response, const Consumer& consumer,
                           const Formats*) {
    auto payload = std::make_shared<P>();
    CAV_RETURN_IF_ERROR(consumer(response.body, schema::MutRef(*payload)));
    Payload = std::move(payload);
    return {};
  }

 protected:
  std::optional<ConstRecordRef> PayloadRef() const {
    static const P kEmpty{};
    return schema::Ref(Payload ? *Payload : kEmpty);
  }
};

// The reply record of a status the operation does not declare, with an
// ErrorResponse-like payload P.
template <class P>
class DefaultPayloadReply : public PayloadReply<P> {
 public:
  explicit DefaultPayloadReply(int code) : statusCode_(code) {}
  int Code() const override { return statusCode_; }

 private:
  int statusCode_;
};

// A default reply record declared without body: the status alone.
class DefaultStatusReply : public Reply {
 public:
  explicit DefaultStatusReply(int code) : statusCode_(code) {}
  int Code() const override { return statusCode_; }

 private:
  int statusCode_;
};

template <class R>
concept HasPayload = requires(R r, const ClientResponse& resp, const Consumer& c) {
  r.readResponse(resp, c, nullptr);
};

// Reads a declared status into R; success gives the record as the result,
// otherwise the record is the error.
template <class R>
ReadResult ReadDeclared(const ClientResponse& response, const Consumer& consumer,
                        const Formats* formats, bool success) {
  auto reply = std::make_shared<R>();
  if constexpr (HasPayload<R>) {
    if (base::Error err = reply->readResponse(response, consumer, formats)) {
      return err.Wrap(fmt::format("reading the {} reply", response.status));
    }
  }
  if (success) return std::shared_ptr<Reply>(reply);
  std::string text = reply->Error();
  return base::Error::WithDetail(std::move(text), std::move(reply));
}

// Reads a status the operation does not declare into its default record D:
// the result for 2xx, the error otherwise.
template <class D>
ReadResult ReadDefault(const ClientResponse& response, const Consumer& consumer,
                       const Formats* formats) {
  auto reply = std::make_shared<D>(response.status);
  if constexpr (HasPayload<D>) {
    if (base::Error err = reply->readResponse(response, consumer, formats)) {
      return err.Wrap(fmt::format("reading the {} reply", response.status));
    }
  }
  if (response.status >= 200 && response.status <= 299) return std::shared_ptr<Reply>(reply);
  std::string text = reply->Error();
  return base::Error::WithDetail(std::move(text), std::move(reply));
}

}  // namespace cav::vdr::runtime
