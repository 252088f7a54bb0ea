/*
 * Carries out one service operation over HTTP. Submit collects parameters and credentials in a
 * ClientRequest, builds the URL, headers and body from it, sends them, and hands the reply to the
 * operation's reader together with a decoder chosen by content type. The transport's constructor
 * fills the tables of body writers and reply decoders, keyed by media type, and the HTTP client is
 * created on first need under a lock. Failures are wrapped with the operation's id, except typed
 * replies, which pass through untouched.
 */
#include "vdr/runtime/runtime.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/http.h"
#include "base/percent.h"
#include "base/url.h"
#include "vdr/runtime/media.h"

namespace cav::vdr::runtime {
namespace {

// Stands in on both sides: for an operation that lists no body type and for a reply without a
// Content-Type.
constexpr std::string_view kJson = "application/json";

bool IsTokenChar(char c) {
  // Bytes from 0x80 up are refused whether char is signed or not: signed they are negative and
  // fail the first test, unsigned they fail the second.
  if (c <= ' ' || c >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The base path and the pattern joined without a doubled "/"; a pattern that
// ends in "/" keeps it.
std::string JoinPath(std::string_view base, std::string_view pattern) {
  // All trailing "/" of the base go first: "/v2/" and "/a/{id}/" join to "/v2/a/{id}/". An empty
  // pattern adds nothing, and if both parts come out empty the path is "/".
  std::string out(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (!pattern.empty() && pattern.front() != '/') out += '/';
  out += pattern;
  if (out.empty()) out.push_back('/');
  return out;
}

// Replaces each {name} in one pass over the pattern. Inserted values are not scanned again, so a
// value that holds "{" is not taken for a placeholder. A name without a value fails the call
// rather than leaving a gap in the path.
base::Result<std::string> FillPath(std::string_view pattern, const ClientRequest& request) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    std::size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) {
      out.append(pattern.substr(i));
      break;
    }
    std::size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) return base::Errorf("unclosed placeholder in {}", pattern);
    out.append(pattern.substr(i, open - i));
    std::string_view name = pattern.substr(open + 1, close - open - 1);
    auto it = request.pathParams().find(name);
    if (it == request.pathParams().end()) {
      return base::Errorf("path parameter \"{}\" is not set", name);
    }
    // Only the value is encoded; the pattern's own text, its slashes included, is copied as it is.
    out += base::PercentEncodeBlank20(it->second);
    i = close + 1;
  }
  return out;
}

}  // namespace

// Refuses values that would change which resource the path names: an empty one leaves an empty
// segment, and "." and ".." are dot segments that URL handling may fold away. After a refusal a
// value set earlier stays.
base::Error ClientRequest::SetPathParam(std::string_view name, std::string value) {
  if (value.empty() || value == "." || value == "..") {
    return base::Errorf("path parameter \"{}\" must not be {}", name,
                        value.empty() ? "empty" : fmt::format("\"{}\"", value));
  }
  path_[std::string(name)] = std::move(value);
  return {};
}

void ClientRequest::SetQueryParam(std::string_view name, std::vector<std::string> values) {
  // An empty list is no reset: values set earlier under this name stay. A filled list replaces
  // them.
  if (values.empty()) return;
  query_[std::string(name)] = std::move(values);
}

void ClientRequest::SetHeaderParam(std::string_view name, std::string value) {
  headers_.Set(std::string(name), std::move(value));
}

// Gives the bare type in small letters, ready for a table lookup: "Text/Plain; charset=utf-8"
// becomes "text/plain". A second slash is refused, since "/" is no token character.
base::Result<std::string> ParseMediaType(std::string_view value) {
  std::string_view rest = Trim(value);
  std::size_t semi = rest.find(';');
  std::string_view type = Trim(rest.substr(0, semi));
  if (type.empty()) return base::Error::New("mime: no media type");
  std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return base::Error::New("mime: expected slash after first token");
  std::string_view major = type.substr(0, slash), minor = type.substr(slash + 1);
  if (major.empty() || !std::all_of(major.begin(), major.end(), IsTokenChar)) {
    return base::Error::New("mime: expected token before slash");
  }
  if (minor.empty() || !std::all_of(minor.begin(), minor.end(), IsTokenChar)) {
    return base::Error::New("mime: expected token after slash");
  }
  // Parameters must be name=value pairs; their values do not matter here.
  while (semi != std::string_view::npos) {
    rest = rest.substr(semi + 1);
    semi = rest.find(';');
    std::string_view param = Trim(rest.substr(0, semi));
    // One ";" at the very end is allowed; an empty parameter between two semicolons fails the
    // check below.
    if (param.empty() && semi == std::string_view::npos) break;
    std::size_t eq = param.find('=');
    if (eq == 0 || eq == std::string_view::npos) return base::Error::New("mime: invalid media parameter");
  }
  return Lower(type);
}

