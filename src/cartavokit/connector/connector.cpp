/*
 * Sends REST requests to one configured host and turns each reply into a JSON payload or a typed
 * error. Get and the Post overloads build the address with URLf, encode a body if there is one and
 * hand the request to Do, which adds headers, runs the trace hooks, sends through the client and
 * passes the reply to DecodeReply. A bad path value or a body that cannot be encoded ends the call
 * before the hooks or the network see it. The trace hooks are the only state here that changes,
 * shared by the whole process; a connector's own fields are only read once it is built.
 */
#include "cartavokit/connector/connector.h"

#include "base/percent.h"
#include "base/swapped.h"
#include "base/url.h"
#include "base/utf8.h"
#include "cartavokit/connector/json_util.h"

namespace cav::cartavokit::connector {

namespace http = base::http;
using nlohmann::json;

std::string LibraryAgent(std::string_view applicationAgent) {
  return fmt::format("{}/{} {}", kLibraryName, kLibraryVersion, applicationAgent);
}

// Made once, on the first call, and handed out by reference, so pagers and DecodeReply callers all
// compare against the same value.
const base::Error& EndOfData() {
  static const base::Error kEof = base::Error::New("EOF");
  return kEof;
}

bool IsEndOfData(const base::Error& err) { return err && err == EndOfData(); }

std::string ValidationError::Text() const { return fmt::format("{}: {}", ControlID, Message); }

std::string RequestError::Text() const { return fmt::format("{}: {}", ErrorCode, ErrorMessage); }

// With two failed fields the text reads "E1: Bad input (name: required, size: too big)". An empty
// list would leave " ()" at the end, but DecodeReply picks this type only when there is at least
// one field.
std::string FormValidationError::Text() const {
  std::string out = RequestError::Text() + " (";
  for (size_t i = 0; i < Errors.size(); ++i) {
    if (i > 0) out += ", ";
    out += Errors[i].Text();
  }
  return out + ")";
}

// ---- trace hooks ----

namespace {

struct Hooks {
  RequestHook request;
  ResponseHook response;
};

// The hooks in use; replaced whole, so that a request being traced keeps
// the hooks it started with.
base::Swapped<Hooks>& TheHooks() {
  // Built on first use, so a hook can also be installed while other static objects are still being
  // initialized.
  static base::Swapped<Hooks> installed;
  return installed;
}

}  // namespace

void SetRequestHook(RequestHook hook) {
  // Only one member is changed, so setting one hook leaves the other installed.
  TheHooks().Update([&](Hooks& h) { h.request = std::move(hook); });
}

void SetResponseHook(ResponseHook hook) {
  TheHooks().Update([&](Hooks& h) { h.response = std::move(hook); });
}

http::Request MaskForTrace(const http::Request& request) {
  // The fields are copied one by one instead of copying the whole request, which is what keeps
  // streamed bodies and sinks out. A field added to http::Request stays out of traces until it is
  // copied here.
  http::Request out;
  out.method = request.method;
  out.url = base::MaskUrlSecrets(request.url);
  out.headers = request.headers;
  out.body = request.body;
  out.bodySize = request.bodySize;
  out.timeout = request.timeout;
  out.connectTimeout = request.connectTimeout;
  out.stallTimeout = request.stallTimeout;
  for (auto& h : out.headers.items()) {
    h.value = http::MaskHeader(h.name, h.value);
  }
  return out;
}

// ---- reply decoding ----

namespace {

// The parts of either reply envelope that DecodeReply looks at. The response pointer points into
// the JSON value given to DecodeEnvelope, so that value must outlive it and must not be moved from
// while the pointer is in use.
struct Envelope {
  json* response = nullptr;
  std::string errorCode, errorMessage, message;
  std::string statusCode, statusErrorMessage, statusMessage;
  std::vector<ValidationError> form;
};

// Reads a text member; null and absence leave it empty.
base::Error TextMember(const json& obj, std::string_view key, std::string& out) {
  const json* v = FindMember(obj, key);
  if (v == nullptr || v->is_null()) return base::Error();
  if (!v->is_string()) return base::Errorf("cannot decode {} into text field {}", KindName(*v), key);
  out = v->get<std::string>();
  return base::Error();
}

// Decodes what it can and returns the first failure, like a lenient decoder:
// error replies use whatever was read.
base::Error DecodeEnvelope(json& value, Envelope& env) {
  if (value.is_null()) return base::Error();
  if (!value.is_object()) return base::Errorf("cannot decode {} as a reply envelope", KindName(value));
  base::Error first;
  // Keeps the first failure and lets decoding go on, so a wrongly typed Message does not cost an
  // error reply its ErrorCode.
  auto note = [&](base::Error e) {
    if (e && !first) first = e;
  };
  // A "Response" member that is JSON null still sets the pointer; the payload is then null, which
  // RequireRecord can refuse, and not the whole envelope.
  if (json* r = FindMember(value, "Response"); r != nullptr) env.response = r;
  note(TextMember(value, "ErrorCode", env.errorCode));
  note(TextMember(value, "ErrorMessage", env.errorMessage));
  note(TextMember(value, "Message", env.message));
  if (const json* s = FindMember(value, "ResponseStatus"); s != nullptr && !s->is_null()) {
    if (!s->is_object()) {
      note(base::Errorf("cannot decode {} into ResponseStatus", KindName(*s)));
    } else {
      note(TextMember(*s, "ErrorCode", env.statusCode));
      note(TextMember(*s, "ErrorMessage", env.statusErrorMessage));
      note(TextMember(*s, "Message", env.statusMessage));
    }
  }
  if (const json* f = FindMember(value, "FormValidationErrors"); f != nullptr && !f->is_null()) {
    if (!f->is_array()) {
      note(base::Errorf("cannot decode {} into FormValidationErrors", KindName(*f)));
    } else {
      for (const json& item : *f) {
        ValidationError ve;
        if (!item.is_null() && !item.is_object()) {
          note(base::Errorf("cannot decode {} into a validation error", KindName(item)));
        } else {
          note(TextMember(item, "Type", ve.Type));
          note(TextMember(item, "ControlId", ve.ControlID));
          note(TextMember(item, "Message", ve.Message));
        }
        // An item of the wrong kind is still added, with empty texts: a non-empty list is what
        // makes DecodeReply report a form validation error.
        env.form.push_back(std::move(ve));
      }
    }
  }
  return first;
}

// body with each byte that is not part of valid UTF-8 written as the JSON
// text of a backslash followed by "x" and two hexadecimal digits, so that an
// error reply with such bytes in its texts still reads, those texts holding
// the bytes escaped as outside text shows them ("caf\xe9").
std::string EscapeInvalidForJson(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  while (!body.empty()) {
    auto [rune, size] = base::utf8::Decode(body);
    // Only a single undecodable byte is escaped. The byte e9 is written with two backslashes,
    // which the JSON parser reads back as one, giving \xe9 in the text. Outside a JSON string the
    // escape is no valid JSON either, so such a body still fails to parse.
    if (rune == base::utf8::kError && size == 1) {
      out += fmt::format("\\\\x{:02x}", static_cast<unsigned char>(body[0]));
    } else {
      out.append(body.substr(0, size));
    }
    body.remove_prefix(size);
  }
  return out;
}

}  // namespace

base::Result<Payload> DecodeReply(const http::Response& reply) {
  if (reply.status == 204 || reply.status == 205) return Payload();
  json value;
  Envelope env;
  base::Error decodeErr;
  auto parsed = ReadJsonValue(reply.body);
  // An error reply is read for whatever it says; bytes that are not UTF-8
  // would otherwise lose its code and message along with them.
  if (!parsed.ok() && reply.status >= 300 && !base::utf8::Valid(reply.body)) {
    parsed = ReadJsonValue(EscapeInvalidForJson(reply.body));
  }
  if (!parsed.ok()) {
    decodeErr = parsed.error();
  } else {
    value = std::move(parsed).value();
    // A bare JSON string is no envelope and is passed on as the payload. Null gives an empty
    // envelope without an error, while a top-level array, number or boolean makes DecodeEnvelope
    // fail, and with it a success reply.
    if (!value.is_string()) decodeErr = DecodeEnvelope(value, env);
  }
  if (reply.status < 300) {
    // For a success status any decoding failure counts, even one wrongly typed envelope member.
    // From 300 up decodeErr is ignored and the error is built from whatever was read.
    if (decodeErr) {
      auto unread = std::make_shared<UnreadableReply>();
      unread->HTTPCode = reply.status;
      return decodeErr.Wrap("Failed to parse response data", std::move(unread));
    }
    // Moves the member out of value, so the rest of the envelope is dropped with value on return.
    if (env.response != nullptr) return Payload(std::move(*env.response));
    return Payload(std::move(value));
  }
  std::shared_ptr<RequestError> detail;
  if (!env.form.empty()) {
    auto f = std::make_shared<FormValidationError>();
    f->Errors = std::move(env.form);
    detail = f;
  } else {
    detail = std::make_shared<RequestError>();
  }
  // The top-level code wins over the one in ResponseStatus, and each takes its message from its
  // own level, ErrorMessage before Message. A 400 reply of {"ErrorCode":"E1","Message":"no"} gives
  // "E1: no". A message without a code is not used: {"Message":"no"} gives the status text and
  // "Reason unknown".
  if (!env.errorCode.empty()) {
    detail->ErrorCode = env.errorCode;
    detail->ErrorMessage = env.errorMessage.empty() ? env.message : env.errorMessage;
  } else if (!env.statusCode.empty()) {
    detail->ErrorCode = env.statusCode;
    detail->ErrorMessage = env.statusErrorMessage.empty() ? env.statusMessage : env.statusErrorMessage;
  } else {
    detail->ErrorCode = http::StatusText(reply);
    detail->ErrorMessage = "Reason unknown";
  }
  detail->HTTPCode = reply.status;
  // Text is virtual, so failed form fields are included. It has to be taken before detail is moved
  // below; only this text goes through CapReplyText, while the detail keeps the code and message
  // as read.
  std::string text = base::http::CapReplyText(detail->Text());
  return base::Error::WithDetail(std::move(text), std::move(detail));
}

namespace {

base::Error NoRecord(std::string_view method, const Url& url) {
  return base::Errorf("{} {}: the reply holds no record", method,
                      base::Outside(url.path.empty() ? std::string_view("/") : std::string_view(url.path)));
}

}  // namespace

base::Error RequireRecord(const Payload& payload, std::string_view method, const Url& url) {
  if (!payload.has_value() || !payload->is_null()) return base::Error();
  return NoRecord(method, url);
}

base::Error RequireGotRecord(const Payload& payload, std::string_view method, const Url& url) {
  if (payload.has_value() && !payload->is_null()) return base::Error();
  return NoRecord(method, url);
}

// ---- request bodies ----

namespace {

// Where in value the first text that is not UTF-8 is: the member's path
// ("Files[0].RelativePath"), "" for one without a name (the value itself,
// or a member's name), nullopt when every text is valid.
template <class J>
std::optional<std::string> InvalidTextAt(const J& value, const std::string& where) {
  if (value.is_string()) {
    if (base::utf8::Valid(value.template get_ref<const std::string&>())) return std::nullopt;
    return where;
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // A name that is not UTF-8 cannot be quoted in the error message, so the path is given up
      // and the empty string returned. That still counts as found: callers must test the optional,
      // not whether its text is empty.
      if (!base::utf8::Valid(it.key())) return std::string();
      auto found = InvalidTextAt(it.value(), where.empty() ? it.key() : where + "." + it.key());
      if (found) return found;
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto found = InvalidTextAt(value[i], fmt::format("{}[{}]", where, i));
      if (found) return found;
    }
  }
  return std::nullopt;
}

// Searches the body before dumping it, because the exception dump throws on bad UTF-8 does not
// give the member's path. The catch covers a dump that throws all the same and falls back to the
// message without a name.
template <class J>
base::Result<std::string> DumpBody(const J& body) {
  std::optional<std::string> where = InvalidTextAt(body, "");
  if (!where) {
    try {
      return body.dump();
    } catch (const nlohmann::json::exception&) {
      where = "";
    }
  }
  if (where->empty()) return base::Error::New("cannot encode request body: a text in it is not valid UTF-8");
  return base::Errorf("cannot encode request body: the text of {} is not valid UTF-8", *where);
}

// A request body as Post sends it: compact JSON, "<", ">" and "&" as they
// are, and a line feed.
template <class J>
base::Result<std::string> BodyText(const J& body) {
  CAV_ASSIGN_OR_RETURN(std::string text, DumpBody(body));
  text.push_back('\n');
  return text;
}

}  // namespace

