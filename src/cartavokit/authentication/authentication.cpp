#include "cartavokit/authentication/authentication.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/percent.h"
#include "base/url.h"
#include "schema/decode_error.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::authentication {

using base::Error;
using base::Result;
using json = nlohmann::json;

const schema::RecordSchema& DeviceResponse::schema() {
  using Self = DeviceResponse;
  static const schema::RecordSchema s("DeviceResponse", {
                                                            CAV_FIELD(VerificationURI, "verification_uri"),
                                                            CAV_FIELD(VerificationWithCodeURI,
                                                                      "verification_with_code_uri"),
                                                            CAV_FIELD(UserCode, "user_code"),
                                                            CAV_FIELD(ExpiresIn, "expires_in"),
                                                            CAV_FIELD(DeviceCode, "device_code"),
                                                            CAV_FIELD(Interval, "interval"),
                                                        });
  return s;
}

const schema::RecordSchema& AuthenticationError::schema() {
  using Self = AuthenticationError;
  static const schema::RecordSchema s("AuthenticationError", {
                                                                 CAV_FIELD(ErrorType, "error"),
                                                                 CAV_FIELD(ErrorDescription, "error_description"),
                                                             });
  return s;
}

namespace {

// The token reply; only the token is read.
struct TokenReply {
  std::string AccessToken;  // "access_token"
  static const schema::RecordSchema& schema();
};

const schema::RecordSchema& TokenReply::schema() {
  using Self = TokenReply;
  static const schema::RecordSchema s("TokenReply", {CAV_FIELD(AccessToken, "access_token")});
  return s;
}

// Decodes a reply object into a login record through its schema. A member of
// the wrong kind fails with its key, as login replies always have.
template <class R>
Error Decode(const json& doc, R& out) {
  Error err = schema::DecodeInto(schema::MutRef(out), doc);
  if (!err) return err;
  if (const auto* field = err.As<schema::FieldKindError>()) {
    bool integer = field->kind == schema::Kind::Int64 || field->kind == schema::Kind::Int32;
    return base::Errorf("cannot decode {:?}: expected {}", field->key, integer ? "an integer" : "a text");
  }
  return err;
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
    // The description quotes the token it stopped at, which may be most of
    // a huge reply.
    return Error::New("cannot decode reply: " + base::http::CapReplyText(std::string(what)));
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
// Only the standard's own spelling asks for a longer interval; any other
// error but the pending forms ends the wait.
bool SlowDown(const std::string& type) { return type == "slow_down"; }

}  // namespace

Result<Authenticator> NewAuthenticator(const std::string& apiServer, const std::string& clientId,
                                       const std::string& clientSecret) {
  auto u = base::Url::Parse(apiServer);
  if (!u.ok()) return base::Errorf("parse {:?}: {}", apiServer, u.error().message());
  if (u->scheme.empty() || u->host.empty()) {
    return base::Errorf("parse {:?}: an absolute address with scheme and host is required", apiServer);
  }
  Authenticator a;
  a.ClientId = clientId;
  a.ClientSecret = clientSecret;
  a.Scheme = u->scheme;
  a.Hostname = u->Authority();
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
    CAV_RETURN_IF_ERROR(Decode(doc, *detail));
    // Texts of the reply reach the console and the log: a huge one is cut.
    detail->ErrorType = base::http::CapReplyText(std::move(detail->ErrorType));
    detail->ErrorDescription = base::http::CapReplyText(std::move(detail->ErrorDescription));
    std::string text = base::http::CapReplyText(detail->Text());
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
  CAV_RETURN_IF_ERROR(Decode(doc, d));
  // Without a code there is nothing to poll for, and without an address
  // nothing to show the user: refused before the first poll.
  if (d.DeviceCode.empty()) return Error::New("the device authorization reply holds no device code");
  if (d.VerificationWithCodeURI.empty()) {
    return Error::New("the device authorization reply holds no verification address");
  }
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
  TokenReply reply;
  CAV_RETURN_IF_ERROR(Decode(doc, reply));
  return std::move(reply.AccessToken);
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
