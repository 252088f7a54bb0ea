// The authenticated REST endpoint through which every platform request goes.
//
// A Connector builds URLs from a path format, adds the default headers, calls
// the trace hooks, sends through its Requester and turns the reply into the
// decoded payload or an error carrying the service's code and message. Both
// reply envelopes are accepted: the older one ("Response" beside
// "ResponseStatus") yields the "Response" member, the newer bare one the
// whole value.
//
// Threads: a Connector does not change after it is made, and any number of
// threads may send through one at once; its Requester must be thread-safe
// (every base::http client is, and all of them share the process's one
// connection pool). The trace hooks are process-wide: a Set*Hook call may
// race with requests in flight, each of which calls either the old or the
// new hook, never a mix; hooks run on the sending thread and must be
// thread-safe themselves. Of the other free functions only SetValues sends a
// request (a POST through the connector it is given); the rest send nothing
// and keep no state.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/http.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/url.h"

namespace cav::cartavokit::connector {

// The pluggable HTTP sender: the process's default client or a retrying one.
using Requester = base::http::Client;
using RequesterPtr = std::shared_ptr<Requester>;

// A decoded reply: absent for 204 and 205, else the payload as JSON.
using Payload = std::optional<nlohmann::json>;

inline constexpr std::string_view kLibraryName = "CartavoSDK";
inline constexpr std::string_view kLibraryVersion = "0.13.22";
// "CartavoSDK/0.13.22 " followed by the application agent.
std::string LibraryAgent(std::string_view applicationAgent);

// One value placed into a path format. Each value is escaped as one path
// segment, so a "/" inside an id cannot reach another resource.
class PathArg {
 public:
  PathArg(std::string_view s) : text_(s) {}    // NOLINT: implicit by design
  PathArg(const std::string& s) : text_(s) {}  // NOLINT
  PathArg(const char* s) : text_(s) {}         // NOLINT
  template <std::integral T>
  PathArg(T n) : text_(std::to_string(n)) {}   // NOLINT
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
using PathArgs = std::vector<PathArg>;

// One failed form field of a service reply. Text: "ControlId: Message".
struct ValidationError {
  std::string Type;
  std::string ControlID;  // JSON key "ControlId"
  std::string Message;
  std::string Text() const;
};

// A service error reply. Text: "ErrorCode: ErrorMessage". Recover it with
// err.As<RequestError>() (also matches a FormValidationError).
struct RequestError : base::ErrorDetail {
  std::string ErrorCode;
  std::string ErrorMessage;
  int HTTPCode = 0;
  int StatusCode() const { return HTTPCode; }
  virtual std::string Text() const;
};

// A service error reply listing failed form fields. Text: the request
// error's text, " (", the fields' texts joined by ", ", ")".
struct FormValidationError : RequestError {
  std::vector<ValidationError> Errors;
  std::string Text() const override;
};

class Connector {
 public:
  virtual ~Connector() = default;