base::Result<std::string> BodyJson(const json& body) { return DumpBody(body); }
base::Result<std::string> BodyJson(const nlohmann::ordered_json& body) { return DumpBody(body); }

// ---- the connector ----

base::Result<Payload> Connector::Post(const json& body, std::string_view format, const PathArgs& values) const {
  // A JSON null given by reference is still a present body and is sent as "null"; only the pointer
  // overload can send none.
  return Post(&body, format, values);
}

// Builds its own request instead of forwarding to the json overload, since converting the body to
// json would sort its members by key.
base::Result<Payload> Connector::Post(const nlohmann::ordered_json& body, std::string_view format,
                                      const PathArgs& values) const {
  CAV_ASSIGN_OR_RETURN(Url u, URLf(format, values));
  CAV_ASSIGN_OR_RETURN(std::string text, BodyText(body));
  http::Request r;
  r.method = "POST";
  r.url = u.String();
  r.body = std::move(text);
  return Do(std::move(r));
}

namespace {

class ConnectorImpl final : public Connector {
 public:
  ConnectorImpl(Url host, std::string token, std::string agent, RequesterPtr client)
      : host_(std::move(host)), userAgent_(std::move(agent)), accessToken_(std::move(token)),
        client_(std::move(client)) {}

  const std::string& AccessToken() const override { return accessToken_; }
  RequesterPtr Client() const override { return client_; }
  const Url& Host() const override { return host_; }
  const std::string& UserAgent() const override { return userAgent_; }

