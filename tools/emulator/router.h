// Routes of the platform emulator. Each area of the API has its own file in
// routes/ that registers its handlers with CAV_EMULATOR_ROUTES; requests no
// route answers fall through to the generic store handlers (GET of a
// collection pages it, GET of an item returns it, POST to a collection
// creates, POST/PUT to an item merges, DELETE removes).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace cav::emulator {

class Emulator;

struct Call {
  std::string method;
  std::string path;      // escaped, as sent
  std::string rawQuery;  // as sent, without "?"
  Params params;         // decoded query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::map<std::string, std::string> vars;  // "{name}" segments, decoded
  Store* store = nullptr;
  Emulator* emulator = nullptr;

  // True for the older API generation ("/v1pre3/").
  bool legacy() const { return path.rfind("/v1pre3/", 0) == 0; }
  // The body as JSON, or nullopt when it is not JSON.
  std::optional<nlohmann::json> Json() const;
  std::string Param(const std::string& key) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::map<std::string, std::string> headers;
};

// A success reply in the call's envelope: {"Response": payload,
// "ResponseStatus": {}} on the older generation, the bare payload on the
// newer one.
Reply Ok(const Call& call, const nlohmann::json& payload, int status = 200);
// An error reply in the call's envelope: {"ResponseStatus": {"ErrorCode",
// "Message"}} on the older generation, {"ErrorCode", "ErrorMessage"} on the
// newer one.
Reply Fail(const Call& call, int status, const std::string& code, const std::string& message);
Reply NoContent();

// A handler answers a call, or returns nullopt to let later routes and the
// generic handlers answer.
using Handler = std::function<std::optional<Reply>(Call&)>;

class Router {
 public:
  // pattern: a path whose "{name}" segments match one segment each.
  void Add(std::string method, std::string pattern, Handler handler);
  std::optional<Reply> Dispatch(Call& call) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// The generic store handlers.
Reply GenericReply(Call& call);

// Static registration of route files.
using RouteInstaller = void (*)(Router&);
std::vector<RouteInstaller>& RouteInstallers();
struct RouteFile {
  explicit RouteFile(RouteInstaller install) { RouteInstallers().push_back(install); }
};

#define CAV_EMULATOR_ROUTES(name)                                            \
  static void name##_install(::cav::emulator::Router& router);               \
  static ::cav::emulator::RouteFile name##_file(&name##_install);            \
  static void name##_install(::cav::emulator::Router& router)

}  // namespace cav::emulator
