#include "base/url.h"

#include "base/percent.h"
#include "base/strings.h"

#include <algorithm>
#include <cctype>

namespace cav::base {

Result<Query> ParseQuery(std::string_view raw) {
  Query q;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.empty()) continue;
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
    if (c < 0x20 || c == 0x7f) return Errorf("invalid URL {}: control character", std::string(text));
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
      return Errorf("invalid URL {}: bad scheme", std::string(text));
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
      if (close == std::string_view::npos) return Errorf("invalid URL {}: bad IPv6 host", std::string(text));
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return Errorf("invalid URL {}: bad port", std::string(text));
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
      return Errorf("invalid URL {}: bad port \"{}\": a port is a number from 1 to 65535", std::string(text),
                          u.port);
    }
    for (unsigned char c : host) {
      if (c == ' ' || c == '%' || c == '\\') return Errorf("invalid URL {}: bad host", std::string(text));
    }
    u.host = base::Lower(host);
  }
  // Validate escapes, then keep the path as written, escaping what a path cannot hold.
  auto checked = PercentDecode(rest, PlusIs::kPlus);
  if (!checked.ok()) return Errorf("invalid URL {}: {}", std::string(text), checked.error().message());
  u.path = PercentEncodeBlank20(rest, PercentKeep::kEscapedPath);
  return u;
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
