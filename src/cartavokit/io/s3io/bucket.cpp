/*
 * Addresses objects in an S3-style store and opens, writes and deletes them. Bucket::url turns a
 * key into a full URL, which the readers, writers and DeleteOne then use under one copy of the
 * configuration. Bucket::Sign adds a signature when the bucket's configuration has a signer and
 * the URL does not carry one already. PreSigned skips the URL building and reads a ready link
 * through a nameless bucket without a signer.
 */
#include "cartavokit/io/s3io/bucket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#include "base/percent.h"
#include "base/strings.h"
#include "cartavokit/io/s3io/getter.h"
#include "cartavokit/io/s3io/log.h"
#include "cartavokit/io/s3io/putter.h"
#include "cartavokit/io/s3io/request.h"
#include "cartavokit/io/s3io/url.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

std::string RespError::Error() const { return fmt::format("S3 [{}]:  {}", code, message); }

// The store must be owned by a shared_ptr, because S3::Bucket calls shared_from_this to keep it
// alive for as long as a bucket uses it. An empty domain selects the global one.
std::shared_ptr<S3> New(std::string domain, Keys keys) {
  auto s3 = std::make_shared<S3>();
  static_cast<Keys&>(*s3) = std::move(keys);
  s3->domain = domain.empty() ? GetDomains().global : std::move(domain);
  return s3;
}

Bucket S3::Bucket(std::string name) const { return s3io::Bucket(shared_from_this(), std::move(name)); }

// Without a configuration of its own, a bucket asks for the process default on each call, so a
// later change of the default reaches it.
Config Bucket::conf() const { return config_ ? *config_ : Default(); }

void Bucket::Sign(http::Request& request) const {
  std::shared_ptr<const Signer> signer = conf().signer;
  if (!signer) return;
  auto u = ParseStoreUrl(request.url);
  if (u.ok()) {
    // A pre-signed URL carries its signature in the query, in either
    // signature version's parameter; the first value of each name decides.
    bool seenSignature = false;
    bool seenAmzSignature = false;
    std::string_view q = u->rawQuery;
    while (!q.empty()) {
      auto amp = q.find('&');
      std::string_view piece = q.substr(0, amp);
      q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
      auto eq = piece.find('=');
      auto name = base::PercentDecode(piece.substr(0, eq), base::PlusIs::kBlank);
      if (!name.ok()) continue;
      bool* seen = *name == "Signature" ? &seenSignature : *name == "X-Amz-Signature" ? &seenAmzSignature : nullptr;
      // A repeated name is ignored, whatever its value: "Signature=&Signature=abc" is still signed
      // here because the first value is empty, while "Signature=abc" is left as it is.
      if (seen == nullptr || *seen) continue;
      *seen = true;
      if (eq != std::string_view::npos && eq + 1 < piece.size()) return;
    }
  }
  signer->Sign(*this, request);
}

std::string EscapeObjectKeyPath(std::string_view path) {
  return base::PercentEncodeBlank20(path, base::PercentKeep::kSlash);
}

// Splits a version off the key only when a non-empty "versionId" is found. "a/b?x=1&versionId=7"
// gives path "a/b" and version "7", dropping "x=1"; "a?b" has no version, so the question mark
// stays part of the key.
KeyVersion VersionIDFromKey(std::string_view key) {
  auto q = key.find('?');
  if (q == std::string_view::npos) return {std::string(key), ""};
  std::string_view rest = key.substr(q + 1);
  while (true) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == "versionId" && eq + 1 < piece.size()) {
      std::string_view raw = piece.substr(eq + 1);
      auto value = base::PercentDecode(raw, base::PlusIs::kBlank);
      // A value with broken percent escapes is used as written instead of failing the request.
      return {std::string(key.substr(0, q)), value.ok() ? *value : std::string(raw)};
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return {std::string(key), ""};
}

