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

namespace {

bool IsSchemeText(std::string_view s) {
  return !s.empty() && std::isalpha(static_cast<unsigned char>(s[0])) &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A registered name's bytes (RFC 3986 section 3.2.2) but for percent
// escapes, which no server name needs and which would name one host in two
// spellings.
bool IsRegNameByte(unsigned char c) {
  return std::isalnum(c) || std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A port as written: digits making a number from 1 to 65535.
bool IsPortNumber(std::string_view p) {
  if (!IsDigits(p) || p.size() > 5) return false;
  const int n = std::stoi(std::string(p));
  return n >= 1 && n <= 65535;
}

bool IsHex16(std::string_view g) {
  return !g.empty() && g.size() <= 4 &&
         std::all_of(g.begin(), g.end(), [](unsigned char c) { return std::isxdigit(c); });
}

bool IsIPv4(std::string_view s) {
  int parts = 0;
  while (true) {
    auto dot = s.find('.');
    std::string_view octet = s.substr(0, dot);
    if (!IsDigits(octet) || octet.size() > 3) return false;
    if ((octet.size() > 1 && octet[0] == '0') || std::stoi(std::string(octet)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    s = s.substr(dot + 1);
  }
  return parts == 4;
}

// The groups of one side of an IPv6 address's "::", each h16, the last of
// the address possibly an IPv4 address (two groups); -1 when malformed.
int IPv6Groups(std::string_view s, bool last) {
  if (s.empty()) return 0;
  int groups = 0;
  while (true) {
    auto colon = s.find(':');
    std::string_view g = s.substr(0, colon);
    if (colon == std::string_view::npos && last && g.find('.') != std::string_view::npos) {
      return IsIPv4(g) ? groups + 2 : -1;
    }
    if (!IsHex16(g)) return -1;
    ++groups;
    if (colon == std::string_view::npos) return groups;
    s = s.substr(colon + 1);
  }
}

// An IPv6 address as RFC 3986 writes it inside brackets (no zone).
bool IsIPv6(std::string_view s) {
  auto gap = s.find("::");
  if (gap == std::string_view::npos) return IPv6Groups(s, true) == 8;
  std::string_view left = s.substr(0, gap);
  std::string_view right = s.substr(gap + 2);
  if (right.find("::") != std::string_view::npos) return false;
  int l = IPv6Groups(left, false);
  int r = IPv6Groups(right, true);
  return l >= 0 && r >= 0 && l + r <= 7;
}

// RFC 3986 section 5.2.4, over an escaped path.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      auto end = in.find('/', 1);
      out.append(in.substr(0, end));
      in = end == std::string_view::npos ? std::string_view() : in.substr(end);
    }
  }
  return out;
}

}  // namespace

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
  // A ":" before any "/" ends a scheme: a relative path cannot hold one in
  // its first segment (it is written "./a:b").
  if (auto colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
    std::string_view scheme = rest.substr(0, colon);
    if (!IsSchemeText(scheme)) return Errorf("invalid URL {}: bad scheme", ShownRefused(text));
    u.scheme = base::Lower(scheme);
    rest = rest.substr(colon + 1);
  }
  if (rest.starts_with("//")) {
    u.hasAuthority = true;
    rest = rest.substr(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos || !IsIPv6(authority.substr(1, close - 1))) {
        return Errorf("invalid URL {}: bad IPv6 host", ShownRefused(text));
      }
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return Errorf("invalid URL {}: bad host", ShownRefused(text));
        port = after.substr(1);
      }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
      // The first ":" ends the host: one holds no ":" outside brackets.
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    // curl would take a port out of range only as a malformed URL, which
    // retrying clients try again for minutes; it fails here instead. An
    // empty port is the scheme's own, as RFC 3986 reads it.
    if (!port.empty() && !IsPortNumber(port)) {
      const std::string shown = ShownRefused(text);
      // A port read out of what, as written, may be a password
      // ("http://alice:pa#ss@host") is not repeated.
      if (WithoutUserInfoAsWritten(text).find(":" + std::string(port)) == std::string::npos) {
        return Errorf("invalid URL {}: bad port: a port is a number from 1 to 65535", shown);
      }
      return Errorf("invalid URL {}: bad port \"{}\": a port is a number from 1 to 65535", shown, Outside(port));
    }
    u.port = std::string(port);
    if (host.empty() || host[0] != '[') {
      for (unsigned char c : host) {
        if (!IsRegNameByte(c)) return Errorf("invalid URL {}: bad host", ShownRefused(text));
      }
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
  if (scheme.empty()) return Errorf("cannot resolve {} against the relative address {}", ShownUrl(ref), ShownUrl(String()));
  CAV_ASSIGN_OR_RETURN(Url r, Parse(ref));
  // "?" alone names an empty query, which replaces this one.
  const bool refHasQuery = ref.substr(0, ref.find('#')).find('?') != std::string_view::npos;
  Url t;
  if (!r.scheme.empty() || r.HasAuthority()) {
    // Its own authority (and scheme, when it has one).
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    t.userinfo = userinfo;
    t.host = host;
    t.port = port;
    t.hasAuthority = HasAuthority();
    if (r.path.empty()) {
      t.path = path;
      t.rawQuery = refHasQuery ? r.rawQuery : rawQuery;
    } else {
      if (r.path.starts_with('/')) {
        t.path = RemoveDotSegments(r.path);
      } else if (HasAuthority() && path.empty()) {
        t.path = RemoveDotSegments("/" + r.path);
      } else {
        auto dir = path.rfind('/');
        t.path = RemoveDotSegments((dir == std::string::npos ? std::string() : path.substr(0, dir + 1)) + r.path);
      }
      t.rawQuery = r.rawQuery;
    }
  }
  if (r.scheme.empty()) t.scheme = scheme;
  t.fragment = r.fragment;
  if (!t.HasAuthority() && t.path.starts_with("//")) {
    return Errorf("invalid URL {}: {} resolves to a path that begins with \"//\"", ShownUrl(String()), ShownUrl(ref));
  }
  return t;
}

Unfetchable WhyUnfetchable(const Url& u) {
  if (u.scheme.empty()) return Unfetchable::kNoScheme;
  if (u.scheme != "http" && u.scheme != "https") return Unfetchable::kOtherScheme;
  if (u.host.empty()) return Unfetchable::kNoHost;
  if (!u.userinfo.empty()) return Unfetchable::kUserInfo;
  return Unfetchable::kNone;
}

Error CheckFetchable(const Url& u, std::string_view what, std::string_view written) {
  switch (WhyUnfetchable(u)) {
    case Unfetchable::kNone:
      return Error();
    case Unfetchable::kNoScheme:
    case Unfetchable::kOtherScheme:
      return Errorf("the {} \"{}\" is not an http or https address", what, ShownUrl(written));
    case Unfetchable::kNoHost:
      return Errorf("the {} \"{}\" names no host", what, ShownUrl(written));
    case Unfetchable::kUserInfo:
      return Errorf("the {} \"{}\" carries a user name or password", what, ShownUrl(written));
  }
  return Error();
}

Result<Url> ResolveLink(const Url& from, std::string_view what, std::string_view ref) {
  auto resolved = from.Resolve(ref);
  if (!resolved.ok()) return resolved.error().Wrap(fmt::format("the {}", what));
  // A user name and password of the base are the user's own (a configured
  // server's); only those a reference brings are refused.
  Url judged = *resolved;
  if (auto own = Url::Parse(ref); own.ok() && !own->HasAuthority()) judged.userinfo.clear();
  CAV_RETURN_IF_ERROR(CheckFetchable(judged, what, ref));
  resolved->fragment.clear();
  return resolved;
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
    out.push_back(':');
  }
  if (HasAuthority()) {
    out += "//";
    if (!userinfo.empty()) {
      out += userinfo;
      out.push_back('@');
    }
    out += Authority();
    if (!path.empty() && path[0] != '/') out.push_back('/');
    out += path;
  } else if (scheme.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) {
    // A first segment with a ":" would read as a scheme.
    out += "./";
    out += path;
  } else {
    out += path;
  }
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
