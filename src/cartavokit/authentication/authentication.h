// Device-code login: the OAuth 2.0 device authorization flow against the API
// server. ObtainDeviceCode asks for a device code and a verification address,
// WaitForToken polls the token endpoint until the user approves, the time
// allowed runs out or the caller cancels.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/env.h"
#include "base/error.h"
#include "base/http.h"

namespace cav::schema {
class RecordSchema;
}

namespace cav::cartavokit::authentication {

// The device authorization reply.
struct DeviceResponse {
  std::string VerificationURI;          // "verification_uri"
  std::string VerificationWithCodeURI;  // "verification_with_code_uri"
  std::string UserCode;                 // "user_code"
  int64_t ExpiresIn = 0;                // "expires_in"
  std::string DeviceCode;               // "device_code"
  int64_t Interval = 0;                 // "interval"
  static const schema::RecordSchema& schema();
};

// An OAuth error reply, attached to the error it becomes; text "%s: %s".
struct AuthenticationError : base::ErrorDetail {
  std::string ErrorType;         // "error"
  std::string ErrorDescription;  // "error_description"
  std::string Text() const { return ErrorType + ": " + ErrorDescription; }
  static const schema::RecordSchema& schema();
};

class Authenticator {
 public:
  std::string ClientId;
  std::string ClientSecret;  // may be empty: then no "client_secret" is sent
  std::string Hostname;      // host with its port, if any
  std::string Scheme;
  std::string Version = "v1pre3";

  // Sends the login requests; null means a fresh default client per request
  // (no time limit, no retries, none of the connector's headers).
  std::shared_ptr<base::http::Client> Client;

  // Requests in flight are aborted when this fires; the wait ends with
  // "authentication request cancelled". May be null.
  const base::Cancel* Cancel = nullptr;

  // POST /{Version}/oauthv2/deviceauthorization; the reply, refused when it
  // holds no device code or no verification address (with the code).
  base::Result<DeviceResponse> ObtainDeviceCode(const std::string& scope) const;

  // POST /{Version}/oauthv2/token for one device code; the token text, empty
  // when a success reply carried none.
  base::Result<std::string> ObtainAccessToken(const DeviceResponse& device) const;
  base::Result<std::string> ObtainAccessToken(const std::string& deviceCode) const;

  // Polls ObtainAccessToken while the service answers that authorization is
  // pending, waiting the interval between attempts (5 s longer from each
  // "slow_down" on).
  // Fails with "timeout waiting for authentication" once the limit has passed,
  // with "authentication request cancelled" when Cancel fires, and never
  // returns an empty token as success.
  base::Result<std::string> WaitForToken(const DeviceResponse& device,
                                         std::chrono::nanoseconds limit,
                                         std::chrono::nanoseconds interval,
                                         base::Env& env = base::Env::Default()) const;

  // Sends the request; a status of 300 or more becomes an AuthenticationError
  // (or the decoding error of its body); any other body is the JSON returned.
  base::Result<std::string> Do(const base::http::Request& request) const;

 private:
  std::string URL(const std::string& path) const;
};

// Parses the API server address; its parser error when it is not a URL.
base::Result<Authenticator> NewAuthenticator(const std::string& apiServer,
                                             const std::string& clientId,
                                             const std::string& clientSecret);

}  // namespace cav::cartavokit::authentication
