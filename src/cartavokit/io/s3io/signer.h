// AWS Signature Version 4 for object-store requests.
//
// Threads: SignV4 and V4::Sign may run on any number of threads at once; a
// signing touches only the request it is given. RegionOfDomain keeps its
// compiled pattern under a mutex of its own in signer.cpp.
#pragma once

#include <chrono>
#include <string>

#include "base/http.h"
#include "cartavokit/io/s3io/config.h"

namespace cav::cartavokit::io::s3io {

// What one signing needs besides the request.
struct SigningInput {
  std::string accessKey;
  std::string secretKey;
  std::string securityToken;
  std::string region;
  std::string service = "s3";
  std::chrono::system_clock::time_point time;
};

// The intermediate texts of one signing.
struct SigningTrace {
  std::string canonicalRequest;
  std::string stringToSign;
  std::string signedHeaders;
  std::string signature;
};

// Signs request in place: sets "X-Amz-Security-Token" (with a token),
// "X-Amz-Date", "X-Amz-Content-Sha256" (when missing, for the "s3" service)
// and "Authorization", and rewrites the URL's query into canonical form.
// Every x-amz-* header the request then carries is signed, the digest header
// included, and "host" is signed as the HTTP client sends it: without a
// scheme's default port.
SigningTrace SignV4(base::http::Request& request, const SigningInput& input);

// The signer of buckets: credentials from the bucket's endpoint, region from
// its domain, time from the bucket configuration's Env.
class V4 : public Signer {
 public:
  void Sign(const Bucket& bucket, base::http::Request& request) const override;
};

// The region of an endpoint domain: "us-east-1" for the provider's global
// names, the region of a regional name, else empty.
std::string RegionOfDomain(const std::string& domain);

}  // namespace cav::cartavokit::io::s3io
