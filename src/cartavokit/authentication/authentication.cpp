#include "cartavokit/authentication/authentication.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/percent.h"
#include "base/strings.h"
namespace cav::cartavokit::authentication {

using base::Error;
using base::Result;
using json = nlohmann::json;

namespace {

// The member for key: an exact match wins over one that differs in case.
const json* Member(const json& obj, std::string_view key) {
  auto exact = obj.find(std::string(key));
  if (exact != obj.end()) return &*exact;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (base::EqualFold(it.key(), key)) return &*it;
  }
  return nullptr;
}

Error ReadText(const json& obj, std::string_view key, std::string& out) {
  const json* v = Member(obj, key);
  if (v == nullptr || v->is_null()) return Error();
  if (!v->is_string()) return base::Errorf("cannot decode {:?}: expected a text", std::string(key));
  out = v->get<std::string>();
  return Error();
}

Error ReadInt(const json& obj, std::string_view key, int64_t& out) {
  const json* v = Member(obj, key);
  if (v == nullptr || v->is_null()) return Error();
  if (!v->is_number_integer()) {
    return base::Errorf("cannot decode {:?}: expected an integer", std::string(key));
  }
  out = v->get<int64_t>();
  return Error();
}

Result<json> ParseObject(const std::string& body) {
  json doc;
  try {
    doc = json::parse(body);
  } catch (const json::exception& e) {
    // The library's text leads with its own tag ("[json.exception.parse_error.101] "),
    // which means nothing to a user: keep only the description.
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return Error::New("cannot decode reply: " + std::string(what));
  }
  if (!doc.is_object()) return Error::New("cannot decode reply: expected a JSON object");
  return doc;
}

// Keys in ascending order, values query-encoded.
std::string Query(std::vector<std::pair<std::string, std::string>> params) {
  std::sort(params.begin(), params.end());
  std::string q;
  for (const auto& [k, v] : params) {
    if (!q.empty()) q += '&';
    q += base::PercentEncodeBlank20(k) + "=" + base::PercentEncodeBlank20(v);
  }
  return q;
}

const std::string kCancelled = "authentication request cancelled";

bool Pending(const std::string& type) {
  return type == "authorization_pending" || type == "AuthorizationPending";
}
bool SlowDown(const std::string& type) { return type == "slow_down" || type == "SlowDown"; }

}  // namespace

Result<Authenticator> NewAuthenticator(const std::string& apiServer, const std::string& clientId,
                                       const std::string& clientSecret) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return Error::New("cannot parse API server address");
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, apiServer.c_str(), 0);
  if (rc != CURLUE_OK) {
    return base::Errorf("parse {:?}: {}", apiServer, curl_url_strerror(rc));
  }
  auto part = [&](CURLUPart p) -> std::string {
    char* s = nullptr;
    if (curl_url_get(u.get(), p, &s, 0) != CURLUE_OK || s == nullptr) return "";
    std::string out(s);
    curl_free(s);
    return out;
  };
  Authenticator a;
  a.ClientId = clientId;
  a.ClientSecret = clientSecret;
  a.Scheme = part(CURLUPART_SCHEME);
  a.Hostname = part(CURLUPART_HOST);
  std::string port = part(CURLUPART_PORT);
  if (!port.empty()) a.Hostname += ":" + port;
  return a;
}

std::string Authenticator::URL(const std::string& path) const {
  return Scheme + "://" + Hostname + path;
}

Result<std::string> Authenticator::Do(const base::http::Request& request) const {
  std::shared_ptr<base::http::Client> client = Client ? Client : base::http::NewCurlClient();
  base::http::Request req = request;
  if (req.cancel == nullptr) req.cancel = Cancel;
  CAV_ASSIGN_OR_RETURN(auto resp, client->Do(req));
  if (resp.status >= 300) {
    CAV_ASSIGN_OR_RETURN(json doc, ParseObject(resp.body));
    auto detail = std::make_shared<AuthenticationError>();
    CAV_RETURN_IF_ERROR(ReadText(doc, "error", detail->ErrorType));
    CAV_RETURN_IF_ERROR(ReadText(doc, "error_description", detail->ErrorDescription));
    std::string text = detail->Text();
    return Error::WithDetail(std::move(text), std::move(detail));
  }
  return std::move(resp.body);
}

Result<DeviceResponse> Authenticator::ObtainDeviceCode(const std::string& scope) const {
  base::http::Request req;
  req.method = "POST";
  req.url = URL("/" + Version + "/oauthv2/deviceauthorization?" +
                Query({{"client_id", ClientId}, {"response_type", "device_code"}, {"scope", scope}}));
  CAV_ASSIGN_OR_RETURN(std::string body, Do(req));
  CAV_ASSIGN_OR_RETURN(json doc, ParseObject(body));
  DeviceResponse d;
  CAV_RETURN_IF_ERROR(ReadText(doc, "verification_uri", d.VerificationURI));
  CAV_RETURN_IF_ERROR(ReadText(doc, "verification_with_code_uri", d.VerificationWithCodeURI));
  CAV_RETURN_IF_ERROR(ReadText(doc, "user_code", d.UserCode));
  CAV_RETURN_IF_ERROR(ReadInt(doc, "expires_in", d.ExpiresIn));
  CAV_RETURN_IF_ERROR(ReadText(doc, "device_code", d.DeviceCode));
  CAV_RETURN_IF_ERROR(ReadInt(doc, "interval", d.Interval));
  return d;
}

Result<std::string> Authenticator::ObtainAccessToken(const DeviceResponse& device) const {
  return ObtainAccessToken(device.DeviceCode);
}

Result<std::string> Authenticator::ObtainAccessToken(const std::string& deviceCode) const {
  std::vector<std::pair<std::string, std::string>> params = {
      {"client_id", ClientId}, {"code", deviceCode}, {"grant_type", "device"}};
  if (!ClientSecret.empty()) params.emplace_back("client_secret", ClientSecret);
  base::http::Request req;
  req.method = "POST";
  req.url = URL("/" + Version + "/oauthv2/token?" + Query(std::move(params)));
  CAV_ASSIGN_OR_RETURN(std::string body, Do(req));
  CAV_ASSIGN_OR_RETURN(json doc, ParseObject(body));
  std::string token;
  CAV_RETURN_IF_ERROR(ReadText(doc, "access_token", token));
  return token;
}

Result<std::string> Authenticator::WaitForToken(const DeviceResponse& device,
                                                std::chrono::nanoseconds limit,
                                                std::chrono::nanoseconds interval,
                                                base::Env& env) const {
  const auto start = env.Steady();
  auto cancelled = [&] { return Cancel != nullptr && Cancel->triggered(); };
  while (env.Steady() - start <= limit) {
    if (cancelled()) return Error::New(kCancelled);
    auto token = ObtainAccessToken(device);
    // An interrupt during the request aborts it; report the interrupt, not the
    // transport failure it caused.
    if (cancelled()) return Error::New(kCancelled);
    if (token.ok()) {
      if (token->empty()) {
        return Error::New("authentication succeeded but the reply carried no access token");
      }
      return token;
    }
    const auto* oauth = token.error().As<AuthenticationError>();
    if (oauth == nullptr) return token.error();
    if (SlowDown(oauth->ErrorType)) {
      // The service asks for a longer interval from now on.
      interval += std::chrono::seconds(5);
    } else if (!Pending(oauth->ErrorType)) {
      return token.error();
    }
    if (!env.Sleep(interval, Cancel)) return Error::New(kCancelled);
  }
  return Error::New("timeout waiting for authentication");
}

}  // namespace cav::cartavokit::authentication
