// Request tracing: the process-wide hook settings and the trace renderings.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

#include "cli/logger/logger.h"
#include "base/outside.h"
#include "base/percent.h"
#include "base/strings.h"
#include "base/url.h"
#include "base/utf8.h"

namespace cav::cli::logger {
namespace {

struct Settings {
  base::Mutex mu;
  RequestHook request CAV_GUARDED_BY(mu);
  ResponseHook response CAV_GUARDED_BY(mu);
  ObjectStoreLog objectStore CAV_GUARDED_BY(mu);
  TraceTargets targets CAV_GUARDED_BY(mu);
};

Settings& settings() {
  static Settings s;
  return s;
}

// A path percent-decoded for display ("+" stays "+"); a malformed escape
// leaves it as it was sent.
std::string UnescapePath(std::string_view s) {
  auto decoded = base::PercentDecode(s, base::PlusIs::kPlus);
  return decoded.ok() ? std::move(decoded).value() : std::string(s);
}

struct UrlParts {
  std::string path;
  std::string query;
};

// The path and query of a request's address. An address the parser refuses
// shows whole up to its query, which is left out: it could hide a secret.
UrlParts SplitUrl(std::string_view url) {
  auto u = base::Url::Parse(url);
  if (!u.ok()) return {base::StripQuery(url), ""};
  return {std::move(u->path), std::move(u->rawQuery)};
}

// Keys in ascending order, values in their order, secrets masked.
std::string EncodeSortedQuery(std::string_view query) {
  base::Query q = base::ReadQueryForDisplay(query);
  base::MaskQuerySecrets(q);
  return base::EncodeQuery(q);
}

std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// text is one line ending in a line feed; whatever it carries from a request
// or a reply is shown escaped and the line is cut, so a trace is one line.
void WriteTrace(WriteCloser& w, std::string_view text) {
  const bool lineEnd = !text.empty() && text.back() == '\n';
  if (lineEnd) text.remove_suffix(1);
  std::string line = "\x1b[2m## ";
  line.append(base::ForLine(text));
  if (lineEnd) line.push_back('\n');
  line.append("\x1b[22m\x1b[0m");
  (void)w.Write(line);
}

}  // namespace

void SetTraceTargets(TraceTargets targets) {
  auto& s = settings();
  base::MutexLock lock(s.mu);
  s.targets = std::move(targets);
  if (s.targets.request && s.request) s.targets.request(s.request);
  if (s.targets.response && s.response) s.targets.response(s.response);
  if (s.targets.objectStore && s.objectStore.sink) s.targets.objectStore(s.objectStore);
}

void SetRequestHook(RequestHook hook) {
  auto& s = settings();
  base::MutexLock lock(s.mu);
  s.request = hook;
  if (s.targets.request) s.targets.request(hook);
}

void SetResponseHook(ResponseHook hook) {
  auto& s = settings();
  base::MutexLock lock(s.mu);
  s.response = hook;
  if (s.targets.response) s.targets.response(hook);
}

void SetObjectStoreLog(ObjectStoreLog log) {
  auto& s = settings();
  base::MutexLock lock(s.mu);
  s.objectStore = log;
  if (s.targets.objectStore) s.targets.objectStore(log);
}

RequestHook CurrentRequestHook() {
  auto& s = settings();
  base::MutexLock lock(s.mu);
  return s.request;
}

ResponseHook CurrentResponseHook() {
  auto& s = settings();
  base::MutexLock lock(s.mu);
  return s.response;
}

void TraceRequest(const base::http::Request& request) {
  if (auto h = CurrentRequestHook()) h.fn(*h.writer, request);
}

void TraceResponse(const base::http::Request& request, const base::http::Response& response) {
  if (auto h = CurrentResponseHook()) h.fn(*h.writer, request, response);
}

base::Result<std::string> CurlCommand(const base::http::Request& request) {
  if (request.url.empty() || request.method.empty())
    return base::Error::New("request without method or URL");
  std::string out = "curl -X " + ShellQuote(request.method);
  // A streamed body cannot be read without consuming it; only a kept body is shown.
  if (!request.reader && !request.body.empty()) out += " -d " + ShellQuote(request.body);
  std::map<std::string, std::string> headers;  // ascending names, values joined by a blank
  std::map<std::string, std::string> lowerToName;
  for (const auto& h : request.headers.items()) {
    std::string lower = h.name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto [it, fresh] = lowerToName.emplace(lower, h.name);
    std::string& v = headers[it->second];
    if (!fresh || !v.empty()) v.push_back(' ');
    v += base::http::MaskHeader(h.name, h.value);
  }
  for (auto& [name, value] : headers) out += " -H " + ShellQuote(name + ": " + value);
  out += " " + ShellQuote(base::MaskUrlSecrets(request.url));
  return out;
}

void SimpleRequestLogger(WriteCloser& w, const base::http::Request& request,
                         const base::http::Response& response) {
  UrlParts parts = SplitUrl(request.url);
  auto q = [](std::string_view text) { return base::Shown(Quote(text)); };
  WriteTrace(w, fmt::format("method={} status={} path={} query={}\n", q(request.method), q(StatusText(response)),
                            q(UnescapePath(parts.path)), q(EncodeSortedQuery(parts.query))));
}

void FullRequestPreLogger(WriteCloser& w, const base::http::Request& request) {
  auto curl = CurlCommand(request);
  if (!curl.ok()) {
    WriteTrace(w, "-- could not make curl command from request --\n");
    return;
  }
  WriteTrace(w, ">>> " + *curl + "\n");
}

void FullRequestPostLogger(WriteCloser& w, const base::http::Request&,
                           const base::http::Response& response) {
  WriteTrace(w, fmt::format("<<< {}\n", base::Outside(StatusText(response))));
}

}  // namespace cav::cli::logger
