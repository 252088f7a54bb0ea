/*
 * Matches a call against the registered routes and, for what they leave unanswered, serves reads
 * and writes straight from the store. Dispatch compares the path segment by segment and fills the
 * call's vars before it runs a handler. GenericReply works on the call's path as the store key,
 * with no vars. Replies from both are built with Ok and Fail, which pick the envelope from the
 * path.
 */
#include "router.h"

#include "base/percent.h"

#include <cctype>

#include "emulator.h"

namespace cav::emulator {

using nlohmann::json;

namespace {

// Empty segments are kept: "/v2/x" gives "", "v2", "x", and a trailing slash adds one more "".
// Patterns and request paths are both split here, so their segment counts can be compared.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// A path variable as the route sees it; a malformed escape is kept as sent.
std::string Decode(const std::string& s) {
  auto decoded = cav::base::PercentDecode(s, cav::base::PlusIs::kPlus);
  return decoded.ok() ? std::move(decoded).value() : s;
}

}  // namespace

std::optional<json> Call::Json() const {
  // The false argument turns off exceptions, so bad or empty input comes back as a discarded
  // value. A body of "null" is valid JSON and is returned, which is why callers also test
  // is_object.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string Call::Param(const std::string& key) const {
  auto it = params.find(key);
  return it == params.end() || it->second.empty() ? "" : it->second.front();
}

Reply Ok(const Call& call, const json& payload, int status) {
  Reply r;
  r.status = status;
  r.body = call.legacy() ? json{{"Response", payload}, {"ResponseStatus", json::object()}}.dump() : payload.dump();
  return r;
}

Reply Fail(const Call& call, int status, const std::string& code, const std::string& message) {
  Reply r;
  r.status = status;
  r.body = call.legacy() ? json{{"ResponseStatus", {{"ErrorCode", code}, {"Message", message}}}}.dump()
                         : json{{"ErrorCode", code}, {"ErrorMessage", message}}.dump();
  return r;
}

Reply NoContent() {
  Reply r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

void Router::Add(std::string method, std::string pattern, Handler handler) {
  routes_.push_back({std::move(method), Split(pattern), std::move(handler)});
}

// Routes are tried in the order they were added, and the first reply wins. A handler that returns
// nullopt passes the call on, but what it changed in the store stays, so a route can prepare data
// for the generic handlers.
std::optional<Reply> Router::Dispatch(Call& call) const {
  std::vector<std::string> parts = Split(call.path);
  for (const auto& route : routes_) {
    // Equal counts mean a variable cannot span a slash: "/v2/appsessions/{id}" has four segments
    // and "/v2/appsessions/7/stop" five.
    if (route.method != call.method || route.segments.size() != parts.size()) continue;
    std::map<std::string, std::string> vars;
    bool match = true;
    for (size_t i = 0; i < parts.size() && match; ++i) {
      const std::string& seg = route.segments[i];
      if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}') {
        if (parts[i].empty()) match = false;
        // Decoding comes after the split, so an escaped slash stays inside its variable.
        vars[seg.substr(1, seg.size() - 2)] = Decode(parts[i]);
      } else if (seg != parts[i]) {
        match = false;
      }
    }
    if (!match) continue;
    call.vars = std::move(vars);
    if (auto reply = route.handler(call)) return reply;
  }
  return std::nullopt;
}

std::vector<RouteInstaller>& RouteInstallers() {
  // A function-local static is built on first use, so route files can register from their own
  // static constructors in whatever order those run.
  static std::vector<RouteInstaller> installers;
  return installers;
}

Reply GenericReply(Call& call) {
  Store& store = *call.store;
  bool isCollection = store.HasCollection(call.path);
  if (call.method == "GET") {
    if (isCollection) {
      auto page = store.Page(call.path, call.params, call.legacy());
      if (!page.error.empty()) return Fail(call, 400, "BadRequest", page.error);
      return Ok(call, page.payload);
    }
    if (auto item = store.Get(call.path)) return Ok(call, *item);
    return Fail(call, 404, "NotFound", "The requested resource was not found: " + call.path);
  }
  if (call.method == "POST" && isCollection) {
    auto body = call.Json();
    if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The request body must be a JSON object");
    json record = *body;
    if (!record.contains("DateCreated")) record["DateCreated"] = "2026-12-15T10:00:00.0000000Z";
    std::string id = store.AddRecord(call.path, record);
    // The id is known only once the record is added, and is set here so that the reply carries it.
    record["Id"] = id;
    return Ok(call, record, 201);
  }
  if (call.method == "POST" || call.method == "PUT") {
    auto body = call.Json();
    // The item is looked up before the body is judged, so an unknown path answers 404 even with a
    // malformed body.
    if (!store.Get(call.path)) return Fail(call, 404, "NotFound", "The requested resource was not found: " + call.path);
    if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The request body must be a JSON object");
    store.Merge(call.path, *body);
    // Read back after the merge, so the reply shows the whole record and not just the fields sent.
    return Ok(call, *store.Get(call.path));
  }
  if (call.method == "DELETE") {
    if (store.Remove(call.path)) return NoContent();
    return Fail(call, 404, "NotFound", "The requested resource was not found: " + call.path);
  }
  return Fail(call, 405, "MethodNotAllowed", call.method + " is not supported on " + call.path);
}

}  // namespace cav::emulator
