#include "emulator.h"

#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "base/utf8.h"

namespace cav::emulator {

using nlohmann::json;

namespace {

std::string LowerName(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The request as the control API lists it. JSON holds only UTF-8, and a
// request may carry any bytes (a query escape such as "%FF"): such bytes are
// written "\xff", so that one request never makes the whole list unreadable.
json RequestJson(const RecordedRequest& r) {
  auto text = [](const std::string& s) { return base::EscapeInvalid(s); };
  json params = json::object();
  for (const auto& [k, values] : r.params) {
    json list = json::array();
    for (const auto& v : values) list.push_back(text(v));
    params[text(k)] = std::move(list);
  }
  json headers = json::object();
  for (const auto& [k, v] : r.headers) headers[text(k)] = text(v);
  return json{{"method", text(r.method)}, {"path", text(r.path)},    {"query", text(r.rawQuery)},
              {"params", std::move(params)}, {"headers", std::move(headers)}, {"body", text(r.body)}};
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(LowerName(name));
  return it == headers.end() ? "" : it->second;
}

std::string RecordedRequest::Param(const std::string& key) const {
  auto it = params.find(key);
  return it == params.end() || it->second.empty() ? "" : it->second.front();
}

Fault Fault::FromJson(const json& j) {
  Fault f;
  f.method = j.value("method", "");
  f.path = j.value("path", "");
  f.status = j.value("status", 0);
  f.body = j.value("body", "");
  f.contentType = j.value("contentType", "application/json");
  f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
  f.cut = j.value("cut", false);
  f.hold = j.value("hold", false);
  f.times = j.value("times", -1);
  return f;
}

struct Emulator::Impl {
  httplib::Server server;
  std::thread thread;
  Options options;
  json fixture;
  Router userRoutes;
  Router fileRoutes;

  mutable std::mutex mu;
  std::condition_variable stopped;
  bool stopping = false;
  mutable std::condition_variable recorded;  // a request was recorded
  std::uint64_t releases = 0;  // counts ClearFaults and Reset: held requests go
  std::string token;
  std::vector<RecordedRequest> requests;
  std::vector<Fault> faults;

  // The first fault that applies to the request, consuming one of its uses;
  // called with mu held.
  std::optional<Fault> TakeFault(const std::string& method, const std::string& path) {
    for (auto& f : faults) {
      if (!f.method.empty() && f.method != method) continue;
      bool prefix = !f.path.empty() && f.path.back() == '*';
      bool hit = prefix ? path.rfind(f.path.substr(0, f.path.size() - 1), 0) == 0 : path == f.path;
      if (!hit || f.times == 0) continue;
      if (f.times > 0) --f.times;
      return f;
    }
    return std::nullopt;
  }

  // Sleeps up to d; returns early when the emulator stops.
  void Delay(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    stopped.wait_for(lock, d, [&] { return stopping; });
  }

  // Waits until the faults are cleared or the emulator is reset (counted
  // from `at`, the releases when the request took its fault), or it stops.
  void Hold(std::uint64_t at) {
    std::unique_lock lock(mu);
    stopped.wait(lock, [&] { return stopping || releases != at; });
  }
};

namespace {

// The fixture of the options: the file when one is named, else the document.
// Returns why it cannot be read, or "".
std::string LoadFixture(const Options& options, json& fixture) {
  fixture = options.fixture;
  if (options.fixturePath.empty()) return "";
  std::ifstream in(options.fixturePath);
  if (!in) return "cannot open fixture " + options.fixturePath;
  fixture = json::parse(in, nullptr, false);
  if (fixture.is_discarded()) return "fixture " + options.fixturePath + " is not valid JSON";
  return "";
}

// The request as routes see it: path and raw query split, parameters and
// headers (lower-case names, without the server's own address entries).
Call ReadCall(const httplib::Request& req, Emulator* emulator) {
  Call call;
  call.method = req.method;
  const std::string& target = req.target;
  auto q = target.find('?');
  call.path = target.substr(0, q);
  call.rawQuery = q == std::string::npos ? "" : target.substr(q + 1);
  for (const auto& [k, v] : req.params) call.params[k].push_back(v);
  for (const auto& [k, v] : req.headers) {
    std::string name = LowerName(k);
    if (name == "remote_addr" || name == "remote_port" || name == "local_addr" || name == "local_port") continue;
    call.headers[name] = v;
  }
  call.body = req.body;
  call.store = &emulator->store();
  call.emulator = emulator;
  return call;
}

void Send(httplib::Response& res, const Reply& r) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  if (r.status != 204 && r.status != 205) res.set_content(r.body, r.contentType.c_str());
}

Reply ErrorReply(int status, const std::string& why) {
  Reply r;
  r.status = status;
  r.body = json{{"error", why}}.dump();
  return r;
}

// The answer of the control API under "/_emulator/" (see emulator.h).
Reply ControlReply(Emulator& emulator, Call& call) {
  const std::string what = call.path.substr(11);
  if (what == "health") {
    Reply r;
    r.body = json{{"ok", true}}.dump();
    return r;
  }
  if (what == "requests" && call.method == "GET") {
    json list = json::array();
    for (const auto& rec : emulator.Requests()) list.push_back(RequestJson(rec));
    Reply r;
    r.body = json{{"Requests", std::move(list)}}.dump();
    return r;
  }
  if (what == "requests" && call.method == "DELETE") {
    emulator.ClearRequests();
    return NoContent();
  }
  if (what == "faults" && call.method == "POST") {
    auto j = call.Json();
    if (!j || !j->is_object()) return ErrorReply(400, "a fault is a JSON object");
    emulator.AddFault(Fault::FromJson(*j));
    return NoContent();
  }
  if (what == "faults" && call.method == "DELETE") {
    emulator.ClearFaults();
    return NoContent();
  }
  if (what == "seed" && call.method == "POST") {
    auto j = call.Json();
    std::string err = j ? emulator.store().Load(*j) : "the seed is not JSON";
    return err.empty() ? NoContent() : ErrorReply(400, err);
  }
  if (what == "reset" && call.method == "POST") {
    std::string err = emulator.Reset();
    return err.empty() ? NoContent() : ErrorReply(500, err);
  }
  static const std::map<std::string, std::string> kMethods = {
      {"requests", "GET or DELETE"}, {"faults", "POST or DELETE"}, {"seed", "POST"}, {"reset", "POST"}};
  if (auto it = kMethods.find(what); it != kMethods.end()) {
    return ErrorReply(405, call.path + " takes " + it->second + ", not " + call.method);
  }
  return ErrorReply(404, "unknown control " + call.path);
}

// The reason of a refusal that the server library writes itself, before any
// route sees the request. Replies of the routes always carry a Content-Type
// (Send sets one, an empty fault body included), so a refusal without one is
// the library's.
std::string LibraryRefusal(int status) {
  switch (status) {
    case 400:
      return "the request could not be read: a malformed request line or header, or a body that does not "
             "match its Content-Length or chunked encoding";
    case 413:
      return "the request body is larger than the emulator takes (64 MiB)";
    case 414:
      return "the request target is too long";
    default:
      return "the request was refused with status " + std::to_string(status);
  }
}

// Answers the request with a fault when one applies: true when the reply is
// written (a status, or a body cut short). A fault with only a delay waits
// and lets the request be answered normally.
template <class TakeFault, class Delay, class Hold>
bool AnswerWithFault(const Call& call, httplib::Response& res, TakeFault takeFault, Delay delay, Hold hold) {
  std::optional<Fault> fault = takeFault(call.method, call.path);
  if (!fault) return false;
  if (fault->delay.count() > 0) delay(fault->delay);
  if (fault->hold) {
    hold();
    Reply r;
    r.status = fault->status == 0 ? 503 : fault->status;
    r.body = fault->body.empty() ? json{{"error", "a held request was let go"}}.dump() : fault->body;
    r.contentType = fault->contentType;
    Send(res, r);
    return true;
  }
  if (fault->cut) {
    res.status = fault->status == 0 ? 200 : fault->status;
    // Promise a long body, send a little of it, then close the connection.
    res.set_content_provider(4096, fault->contentType.c_str(), [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("{\"Items\": [", 11);
      return false;
    });
    return true;
  }
  if (fault->status == 0) return false;
  Reply r;
  r.status = fault->status;
  r.body = fault->body;
  r.contentType = fault->contentType;
  Send(res, r);
  return true;
}

// Whether the call carries the expected token (as a bearer token or in
// "X-Access-Token"). Without an expected token, and for the device-code login
// endpoints through which a client gets one, every call passes.
bool Authorised(const Call& call, const std::string& token) {
  auto endsWith = [&](std::string_view tail) { return call.path.ends_with(tail); };
  if (token.empty() || endsWith("/oauthv2/deviceauthorization") || endsWith("/oauthv2/token")) return true;
  std::string given;
  if (auto it = call.headers.find("authorization"); it != call.headers.end() && it->second.rfind("Bearer ", 0) == 0) {
    given = it->second.substr(7);
  } else if (auto x = call.headers.find("x-access-token"); x != call.headers.end()) {
    given = x->second;
  }
  return given == token;
}

// One request: the control API; else recorded, then a fault, the token
// check, the added routes, the route files and the generic handlers, in
// that order.
void Serve(Emulator& emulator, Emulator::Impl& im, const httplib::Request& req, httplib::Response& res) {
  Call call = ReadCall(req, &emulator);
  if (call.path.rfind("/_emulator/", 0) == 0) return Send(res, ControlReply(emulator, call));
  // The fault is taken as the request is recorded, in one step: a test that
  // sees the request knows which fault it met, and a later request cannot
  // take that fault first.
  RecordedRequest recorded{call.method, call.path, call.rawQuery, call.params, call.headers, call.body};
  std::optional<Fault> fault;
  std::uint64_t releasesAtFault = 0;
  {
    std::lock_guard lock(im.mu);
    im.requests.push_back(recorded);
    fault = im.TakeFault(call.method, call.path);
    releasesAtFault = im.releases;
  }
  im.recorded.notify_all();
  if (im.options.onRecorded) im.options.onRecorded(recorded);
  auto takeFault = [&fault](const std::string&, const std::string&) { return std::exchange(fault, std::nullopt); };
  auto delay = [&im](std::chrono::milliseconds d) { im.Delay(d); };
  auto hold = [&im, releasesAtFault] { im.Hold(releasesAtFault); };
  if (AnswerWithFault(call, res, takeFault, delay, hold)) return;
  if (!Authorised(call, emulator.accessToken())) {
    return Send(res, Fail(call, 401, "Unauthorized", "Please provide a valid access token"));
  }
  if (auto r = im.userRoutes.Dispatch(call)) return Send(res, *r);
  if (auto r = im.fileRoutes.Dispatch(call)) return Send(res, *r);
  Send(res, GenericReply(call));
}

}  // namespace

std::unique_ptr<Emulator> Emulator::Start(const Options& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Emulator> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  std::unique_ptr<Emulator> emu(new Emulator());
  emu->impl_ = std::make_unique<Impl>();
  Impl& impl = *emu->impl_;
  impl.options = options;
  if (std::string err = LoadFixture(options, impl.fixture); !err.empty()) return fail(err);
  if (std::string err = emu->Reset(); !err.empty()) return fail(err);
  impl.token = !options.accessToken.empty() ? options.accessToken
               : impl.fixture.is_object()   ? impl.fixture.value("accessToken", "")
                                            : "";
  for (RouteInstaller install : RouteInstallers()) install(impl.fileRoutes);

  Emulator* self = emu.get();
  auto handle = [self](const httplib::Request& req, httplib::Response& res) { Serve(*self, *self->impl_, req, res); };
  impl.server.Get(".*", handle);
  impl.server.Post(".*", handle);
  impl.server.Put(".*", handle);
  impl.server.Delete(".*", handle);
  impl.server.Patch(".*", handle);
  // A request with neither Content-Length nor Transfer-Encoding has no body
  // (`curl -X POST URL`); the server library would wait for one until its
  // read timeout and then refuse the request, so such requests are answered
  // here, before it reads.
  impl.server.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
    bool bodiless = !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
    if (!bodiless || req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    Serve(*self, *self->impl_, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  impl.server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (res.has_header("Content-Type")) return httplib::Server::HandlerResponse::Unhandled;
        res.set_content(json{{"error", LibraryRefusal(res.status)}}.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));
  // Headers and body go out in separate writes; without this each reply
  // waits for the peer's delayed acknowledgement.
  impl.server.set_tcp_nodelay(true);
  impl.server.set_keep_alive_max_count(100000);
  // An idle kept-alive connection holds a worker this long after Stop.
  impl.server.set_keep_alive_timeout(1);
  impl.server.set_payload_max_length(64 << 20);
  // A client with many transfers keeps one connection per worker alive; as
  // a platform server would, serve them all at once instead of queueing
  // them behind kept-alive idle ones.
  impl.server.new_task_queue = [] { return new httplib::ThreadPool(64); };

  // The server library's default options let a second server bind a port
  // in use (SO_REUSEPORT), and requests would then split between the two:
  // as servers do, a port in use is refused. An address left by a server
  // that ended may be taken again at once.
  impl.server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = options.port == 0 ? impl.server.bind_to_any_port(options.bindHost)
                               : (impl.server.bind_to_port(options.bindHost, options.port) ? options.port : -1);
  if (port <= 0) {
    return fail("cannot bind " + options.bindHost + (options.port == 0 ? "" : ":" + std::to_string(options.port)) +
                " (is the port in use?)");
  }
  emu->port_ = port;
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // Stop() must not race the start of the accept loop. A loop that has not
  // run within the limit never will (the machine is starved or the socket
  // broken): the start fails instead of waiting for ever.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!impl.server.is_running()) {
    if (std::chrono::steady_clock::now() >= limit) {
      impl.server.stop();
      impl.thread.join();
      return fail("the accept loop did not start within 120 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return emu;
}

Emulator::~Emulator() { Stop(); }

std::string Emulator::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string Emulator::accessToken() const {
  std::lock_guard lock(impl_->mu);
  return impl_->token;
}

void Emulator::SetAccessToken(std::string token) {
  std::lock_guard lock(impl_->mu);
  impl_->token = std::move(token);
}

void Emulator::AddRoute(std::string method, std::string pattern, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->userRoutes.Add(std::move(method), std::move(pattern), std::move(handler));
}

std::vector<RecordedRequest> Emulator::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

bool Emulator::AwaitRequest(const std::function<bool(const RecordedRequest&)>& match,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  size_t seen = 0;
  bool hit = false;
  auto done = [&] {
    if (seen > impl_->requests.size()) seen = 0;  // cleared meanwhile
    for (; !hit && seen < impl_->requests.size(); ++seen) hit = match(impl_->requests[seen]);
    return hit || impl_->stopping;
  };
  impl_->recorded.wait_for(lock, timeout, done);
  return hit;
}

std::vector<RecordedRequest> Emulator::RequestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : Requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

void Emulator::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

void Emulator::AddFault(Fault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back(std::move(fault));
}

void Emulator::ClearFaults() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
    ++impl_->releases;
  }
  impl_->stopped.notify_all();
}

std::string Emulator::Reset() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->requests.clear();
    impl_->faults.clear();
    ++impl_->releases;
  }
  impl_->stopped.notify_all();
  store_.Clear();
  if (impl_->fixture.is_null()) return "";
  return store_.Load(impl_->fixture);
}

void Emulator::Stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->recorded.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Emulator::Wait() {
  std::unique_lock lock(impl_->mu);
  impl_->stopped.wait(lock, [&] { return impl_->stopping; });
}

}  // namespace cav::emulator
