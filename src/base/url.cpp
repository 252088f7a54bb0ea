#include "base/url.h"

#include "base/http.h"
#include "base/outside.h"
#include "base/percent.h"
#include "base/strings.h"

#include <algorithm>
#include <cctype>

namespace cav::base {

namespace {

// The parameters of a query, split at any of separators; empty ones are
// skipped.
std::vector<std::string_view> SplitQuery(std::string_view raw, std::string_view separators) {
  std::vector<std::string_view> parts;
  while (!raw.empty()) {
    auto end = raw.find_first_of(separators);
    std::string_view part = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// A query key or value decoded for display: as written when malformed.
std::string DisplayDecode(std::string_view s) {
  auto decoded = PercentDecode(s, PlusIs::kBlank);
  return decoded.ok() ? std::move(decoded).value() : std::string(s);
}

// A text that Url::Parse refused, for its error: without what may be a
// user name and password as written, query and fragment, shown as outside
// text.
std::string ShownRefused(std::string_view text) { return ShownUrl(WithoutUserInfoAsWritten(text)); }

}  // namespace

Result<Query> ParseQuery(std::string_view raw) {
  Query q;
  for (std::string_view part : SplitQuery(raw, "&")) {
    auto eq = part.find('=');
    auto key = PercentDecode(part.substr(0, eq), PlusIs::kBlank);
    if (!key.ok()) return key.error();
    std::string value;
    if (eq != std::string_view::npos) {
      auto v = PercentDecode(part.substr(eq + 1), PlusIs::kBlank);
      if (!v.ok()) return v.error();
      value = std::move(v).value();
    }
    q[std::move(key).value()].push_back(std::move(value));
  }
  return q;
}

Query ReadQueryForDisplay(std::string_view raw) {
  Query q;
  for (std::string_view part : SplitQuery(raw, "&;")) {
    auto eq = part.find('=');
    q[DisplayDecode(part.substr(0, eq))].push_back(eq == std::string_view::npos ? "" : DisplayDecode(part.substr(eq + 1)));
  }
  return q;
}

void MaskQuerySecrets(Query& q) {
  for (auto& [key, values] : q) {
    if (!http::IsSecretQueryKey(key)) continue;
    for (auto& v : values) v = std::string(http::kMask);
  }
}

namespace {

// url without what stands between start and the last "@" before the first
// of stops after it.
std::string WithoutUserInfoFrom(std::string_view url, std::size_t start, std::string_view stops) {
  const std::size_t end = std::min(url.find_first_of(stops, start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)).append(url.substr(start + at + 1));
}

}  // namespace

std::string WithoutUserInfo(std::string_view url) {
  if (auto sep = url.find("://"); sep != std::string_view::npos && sep < url.find_first_of("/?#")) {
    return WithoutUserInfoFrom(url, sep + 3, "/?#");
  }
  if (url.starts_with("//")) return WithoutUserInfoFrom(url, 2, "/?#");
  return std::string(url);
}

std::string WithoutUserInfoAsWritten(std::string_view address) {
  const std::size_t slashes = address.find("//");
  if (slashes == std::string_view::npos) return std::string(address);
  return WithoutUserInfoFrom(address, slashes + 2, "/");
}

std::string StripQuery(std::string_view url) { return WithoutUserInfo(url.substr(0, url.find_first_of("?#"))); }

std::string ShownUrl(std::string_view url) { return Shown(StripQuery(url)); }

std::string MaskUrlSecrets(std::string_view address) {
  const std::string plain = WithoutUserInfo(address);
  std::string_view url = plain;
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(q + 1);
  std::string_view fragment;
  if (auto h = rest.find('#'); h != std::string_view::npos) {
    fragment = rest.substr(h);
    rest = rest.substr(0, h);
  }
  std::string out(url.substr(0, q + 1));
  // Each parameter is copied with the separator before it, so that the
  // query keeps its shape.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("&;", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (start > 0) out.push_back(rest[start - 1]);
    auto eq = part.find('=');
    auto key = PercentDecode(part.substr(0, eq), PlusIs::kBlank);
    if (!key.ok()) return std::string(url.substr(0, q));
    if (eq != std::string_view::npos && http::IsSecretQueryKey(*key)) {
      out.append(part.substr(0, eq + 1)).append(http::kMask);
    } else {
      out.append(part);
    }
    start = end + 1;
  }
  out.append(fragment);
  return out;
}

std::string EncodeQuery(const Query& q) {
  std::string out;
  for (const auto& [k, values] : q) {
    std::string ek = PercentEncodeBlankPlus(k);
    for (const auto& v : values) {
      if (!out.empty()) out.push_back('&');
      out += ek;
      out.push_back('=');
      out += PercentEncodeBlankPlus(v);
    }
  }
  return out;
}

Result<Url> Url::Parse(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return Errorf("invalid URL {}: control character", ShownRefused(text));
  }
  Url u;
  std::string_view rest = text;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (auto sep = rest.find("://"); sep != std::string_view::npos) {
    std::string_view scheme = rest.substr(0, sep);
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])) ||
        !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
          return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        })) {
      return Errorf("invalid URL {}: bad scheme", ShownRefused(text));
    }
    u.scheme = base::Lower(scheme);
    rest = rest.substr(sep + 3);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (!authority.empty() && authority[0] == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return Errorf("invalid URL {}: bad IPv6 host", ShownRefused(text));
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return Errorf("invalid URL {}: bad port", ShownRefused(text));
        u.port = std::string(after.substr(1));
      }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      u.port = std::string(authority.substr(colon + 1));
    }
    // curl would take a port out of range only as a malformed URL, which
    // retrying clients try again for minutes; it fails here instead.
    if (!u.port.empty() &&
        (!std::all_of(u.port.begin(), u.port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
         u.port.size() > 5 || std::stoi(u.port) < 1 || std::stoi(u.port) > 65535)) {
      const std::string shown = ShownRefused(text);
      // A port read out of what, as written, may be a password
      // ("http://alice:pa#ss@host") is not repeated.
      if (WithoutUserInfoAsWritten(text).find(":" + u.port) == std::string::npos) {
        return Errorf("invalid URL {}: bad port: a port is a number from 1 to 65535", shown);
      }
      return Errorf("invalid URL {}: bad port \"{}\": a port is a number from 1 to 65535", shown, Outside(u.port));
    }
    for (unsigned char c : host) {
      if (c == ' ' || c == '%' || c == '\\') return Errorf("invalid URL {}: bad host", ShownRefused(text));
    }
    u.host = base::Lower(host);
  }
  // Validate escapes, then keep the path as written, escaping what a path cannot hold.
  auto checked = PercentDecode(rest, PlusIs::kPlus);
  if (!checked.ok()) return Errorf("invalid URL {}: {}", ShownRefused(text), checked.error().message());
  u.path = PercentEncodeBlank20(rest, PercentKeep::kEscapedPath);
  return u;
}