  virtual const std::string& AccessToken() const = 0;
  virtual RequesterPtr Client() const = 0;
  // Sends a request the caller built (any method) with the default headers
  // and decodes the reply. A transport failure is returned unchanged.
  virtual base::Result<Payload> Do(base::http::Request request) const = 0;
  // GET of URLf(format, values), without body and without deadline.
  virtual base::Result<Payload> Get(std::string_view format, const PathArgs& values = {}) const = 0;
  virtual const Url& Host() const = 0;
  // POST of URLf(format, values). A present body is sent as JSON followed by
  // a line feed; nullptr sends no body. A body that cannot be encoded (text
  // that is not UTF-8) fails before anything is sent.
  virtual base::Result<Payload> Post(const nlohmann::json* body, std::string_view format,
                                     const PathArgs& values = {}) const = 0;
  base::Result<Payload> Post(const nlohmann::json& body, std::string_view format,
                             const PathArgs& values = {}) const;
  // The same for a body whose members keep the order they were set in.
  base::Result<Payload> Post(const nlohmann::ordered_json& body, std::string_view format,
                             const PathArgs& values = {}) const;
  // A copy of the host URL (its query kept) with the path made from format:
  // "%s", "%d" and "%v" take the next value, escaped as one path segment;
  // "%%" is a percent sign; other format text is an unescaped path, so "?"
  // and "#" in it are sent percent-encoded. An empty value, "." or ".." is
  // refused, as is a count of values that does not match the format.
  virtual base::Result<Url> URLf(std::string_view format, const PathArgs& values = {}) const = 0;
  // The full "User-Agent" the connector sends.
  virtual const std::string& UserAgent() const = 0;
};
using ConnectorPtr = std::shared_ptr<const Connector>;

// A connector over host with the token, the library agent made from the
// application agent, and the requester (which must not be null).
ConnectorPtr NewConnectorWithClient(Url host, std::string accessToken, std::string_view applicationAgent,
                                    RequesterPtr requester);

// The compact JSON text of a request body, without a line feed. Text that
// is not valid UTF-8 cannot be written as JSON: it fails with "cannot encode
// request body: the text of Files[0].RelativePath is not valid UTF-8",
// naming the member where the first such text is ("a text in it" when it
// has no name), before anything is sent.
base::Result<std::string> BodyJson(const nlohmann::json& body);
base::Result<std::string> BodyJson(const nlohmann::ordered_json& body);

// A success reply whose body cannot be read: the failure of DecodeReply
// carries it, so that a caller which does not read the reply can still
// take the request for done.
struct UnreadableReply : base::ErrorDetail {
  int HTTPCode = 0;
};

// Turns a reply into its payload or a service error (RequestError or
// FormValidationError detail). A success reply that is not JSON fails with
// "Failed to parse response data: <cause>" and an UnreadableReply detail;
// an empty one has the cause EndOfData().
base::Result<Payload> DecodeReply(const base::http::Response& reply);

// Fails with "<method> <path>: the reply holds no record" when a success
// payload is JSON null, so that a record or page asked for and not sent never
// passes for an empty one. An absent payload (204, 205) passes.
base::Error RequireRecord(const Payload& payload, std::string_view method, const Url& url);
// The same for a getter, which asks for one record: an absent payload (204,
// 205) holds no record either and fails the same way.
base::Error RequireGotRecord(const Payload& payload, std::string_view method, const Url& url);

// The end-of-data value ("EOF"): what a pager's Next returns after the last
// item and the cause of an empty success reply. Compare with ==.
const base::Error& EndOfData();
bool IsEndOfData(const base::Error& err);

// Form post of the setters: an object of the filters with non-empty values
// (a later key replaces an earlier one; members in ascending key order)
// posted to the path made from format and values (each value escaped once, as
// in URLf). Returns the reply's payload for the caller to merge into its
// record; an absent payload (204, 205) is success.
base::Result<Payload> SetValues(const Connector& connector, std::string_view format,
                                const std::vector<filter::Filter>& filters,
                                const PathArgs& values = {});

// Anything that has an href.
class Linker {
 public:
  virtual ~Linker() = default;
  virtual std::string Href() const = 0;
};

// A text that is its own href, e.g. a property path.
class Link : public Linker {
 public:
  explicit Link(std::string href) : href_(std::move(href)) {}
  std::string Href() const override { return href_; }

 private:
  std::string href_;
};

// The identity operations of every entity wrapper; none sends a request.
class Entity : public Linker {
 public:
  virtual std::string ID() const = 0;
  // The decoded record.
  virtual std::any Model() const = 0;
  virtual std::string Name() const = 0;
};

// Process-wide trace hooks, called by every connector: the request hook just
// before a request is sent, the response hook once a reply has arrived. Each
// hook (with whatever writer it captured) is replaced and read as one unit,
// so a request never sees half of a change. An empty function clears a hook.
// Hooks receive the request with its credentials masked (MaskForTrace).
using RequestHook = std::function<void(const base::http::Request&)>;
using ResponseHook = std::function<void(const base::http::Request&, const base::http::Response&)>;
void SetRequestHook(RequestHook hook);
void SetResponseHook(ResponseHook hook);

// A copy of request fit for traces: every header value goes through
// base::http::MaskHeader and the address through base::MaskUrlSecrets, so
// the values of the secret headers and query keys become base::http::kMask
// while the query otherwise stays as written; a query that cannot be read is
// left out. Streamed bodies and sinks are not carried over.
base::http::Request MaskForTrace(const base::http::Request& request);

}  // namespace cav::cartavokit::connector