  // Format text collects in literal and is encoded with the path characters kept, while each value
  // is encoded without that allowance. "/items/%s/files" with the value "a b/c" becomes
  // "/items/a%20b%2Fc/files".
  base::Result<Url> URLf(std::string_view format, const PathArgs& values) const override {
    std::string path;
    std::string literal;
    size_t next = 0;
    auto flush = [&] {
      path += base::PercentEncodeBlank20(literal, base::PercentKeep::kPathChars);
      literal.clear();
    };
    for (size_t i = 0; i < format.size(); ++i) {
      char c = format[i];
      // A percent sign at the very end has no verb to go with it and counts as plain text.
      if (c != '%' || i + 1 == format.size()) {
        literal.push_back(c);
        continue;
      }
      char verb = format[i + 1];
      if (verb == '%') {
        literal.push_back('%');
        ++i;
      } else if (verb == 's' || verb == 'd' || verb == 'v') {
        ++i;
        if (next >= values.size()) {
          return base::Errorf("path \"{}\" needs more than {} values", format, values.size());
        }
        const std::string& v = values[next++].text();
        // As a whole segment, "." and ".." mean the current and the parent level, and an empty
        // value would leave a segment out, so the request could reach a different resource from
        // the one the format names.
        if (v.empty() || v == "." || v == "..") {
          return base::Errorf("invalid value \"{}\" for path \"{}\": ids cannot be empty, \".\" or \"..\"", v,
                              format);
        }
        // The pending text goes out first, which keeps the order and keeps the encoded value from
        // being encoded again as format text.
        flush();
        path += base::PercentEncodeBlank20(v);
      } else {
        // An unknown verb is no error: the percent sign is kept as text and the next character is
        // read as an ordinary one in the next round.
        literal.push_back(c);
      }
    }
    flush();
    // Too few values are caught in the loop; this catches leftovers. "/a/%s" with two values fails
    // with "takes 1 values, got 2".
    if (next != values.size()) {
      return base::Errorf("path \"{}\" takes {} values, got {}", format, next, values.size());
    }
    // The host's own path is replaced, not extended, so a format has to hold the full path.
    Url u = host_;
    u.path = std::move(path);
    return u;
  }