Result<Url> Url::Resolve(std::string_view ref) const {
  auto colon = ref.find(':');
  auto end = ref.find_first_of("/?#");
  if (colon != std::string_view::npos && colon > 0 && (end == std::string_view::npos || colon < end)) {
    return Parse(ref);
  }
  if (ref.starts_with("//")) return Parse(scheme + ":" + std::string(ref));
  Url u = *this;
  u.fragment.clear();
  if (auto hash = ref.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(ref.substr(hash + 1));
    ref = ref.substr(0, hash);
  }
  auto q = ref.find('?');
  std::string_view refPath = ref.substr(0, q);
  if (q != std::string_view::npos) {
    u.rawQuery = std::string(ref.substr(q + 1));
  } else if (!refPath.empty()) {
    u.rawQuery.clear();
  }
  if (!refPath.empty() && refPath.front() == '/') {
    u.path = std::string(refPath);
  } else if (!refPath.empty()) {
    auto dir = path.rfind('/');
    u.path = (dir == std::string::npos ? std::string("/") : path.substr(0, dir + 1)) + std::string(refPath);
  }
  return Parse(u.String());
}

std::string Url::Authority() const { return port.empty() ? host : host + ":" + port; }

std::string Url::EffectivePort() const {
  if (!port.empty()) return port;
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "";
}

bool Url::SameOrigin(const Url& other) const {
  return scheme == other.scheme && host == other.host && EffectivePort() == other.EffectivePort();
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += "://";
    if (!userinfo.empty()) {
      out += userinfo;
      out.push_back('@');
    }
    out += Authority();
    if (!path.empty() && path[0] != '/') out.push_back('/');
  }
  out += path;
  if (!rawQuery.empty()) {
    out.push_back('?');
    out += rawQuery;
  }
  if (!fragment.empty()) {
    out.push_back('#');
    out += fragment;
  }
  return out;
}

}  // namespace cav::base