namespace {

// Whether the endpoint's host (domain without its port) is an IP address or
// "localhost": no name can be made under it for a bucket.
bool HostIsAddress(std::string_view domain) {
  if (domain.starts_with('[')) return true;  // an IPv6 address
  // A host with a port has one colon, so more than one means an IPv6 address without brackets.
  if (std::count(domain.begin(), domain.end(), ':') > 1) return true;
  std::string host(domain.substr(0, domain.find(':')));
  if (base::Lower(host) == "localhost") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// Lexical clean-up of an object path: runs of slashes become one and a
// trailing slash goes. "." and ".." segments are refused instead of being
// resolved, so a key can never name another key than the one written.
base::Result<std::string> CleanKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The bound includes the size itself, so a trailing slash yields one last empty segment, which
  // is dropped like the others: "/b//a/" becomes "/b/a".
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg == "." || seg == "..") {
      return base::Errorf("object key {:?} has a \".\" or \"..\" segment", std::string(path));
    }
    if (!seg.empty()) parts.push_back(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace

base::Result<std::string> Bucket::url(std::string_view key, const Config& config) const {
  if (key.empty()) return base::Error::New("empty path requested");
  KeyVersion kv = VersionIDFromKey(key);
  // A dot in the bucket name would put the host more than one label below the domain, where a
  // wildcard certificate for the domain does not match.
  bool pathStyle = config.pathStyle || name_.find('.') != std::string::npos || HostIsAddress(s3_->domain);
  std::string host;
  std::string path;
  // With domain "d", bucket "b" and key "x//y?versionId=3", path style gives host "d" and path
  // "/b/x/y"; the other style gives host "b.d" and path "/x/y". Both end in "?versionId=3", added
  // after the escaping so that its question mark stays a separator.
  if (pathStyle) {
    host = s3_->domain;
    path = "/" + name_ + "/" + kv.path;
  } else {
    host = name_.empty() ? s3_->domain : name_ + "." + s3_->domain;
    path = "/" + kv.path;
  }
  CAV_ASSIGN_OR_RETURN(std::string clean, CleanKeyPath(path));
  std::string out = config.scheme + "://" + host + EscapeObjectKeyPath(clean);
  if (!kv.versionId.empty()) out += "?versionId=" + base::PercentEncodeBlank20(kv.versionId);
  return out;
}

base::Result<OpenedReader> Bucket::GetReader(std::string_view key, const Config* config) const {
  if (key.empty()) return base::Error::New("empty path requested");
  Config c = config != nullptr ? *config : conf();
  CAV_ASSIGN_OR_RETURN(std::string u, url(key, c));
  return Getter::Open(c, *this, u);
}

base::Result<std::unique_ptr<Putter>> Bucket::PutWriter(std::string_view key, const http::Headers* header,
                                                        const Config* config) const {
  Config c = config != nullptr ? *config : conf();
  CAV_ASSIGN_OR_RETURN(std::string u, url(key, c));
  return Putter::Open(header != nullptr ? *header : http::Headers(), c, *this, key, u);
}

base::Result<std::unique_ptr<Putter>> Bucket::PutWriterKMS(std::string_view key, const http::Headers* header,
                                                           const Config* config) const {
  CAV_ASSIGN_OR_RETURN(auto p, PutWriter(key, header, config));
  p->SetETagNotMD5();
  return p;
}

base::Error Bucket::DeleteOne(std::string_view key) const {
  Config c = conf();
  CAV_ASSIGN_OR_RETURN(std::string u, url(key, c));
  http::Request req;
  req.method = "DELETE";
  req.url = u;
  req.cancel = c.cancel;
  // Signing follows the method and URL, so the signer sees them as they will be sent.
  Sign(req);
  if (!c.client) return base::Error::New("object-store configuration has no HTTP client");
  Exchange ex = c.client->Do(std::move(req), nullptr);
  // Status 204 alone is success; another reply, even a 200, becomes a RespError, and a reply is
  // preferred to a transport error.
  if (ex.reply && ex.reply->status == 204) return base::Error();
  if (ex.reply) return NewRespError(*ex.reply);
  if (ex.error) return ex.error;
  return base::Error::New("unexpected nil response");
}

base::Error Bucket::Delete(std::string_view key) const {
  CAV_RETURN_IF_ERROR(DeleteOne(key));
  // The companion object of key "a/b" is "/.md5/a/b.md5". It goes second, so an error from this
  // step means that the object itself is already deleted.
  CAV_RETURN_IF_ERROR(DeleteOne(fmt::format("/.md5/{}.md5", key)));
  Logf("{} deleted from {}", key, name_);
  return base::Error();
}

base::Result<OpenedReader> PreSigned(const Config* config, std::string_view url, const FirstBody* into) {
  Config c = config != nullptr ? *config : Default();
  // The reader's bucket has a configuration of its own without a signer, so
  // a signer installed in the process default for direct uploads never
  // signs a link the platform handed out.
  auto unsignedConfig = std::make_shared<Config>(c);
  unsignedConfig->signer = nullptr;
  s3io::Bucket bucket(New("", Keys{}), "", std::move(unsignedConfig));
  // The signer is cleared in both copies: this one goes to Getter::Open, the other is what
  // Bucket::Sign reads through conf().
  c.signer = nullptr;
  return Getter::Open(c, bucket, url, into);
}

}  // namespace cav::cartavokit::io::s3io
