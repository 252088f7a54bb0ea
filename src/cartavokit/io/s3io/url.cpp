#include "cartavokit/io/s3io/url.h"

#include <algorithm>
#include <cctype>

#include "base/url.h"

namespace cav::cartavokit::io::s3io {

std::string Url::String() const {
  std::string out = scheme + "://" + host + path;
  if (!query.empty()) out += "?" + query;
  return out;
}

std::string Url::HostName() const {
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    return host.substr(0, close == std::string::npos ? host.size() : close + 1);
  }
  return host.substr(0, host.find(':'));
}

base::Result<Url> ParseUrl(std::string_view text) {
  Url u;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return base::Errorf("parse {:?}: missing scheme", std::string(text.substr(0, text.find('?'))));
  }
  u.scheme = std::string(text.substr(0, colon));
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (u.scheme != "http" && u.scheme != "https") {
    return base::Errorf("unsupported protocol scheme {:?}", u.scheme);
  }
  std::string_view rest = text.substr(colon + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (!rest.starts_with("//")) {
    u.opaque = true;
    auto q = rest.find('?');
    u.path = std::string(rest.substr(0, q));
    if (q != std::string_view::npos) u.query = std::string(rest.substr(q + 1));
    return u;
  }
  // The hierarchical form goes through the program's URL parser; the
  // object store takes no user information.
  CAV_ASSIGN_OR_RETURN(base::Url parsed, base::Url::Parse(text));
  if (!parsed.userinfo.empty() || parsed.host.find('@') != std::string::npos) {
    return base::Error::New("URLs with user information are not supported");
  }
  if (parsed.host.empty()) return base::Error::New("URL has no host");
  u.host = parsed.Authority();
  u.path = std::move(parsed.path);
  u.query = std::move(parsed.rawQuery);
  return u;
}

base::Result<Url> ResolveUrl(const Url& base, std::string_view ref) {
  auto colon = ref.find(':');
  auto slash = ref.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    return ParseUrl(ref);
  }
  if (ref.starts_with("//")) return ParseUrl(base.scheme + ":" + std::string(ref));
  Url u = base;
  u.opaque = false;
  if (auto hash = ref.find('#'); hash != std::string_view::npos) ref = ref.substr(0, hash);
  auto q = ref.find('?');
  std::string_view path = ref.substr(0, q);
  u.query = q == std::string_view::npos ? std::string() : std::string(ref.substr(q + 1));
  if (path.empty()) {
    if (q == std::string_view::npos) u.query = base.query;
    return u;
  }
  if (path.front() == '/') {
    u.path = std::string(path);
  } else {
    auto dir = base.path.rfind('/');
    u.path = (dir == std::string::npos ? std::string("/") : base.path.substr(0, dir + 1)) + std::string(path);
  }
  return u;
}

}  // namespace cav::cartavokit::io::s3io
