#include "emulator.h"

#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <sstream>

namespace cav::emulator {

using nlohmann::json;

namespace {

std::string LowerName(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

json RequestJson(const RecordedRequest& r) {
  return json{{"method", r.method}, {"path", r.path},       {"query", r.rawQuery},
              {"params", r.params}, {"headers", r.headers}, {"body", r.body}};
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
  std::string token;
  std::vector<RecordedRequest> requests;
  std::vector<Fault> faults;

  // The first fault that applies to the request, consuming one of its uses.
  std::optional<Fault> TakeFault(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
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
};

std::unique_ptr<Emulator> Emulator::Start(const Options& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Emulator> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  std::unique_ptr<Emulator> emu(new Emulator());
  emu->impl_ = std::make_unique<Impl>();
  Impl& impl = *emu->impl_;
  impl.options = options;
  impl.fixture = options.fixture;
  if (!options.fixturePath.empty()) {
    std::ifstream in(options.fixturePath);
    if (!in) return fail("cannot open fixture " + options.fixturePath);
    impl.fixture = json::parse(in, nullptr, false);
    if (impl.fixture.is_discarded()) return fail("fixture " + options.fixturePath + " is not valid JSON");
  }
  if (std::string err = emu->Reset(); !err.empty()) return fail(err);
  impl.token = !options.accessToken.empty() ? options.accessToken
               : impl.fixture.is_object()   ? impl.fixture.value("accessToken", "")
                                            : "";
  for (RouteInstaller install : RouteInstallers()) install(impl.fileRoutes);

  Emulator* self = emu.get();
  auto handle = [self](const httplib::Request& req, httplib::Response& res) {
    Impl& im = *self->impl_;
    Call call;
    call.method = req.method;
    std::string target = req.target;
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
    call.store = &self->store_;
    call.emulator = self;

    auto send = [&res](const Reply& r) {
      res.status = r.status;
      for (const auto& [k, v] : r.headers) res.set_header(k, v);
      if (r.status != 204 && r.status != 205) res.set_content(r.body, r.contentType.c_str());
    };

    if (call.path.rfind("/_emulator/", 0) == 0) {
      Reply r;
      std::string what = call.path.substr(11);
      if (what == "health") {
        r.body = json{{"ok", true}}.dump();
      } else if (what == "requests" && call.method == "GET") {
        json list = json::array();
        for (const auto& rec : self->Requests()) list.push_back(RequestJson(rec));
        r.body = json{{"Requests", std::move(list)}}.dump();
      } else if (what == "requests" && call.method == "DELETE") {
        self->ClearRequests();
        r = NoContent();
      } else if (what == "faults" && call.method == "POST") {
        auto j = call.Json();
        if (!j || !j->is_object()) {
          r.status = 400;
          r.body = json{{"error", "a fault is a JSON object"}}.dump();
        } else {
          self->AddFault(Fault::FromJson(*j));
          r = NoContent();
        }
      } else if (what == "faults" && call.method == "DELETE") {
        self->ClearFaults();
        r = NoContent();
      } else if (what == "seed" && call.method == "POST") {
        auto j = call.Json();
        std::string err = j ? self->store_.Load(*j) : "the seed is not JSON";
        if (err.empty()) {
          r = NoContent();
        } else {
          r.status = 400;
          r.body = json{{"error", err}}.dump();
        }
      } else if (what == "reset" && call.method == "POST") {
        std::string err = self->Reset();
        if (err.empty()) {
          r = NoContent();
        } else {
          r.status = 500;
          r.body = json{{"error", err}}.dump();
        }
      } else {
        r.status = 404;
        r.body = json{{"error", "unknown control " + call.path}}.dump();
      }
      send(r);
      return;
    }

    {
      std::lock_guard lock(im.mu);
      im.requests.push_back(
          {call.method, call.path, call.rawQuery, call.params, call.headers, call.body});
    }

    if (auto fault = im.TakeFault(call.method, call.path)) {
      if (fault->delay.count() > 0) im.Delay(fault->delay);
      if (fault->cut) {
        res.status = fault->status == 0 ? 200 : fault->status;
        // Promise a long body, send a little of it, then close the connection.
        res.set_content_provider(4096, fault->contentType.c_str(),
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset == 0) sink.write("{\"Items\": [", 11);
                                   return false;
                                 });
        return;
      }
      if (fault->status != 0) {
        Reply r;
        r.status = fault->status;
        r.body = fault->body;
        r.contentType = fault->contentType;
        send(r);
        return;
      }
    }

    std::string token = self->accessToken();
    // The device-code login endpoints are how a client gets a token.
    auto endsWith = [&](std::string_view tail) {
      return call.path.size() >= tail.size() && call.path.compare(call.path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("/oauthv2/deviceauthorization") || endsWith("/oauthv2/token")) token.clear();
    if (!token.empty()) {
      std::string given;
      if (auto it = call.headers.find("authorization"); it != call.headers.end() && it->second.rfind("Bearer ", 0) == 0) {
        given = it->second.substr(7);
      } else if (auto x = call.headers.find("x-access-token"); x != call.headers.end()) {
        given = x->second;
      }
      if (given != token) {
        send(Fail(call, 401, "Unauthorized", "Please provide a valid access token"));
        return;
      }
    }

    if (auto r = im.userRoutes.Dispatch(call)) return send(*r);
    if (auto r = im.fileRoutes.Dispatch(call)) return send(*r);
    send(GenericReply(call));
  };

  impl.server.Get(".*", handle);
  impl.server.Post(".*", handle);
  impl.server.Put(".*", handle);
  impl.server.Delete(".*", handle);
  impl.server.Patch(".*", handle);
  // Headers and body go out in separate writes; without this each reply
  // waits for the peer's delayed acknowledgement.
  impl.server.set_tcp_nodelay(true);
  impl.server.set_keep_alive_max_count(100000);
  // An idle kept-alive connection holds a worker this long after Stop.
  impl.server.set_keep_alive_timeout(1);
  impl.server.set_payload_max_length(64 << 20);

  int port = options.port == 0 ? impl.server.bind_to_any_port(options.bindHost)
                               : (impl.server.bind_to_port(options.bindHost, options.port) ? options.port : -1);
  if (port <= 0) return fail("cannot bind " + options.bindHost);
  emu->port_ = port;
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // Stop() must not race the start of the accept loop.
  while (!impl.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::string Emulator::Reset() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->requests.clear();
    impl_->faults.clear();
  }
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
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Emulator::Wait() {
  std::unique_lock lock(impl_->mu);
  impl_->stopped.wait(lock, [&] { return impl_->stopping; });
}

}  // namespace cav::emulator