Transport::Transport(std::string host, std::string basePath, std::vector<std::string> schemes,
                     std::shared_ptr<base::http::Client> client)
    : host_(std::move(host)),
      basePath_(std::move(basePath)),
      schemes_(std::move(schemes)),
      client_(std::move(client)) {
  // A request body is the record's text and a line end; the service reads
  // '<', '>' and '&' as they are. A record has no text form of its own, so
  // the text types carry that same text (HTML with those three escaped).
  auto jsonText = [](bool htmlSafe) {
    // htmlSafe is captured by value because the producer outlives the call that made it.
    return [htmlSafe](const Body& body) -> base::Result<std::string> {
      CAV_ASSIGN_OR_RETURN(std::string text, EncodeRecord(body.record, htmlSafe));
      text += '\n';
      return text;
    };
  };
  producers_[std::string(kJson)] = jsonText(false);
  producers_["application/x-yaml"] = [](const Body& body) { return WriteYAML(body.record); };
  producers_["application/xml"] = [](const Body& body) { return WriteXML(body.record); };
  producers_["text/plain"] = jsonText(false);
  producers_["text/html"] = jsonText(true);
  producers_["text/csv"] = [](const Body& body) { return WriteCSV(body.record); };
  producers_["application/octet-stream"] = jsonText(false);
  // Keys here must be in small letters, as Submit looks them up with the output of ParseMediaType.
  consumers_[std::string(kJson)] = [](std::string_view body, RecordRef record) {
    return DecodeBody(record, body);
  };
  // Error replies come as text too; they still give their typed record.
  consumers_["text/plain"] = [](std::string_view body, RecordRef record) { return ReadText(body, record); };
}

std::shared_ptr<base::http::Client> Transport::HttpClient() {
  base::MutexLock lock(clientMu_);
  // Checked under the lock, so that concurrent first calls end up sharing one client. A client
  // given to the constructor is kept.
  if (!client_) client_ = base::http::NewCurlClient();
  return client_;
}

base::Result<std::string> Transport::ChooseMediaType(const ClientOperation& op) const {
  // The first listed type that a producer serves; the form types need none.
  for (const auto& t : op.consumesMediaTypes) {
    if (t.empty()) continue;
    if (producers_.count(t) || t == "multipart/form-data" || t == "application/x-www-form-urlencoded") {
      return t;
    }
  }
  // Reached only when no listed type can be served. Blank entries count as not listed, so a list
  // of nothing but blanks falls back to JSON, while a list of unknown types is an error.
  std::string first;
  for (const auto& t : op.consumesMediaTypes) {
    if (!t.empty()) {
      first = t;
      break;
    }
  }
  if (first.empty()) return std::string(kJson);
  std::vector<std::string> names;
  for (const auto& [name, unused] : producers_) names.push_back(name);
  return base::Errorf("none of producers: [{}] registered. try {}", fmt::join(names, " "), first);
}

// The transport's own schemes, if it has any, replace the operation's. Within the list "https"
// wins wherever it stands, so {"http", "https"} gives "https"; with both lists empty the result is
// "http".
std::string Transport::Scheme(const ClientOperation& op) const {
  const auto& list = schemes_.empty() ? op.schemes : schemes_;
  if (list.empty()) return "http";
  if (std::find(list.begin(), list.end(), "https") != list.end()) return "https";
  return list.front();
}

