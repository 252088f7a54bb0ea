// The platform emulator: a loopback HTTP server that answers the platform's
// REST resources from in-memory state seeded by a fixture, records every
// request, and fails on demand. Not part of cav; tests start it in-process
// (Emulator::Start) or as a child process (ChildEmulator, process.h).
//
// Control API (no token needed): GET /_emulator/health, GET ({"Requests":
// [...]}) and DELETE /_emulator/requests, POST and DELETE /_emulator/faults (a Fault as JSON),
// POST /_emulator/seed (fixture JSON), POST /_emulator/reset. A POST without a body
// needs no Content-Length; a control asked with another method answers 405. The
// control API's refusals, and those of the server library itself, carry {"error": why}.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "router.h"
#include "store.h"

namespace cav::emulator {

// The creation and change time of the records the routes make.
inline constexpr const char* kNow = "2026-12-15T10:00:00.0000000Z";

struct RecordedRequest {
  std::string method;
  std::string path;      // escaped, as sent
  std::string rawQuery;  // as sent
  Params params;         // decoded
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::string Header(const std::string& name) const;  // "" when absent
  std::string Param(const std::string& key) const;    // first value or ""
};

// A deliberate failure. It applies to requests whose path equals path, or
// starts with it when path ends in "*", and whose method matches (empty:
// any), at most times times (-1: always).
struct Fault {
  std::string method;
  std::string path;
  int status = 0;  // 0: answer normally (after the delay)
  std::string body;
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};
  bool cut = false;  // send the headers and part of the body, then close
  int times = -1;
  // Never answer: the request is held until the faults are cleared, the
  // emulator is reset or stops, and then answered with status (503 when 0)
  // without reaching any route, so a held request changes nothing.
  bool hold = false;

  static Fault FromJson(const nlohmann::json& j);
};

struct Options {
  std::string fixturePath;  // a fixture file; empty: none
  nlohmann::json fixture;   // or a fixture document
  // The bearer token every API request must carry; empty: the fixture's
  // "accessToken"; when that is empty too, no check.
  std::string accessToken;
  std::string bindHost = "127.0.0.1";
  int port = 0;  // 0: a free port
  // Tests only: runs on the serving thread right after a request is
  // recorded and has taken its fault, before it is answered.
  std::function<void(const RecordedRequest&)> onRecorded;
};

class Emulator {
 public:
  // Binds, starts serving on its own thread and returns; nullptr and why in
  // *error on failure.
  static std::unique_ptr<Emulator> Start(const Options& options, std::string* error = nullptr);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::string accessToken() const;
  void SetAccessToken(std::string token);

  Store& store() { return store_; }
  // Routes added here answer before the route files and the generic handlers.
  void AddRoute(std::string method, std::string pattern, Handler handler);

  std::vector<RecordedRequest> Requests() const;
  // Waits until a recorded request matches (one recorded before the call
  // counts); false when none came within timeout or the emulator stopped.
  // match runs under the emulator's lock and must not call the emulator.
  // A request takes its fault in the step that records it: once this
  // returns true, the request has met its fault (a held request is held or
  // on its way to the hold), and no later request can take that fault.
  bool AwaitRequest(const std::function<bool(const RecordedRequest&)>& match,
                    std::chrono::milliseconds timeout) const;
  // Requests whose path equals path.
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
  void ClearRequests();
  void AddFault(Fault fault);
  void ClearFaults();
  // Reloads the fixture; requests and faults are forgotten.
  std::string Reset();

  // Stops serving and joins the server thread; idempotent.
  void Stop();
  // Blocks until Stop.
  void Wait();

  struct Impl;

 private:
  Emulator() = default;
  std::unique_ptr<Impl> impl_;
  Store store_;
  int port_ = 0;
};

}  // namespace cav::emulator
