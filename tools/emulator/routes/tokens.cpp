// Revoking the current access token: DELETE /v2/oauthv2tokens/current with
// the token in "X-Access-Token" (checked like every API request). The reply
// status comes from the document "/_emulator/revoke" ({"status": 204});
// without it the reply is 200 with an empty object. Each revoked token is
// appended to "/_emulator/revoked" ({"tokens": [...]}).
#include "../emulator.h"

namespace cav::emulator {

CAV_EMULATOR_ROUTES(tokens) {
  router.Add("DELETE", "/v2/oauthv2tokens/current", [](Call& call) -> std::optional<Reply> {
    int status = 200;
    if (auto script = call.store->Get("/_emulator/revoke"); script && script->is_object()) {
      status = script->value("status", 200);
    }
    if (status >= 200 && status < 300) {
      auto revoked = call.store->Get("/_emulator/revoked").value_or(nlohmann::json::object());
      if (!revoked.is_object()) revoked = nlohmann::json::object();
      revoked["tokens"].push_back(call.headers.count("x-access-token") ? call.headers["x-access-token"] : "");
      call.store->PutDocument("/_emulator/revoked", revoked);
    }
    Reply r;
    r.status = status;
    r.body = status == 204 ? "" : "{}";
    return r;
  });
}

}  // namespace cav::emulator