ReadResult Transport::Submit(const ClientOperation& op, const Formats& formats) {
  auto fail = [&op](const base::Error& err) { return err.Wrap(op.id); };

  ClientRequest request;
  if (op.params) {
    if (base::Error err = op.params->WriteToRequest(request, formats)) return fail(err);
  }
  // Runs after the parameters, so a value it sets replaces a path or query parameter of the same
  // name, and before the URL is built, so what it adds to the path, query or headers is still
  // sent.
  if (op.authInfo) {
    if (base::Error err = op.authInfo(request, formats)) return fail(err);
  }
  auto mediaType = ChooseMediaType(op);
  if (!mediaType.ok()) return fail(mediaType.error());

  // The base path is joined before filling, so placeholders in it are filled as well.
  auto path = FillPath(JoinPath(basePath_, op.pathPattern), request);
  if (!path.ok()) return fail(path.error());

  base::http::Request req;
  req.method = op.method;
  req.url = fmt::format("{}://{}{}", Scheme(op), host_, *path);
  // Shared by both loops: the first pair overall gets "?", later ones "&". A key with several
  // values is repeated, as in "?a=1&a=2".
  bool firstKey = true;
  for (const auto& [key, values] : request.query()) {
    for (const auto& v : values) {
      req.url += firstKey ? '?' : '&';
      firstKey = false;
      req.url += base::PercentEncodeBlankPlus(key);
      req.url += '=';
      req.url += base::PercentEncodeBlankPlus(v);
    }
  }
  // Copies the whole header set, so it has to come before Accept and Content-Type are set on req.
  req.headers = request.headers();
  if (!op.producesMediaTypes.empty()) {
    req.headers.Set("Accept", fmt::format("{}", fmt::join(op.producesMediaTypes, ", ")));
  }
  if (request.body()) {
    // ChooseMediaType lets the form types through without a producer, so the lookup can fail here;
    // an operation without a body never gets this far.
    auto producer = producers_.find(*mediaType);
    if (producer == producers_.end()) {
      return fail(base::Errorf("no producer writes {} bodies", *mediaType));
    }
    auto text = producer->second(*request.body());
    if (!text.ok()) return fail(text.error());
    req.body = std::move(*text);
    req.headers.Set("Content-Type", *mediaType);
  }
  // The operation's context takes the place of the request's timeout; the two are not combined.
  if (op.context) {
    req.cancel = op.context;
  } else {
    req.timeout = request.timeout();
  }

  auto client = op.client ? op.client : HttpClient();
  auto reply = client->Do(req);
  if (!reply.ok()) {
    // The transport's own failures already begin with the method and URL;
    // a client of another kind may not name them.
    std::string request = fmt::format("{} {}", op.method, base::StripQuery(req.url));
    const std::string& text = reply.error().message();
    if (text.compare(0, request.size(), request) == 0 &&
        (text.size() == request.size() || text.compare(request.size(), 2, ": ") == 0)) {
      return fail(reply.error());
    }
    return fail(reply.error().Wrap(request));
  }

  std::string contentType = reply->headers.Get("Content-Type").value_or(std::string(kJson));
  auto media = ParseMediaType(contentType);
  if (!media.ok()) return fail(media.error().Wrap("parse content type"));
  auto consumer = consumers_.find(*media);
  // An exact match comes first; a wildcard entry, if the table has one, takes the remaining types.
  if (consumer == consumers_.end()) consumer = consumers_.find("*/*");
  if (consumer == consumers_.end()) {
    return fail(base::Errorf("no consumer: \"{}\"", base::http::CapReplyText(*media)));
  }

  // Holds a pointer to the headers of the local reply, so the reader must not keep the response
  // after it returns.
  ClientResponse response{reply->status, &reply->headers, reply->body};
  ReadResult result = op.reader->ReadResponse(response, consumer->second);
  // An error that carries a Reply is the service's own typed answer and goes back as it is, for
  // callers to inspect; other failures get the operation's id.
  if (!result.ok() && result.error().As<Reply>() == nullptr) return fail(result.error());
  return result;
}

// Reports a success status that the operation does not define as an error, keeping the reply as
// its detail. The reply must not be null, and it is moved only after its code and text have been
// read.
base::Error UnexpectedSuccess(std::string_view operationId, std::shared_ptr<Reply> reply) {
  auto detail = std::make_shared<APIError>();
  detail->operationName = std::string(operationId);
  detail->code = reply->Code();
  std::string text = fmt::format(
      "unexpected success response: content available as default response in error (status {}): "
      "'{}'",
      detail->code, reply->Error());
  detail->response = std::move(reply);
  return base::Error::WithDetail(std::move(text), std::move(detail));
}

// The head ends in a blank and a payload adds another, so two blanks stand before the record:
// "[GET /a][404] notFound  &{...}". The payload goes through RecordText, which masks secret
// fields.
std::string ReplyText(std::string_view method, std::string_view path, int code,
                      std::string_view name, const std::optional<ConstRecordRef>& payload) {
  std::string out = fmt::format("[{} {}][{}] {} ", method, path, code, name);
  if (payload) {
    out += ' ';
    out += RecordText(*payload);
  }
  return out;
}

}  // namespace cav::vdr::runtime
