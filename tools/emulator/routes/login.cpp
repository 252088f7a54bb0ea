// The OAuth 2.0 device authorization endpoints. The token endpoint answers
// from a script kept in the document "/_emulator/login":
//   {"answers": ["pending", "slow_down", "token"], "token": "T"}
// one answer per request, the last one repeated: "pending", "pending_legacy"
// (the "AuthorizationPending" form), "slow_down", "denied", "expired",
// "token", "empty" (a success without a token) and "garbage" (not JSON).
// Without a script, and for a script without "token", the token is the one
// the emulator expects of API requests ("emulator-token" when it expects none),
// so that a login against any fixture can go on to use the platform. A
// server that never answers is a fault with a long delay on the token path.
#include "../emulator.h"

namespace cav::emulator {

namespace {
Reply OAuthError(const std::string& error, const std::string& description) {
  Reply r;
  r.status = 400;
  r.body = nlohmann::json{{"error", error}, {"error_description", description}}.dump();
  return r;
}
}  // namespace

CAV_EMULATOR_ROUTES(login) {
  router.Add("POST", "/{version}/oauthv2/deviceauthorization", [](Call& call) -> std::optional<Reply> {
    if (call.Param("client_id").empty()) return OAuthError("invalid_client", "client_id is required");
    if (call.Param("response_type") != "device_code") {
      return OAuthError("unsupported_response_type", "response_type must be device_code");
    }
    Reply r;
    r.body = nlohmann::json{{"verification_uri", "https://login.emulator.example/device"},
                            {"verification_with_code_uri", "https://login.emulator.example/device?code=WXYZ-1234"},
                            {"user_code", "WXYZ-1234"},
                            {"expires_in", 600},
                            {"device_code", "device-code-1"},
                            {"interval", 1}}
                 .dump();
    return r;
  });

  router.Add("POST", "/{version}/oauthv2/token", [](Call& call) -> std::optional<Reply> {
    if (call.Param("grant_type") != "device") return OAuthError("unsupported_grant_type", "grant_type must be device");
    if (call.Param("code") != "device-code-1") return OAuthError("invalid_grant", "unknown device code");
    auto script = call.store->Get("/_emulator/login");
    std::string answer = "token";
    std::string token = call.emulator != nullptr && !call.emulator->accessToken().empty()
                            ? call.emulator->accessToken()
                            : "emulator-token";
    if (script && script->is_object()) {
      token = script->value("token", token);
      const auto& answers = (*script)["answers"];
      int next = script->value("next", 0);
      if (answers.is_array() && !answers.empty()) {
        answer = answers[std::min<size_t>(next, answers.size() - 1)].get<std::string>();
        call.store->Merge("/_emulator/login", {{"next", next + 1}});
      }
    }
    if (answer == "pending") return OAuthError("authorization_pending", "the user has not yet approved");
    if (answer == "pending_legacy") return OAuthError("AuthorizationPending", "the user has not yet approved");
    if (answer == "slow_down") return OAuthError("slow_down", "polling too fast");
    if (answer == "denied") return OAuthError("access_denied", "the user declined");
    if (answer == "expired") return OAuthError("expired_token", "the device code has expired");
    Reply r;
    if (answer == "empty") {
      r.body = "{}";
    } else if (answer == "garbage") {
      r.body = "<html>oops</html>";
      r.contentType = "text/html";
    } else {
      r.body = nlohmann::json{{"access_token", token}, {"token_type", "bearer"}}.dump();
    }
    return r;
  });
}

}  // namespace cav::emulator
