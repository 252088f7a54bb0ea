// The signed-in user's own resources.
#include "../emulator.h"

namespace cav::emulator {

CAV_EMULATOR_ROUTES(account) {
  // The current token as the service describes it: the stored token record
  // with the token the caller presented.
  router.Add("GET", "/v1pre3/oauthv2/token/current", [](Call& call) -> std::optional<Reply> {
    auto doc = call.store->Get(call.path);
    if (!doc) return std::nullopt;
    std::string auth = call.headers.count("authorization") ? call.headers["authorization"] : "";
    (*doc)["AccessToken"] = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : call.headers["x-access-token"];
    return Ok(call, *doc);
  });
}

}  // namespace cav::emulator
