#include "cartavokit/io/s3io/signer.h"

#include <re2/re2.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include "base/digest.h"
#include "base/percent.h"
#include "base/strings.h"
#include "base/thread_annotations.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/url.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

namespace {

bool Unsigned(const std::string& lowerName) {
  return lowerName == "authorization" || lowerName == "content-type" || lowerName == "content-length" ||
         lowerName == "user-agent";
}

std::string CanonicalQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> params;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view piece = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string_view k = piece.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    auto kd = base::PercentDecode(k, base::PlusIs::kBlank);
    auto vd = base::PercentDecode(v, base::PlusIs::kBlank);
    if (!kd.ok() || !vd.ok()) continue;  // as a lenient query parser would
    // The canonical form escapes everything but unreserved bytes.
    params.emplace_back(base::PercentEncodeBlank20(*kd), base::PercentEncodeBlank20(*vd));
  }
  // Sorted by the encoded names, as the store compares them; values of one
  // name keep their order.
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

std::string CanonicalUri(const base::Url& u) {
  auto decoded = base::PercentDecode(u.path, base::PlusIs::kPlus);
  std::string uri = EscapeObjectKeyPath(decoded.ok() ? *decoded : u.path);
  return uri.empty() ? "/" : uri;
}

// The Host header as the HTTP client writes it: the URL's host with its
// port, except a scheme's default port (80 for http, 443 for https), which
// the client leaves out.
std::string HostAsSent(const base::Url& u) {
  std::string_view defaultPort = u.scheme == "https" ? "443" : u.scheme == "http" ? "80" : "";
  return u.port == defaultPort ? u.host : u.Authority();
}

std::string FormatTime(std::chrono::system_clock::time_point t, const char* format) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&tt, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &utc);
  return buf;
}

}  // namespace

SigningTrace SignV4(http::Request& request, const SigningInput& in) {
  SigningTrace trace;
  if (!in.securityToken.empty()) request.headers.Set("X-Amz-Security-Token", in.securityToken);
  const std::string amzDate = FormatTime(in.time, "%Y%m%dT%H%M%SZ");
  const std::string day = amzDate.substr(0, 8);
  request.headers.Set("X-Amz-Date", amzDate);
  const std::string scope = day + "/" + in.region + "/" + in.service + "/aws4_request";

  base::Url u;
  if (auto parsed = ParseStoreUrl(request.url); parsed.ok()) u = *parsed;

  // The payload digest is fixed before the signed-header list, so that the
  // object store's digest header is signed like every other x-amz-* header:
  // stores that check refuse unsigned ones. Other services have no such header.
  std::string payload;
  if (auto given = request.headers.Get("X-Amz-Content-Sha256")) {
    payload = *given;
  } else {
    // Only reached for requests without a preset digest; the engine presets
    // it wherever a body is large.
    payload = base::Sha256Hex(request.body);
    if (in.service == "s3") request.headers.Set("X-Amz-Content-Sha256", payload);
  }

  // Signed headers: host and every header present now, except the unsigned ones.
  std::map<std::string, std::vector<std::string>> byName;
  for (const auto& h : request.headers.items()) {
    std::string name = base::Lower(h.name);
    if (Unsigned(name) || name == "host") continue;
    byName[name].push_back(h.value);
  }
  std::vector<std::string> names{"host"};
  for (const auto& [name, values] : byName) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::string headerLines;
  for (const auto& name : names) {
    if (!headerLines.empty()) headerLines += '\n';
    headerLines += name + ":";
    if (name == "host") {
      headerLines += HostAsSent(u);
      continue;
    }
    const auto& values = byName[name];
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) headerLines += ',';
      headerLines += values[i];
    }
  }
  for (const auto& name : names) {
    if (!trace.signedHeaders.empty()) trace.signedHeaders += ';';
    trace.signedHeaders += name;
  }

  const std::string query = CanonicalQuery(u.rawQuery);
  if (!request.url.empty()) {
    u.rawQuery = query;
    request.url = u.String();
  }

  trace.canonicalRequest = request.method + "\n" + CanonicalUri(u) + "\n" + query + "\n" + headerLines +
                           "\n\n" + trace.signedHeaders + "\n" + payload;
  trace.stringToSign =
      "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + base::Sha256Hex(trace.canonicalRequest);
  std::string key = base::HmacSha256("AWS4" + in.secretKey, day);
  key = base::HmacSha256(key, in.region);
  key = base::HmacSha256(key, in.service);
  key = base::HmacSha256(key, "aws4_request");
  trace.signature = base::Hex(base::HmacSha256(key, trace.stringToSign));
  request.headers.Set("Authorization", "AWS4-HMAC-SHA256 Credential=" + in.accessKey + "/" + scope +
                                           ",SignedHeaders=" + trace.signedHeaders +
                                           ",Signature=" + trace.signature);
  return trace;
}

void V4::Sign(const Bucket& bucket, http::Request& request) const {
  const S3& s3 = bucket.s3();
  SigningInput in;
  in.accessKey = s3.accessKey;
  in.secretKey = s3.secretKey;
  in.securityToken = s3.securityToken;
  in.region = s3.Region();
  in.time = bucket.conf().Environment().Now();
  SignV4(request, in);
}

std::string RegionOfDomain(const std::string& domain) {
  Domains d = GetDomains();
  if (domain == d.global || domain == d.global2) return "us-east-1";
  // The pattern is compiled once per provider domain.
  struct Compiled {
    base::Mutex mu;
    std::string patternFor CAV_GUARDED_BY(mu);
    std::unique_ptr<RE2> pattern CAV_GUARDED_BY(mu);
  };
  static Compiled compiled;
  base::MutexLock lock(compiled.mu);
  if (!compiled.pattern || compiled.patternFor != d.provider) {
    compiled.pattern = std::make_unique<RE2>("s3[.-]([a-z0-9-]+)." + d.provider);
    compiled.patternFor = d.provider;
  }
  std::string region;
  if (compiled.pattern->ok() && RE2::PartialMatch(domain, *compiled.pattern, &region)) return region;
  return "";
}

std::string S3::Region() const { return RegionOfDomain(domain); }

}  // namespace cav::cartavokit::io::s3io