  base::Result<Payload> Get(std::string_view format, const PathArgs& values) const override {
    auto u = URLf(format, values);
    if (!u.ok()) return u.error();
    http::Request r;
    r.method = "GET";
    r.url = u->String();
    return Do(std::move(r));
  }

  base::Result<Payload> Post(const json* body, std::string_view format, const PathArgs& values) const override {
    auto u = URLf(format, values);
    if (!u.ok()) return u.error();
    http::Request r;
    r.method = "POST";
    r.url = u->String();
    if (body != nullptr) {
      auto text = BodyText(*body);
      if (!text.ok()) return text.error();
      r.body = std::move(*text);
    }
    return Do(std::move(r));
  }

  base::Result<Payload> Do(http::Request request) const override {
    // The token goes only to the configured server, never to a host a reply
    // pointed at.
    if (!request.headers.Has("X-Access-Token")) {
      // An address that does not parse or has another origin is still sent, but without the token.
      // A request that already has X-Access-Token gets no bearer token at all.
      auto target = Url::Parse(request.url);
      if (target.ok() && target->SameOrigin(host_)) {
        request.headers.Set("Authorization", "Bearer " + accessToken_);
      }
    }
    if (!request.headers.Has("Content-Type")) request.headers.Set("Content-Type", "application/json");
    if (!request.headers.Has("User-Agent") && !userAgent_.empty()) request.headers.Set("User-Agent", userAgent_);

    // Read once per request, so both calls below use the same pair of hooks even if one is
    // replaced while the request is under way.
    auto hooks = TheHooks().Get();
    std::optional<http::Request> traced;
    // Done after the default headers are set, so that traces show them too, and only when a hook
    // will use the copy. The response hook relies on traced being filled here.
    if (hooks->request || hooks->response) traced = MaskForTrace(request);
    if (hooks->request) hooks->request(*traced);
    if (client_ == nullptr) return base::Error::New("connector has no HTTP client");
    auto reply = client_->Do(request);
    // A transport failure leaves here, so the response hook runs only when a reply arrived. It
    // then sees the reply before decoding, error statuses included.
    if (!reply.ok()) return reply.error();
    if (hooks->response) hooks->response(*traced, *reply);
    return DecodeReply(*reply);
  }

 private:
  Url host_;
  std::string userAgent_;
  std::string accessToken_;
  RequesterPtr client_;
};

}  // namespace

// A null requester is not refused here; each Do then fails with "connector has no HTTP client".
ConnectorPtr NewConnectorWithClient(Url host, std::string accessToken, std::string_view applicationAgent,
                                    RequesterPtr requester) {
  return std::make_shared<ConnectorImpl>(std::move(host), std::move(accessToken), LibraryAgent(applicationAgent),
                                         std::move(requester));
}

base::Result<Payload> SetValues(const Connector& connector, std::string_view format,
                                const std::vector<filter::Filter>& filters, const PathArgs& values) {
  // Starts as an object, since a default json value is null: without any usable filter the body is
  // "{}". Filters with empty values are skipped, so a later empty one does not remove an earlier
  // value of the same key.
  json body = json::object();
  for (const auto& f : filters) {
    if (!f.String().empty()) body[f.Key()] = f.String();
  }
  return connector.Post(&body, format, values);
}

}  // namespace cav::cartavokit::connector
