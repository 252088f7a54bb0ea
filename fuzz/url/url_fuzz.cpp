// libFuzzer target over the one URL parser, the one resolver of references
// and the query codec. The input is a base address, a line feed and a
// reference (a whole input without a line feed is both). Beside "no crash":
//   - what parses prints to a text that parses to the same address and
//     prints the same again;
//   - a host never holds a ":" outside brackets nor a byte above 0x7F, and a
//     port is digits alone;
//   - a resolved reference prints to an address that parses to itself, and
//     a link that ResolveLink hands out may be fetched (with no user
//     information but its base's);
//   - a query that parses encodes to one that parses to the same query;
//   - an address without its user information, masked or not, has none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.h"

namespace {

using cav::base::Url;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The address parsed from text, when it parses, meets every property of a
// parsed address.
void CheckParsed(std::string_view text) {
  auto u = Url::Parse(text);
  if (!u.ok()) return;
  const std::string printed = u->String();
  auto again = Url::Parse(printed);
  Check(again.ok());
  Check(*again == *u);
  Check(again->String() == printed);

  const std::string& host = u->host;
  const bool bracketed = !host.empty() && host.front() == '[';
  Check(!bracketed || host.back() == ']');
  for (unsigned char c : host) {
    Check(c <= 0x7f);
    Check(bracketed || c != ':');
  }
  for (unsigned char c : u->port) Check(c >= '0' && c <= '9');

  for (const std::string& shown : {cav::base::WithoutUserInfo(printed), cav::base::MaskUrlSecrets(printed)}) {
    auto plain = Url::Parse(shown);
    Check(plain.ok());
    Check(plain->userinfo.empty());
    Check(plain->host == u->host);
  }
}

void CheckQuery(std::string_view raw) {
  auto q = cav::base::ParseQuery(raw);
  if (!q.ok()) return;
  auto back = cav::base::ParseQuery(cav::base::EncodeQuery(*q));
  Check(back.ok());
  Check(*back == *q);
}

void CheckResolved(std::string_view baseText, std::string_view ref) {
  auto base = Url::Parse(baseText);
  if (!base.ok() || base->scheme.empty()) return;
  auto resolved = base->Resolve(ref);
  if (resolved.ok()) {
    auto again = Url::Parse(resolved->String());
    Check(again.ok());
    Check(*again == *resolved);
  }
  auto link = cav::base::ResolveLink(*base, "link", ref);
  if (link.ok()) {
    // Only the base's own user information may stay.
    Check(link->userinfo.empty() || link->userinfo == base->userinfo);
    Url judged = *link;
    judged.userinfo.clear();
    Check(cav::base::WhyUnfetchable(judged) == cav::base::Unfetchable::kNone);
    Check(link->fragment.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string_view baseText = input.substr(0, cut);
  const std::string_view ref = cut == std::string_view::npos ? input : input.substr(cut + 1);
  CheckParsed(baseText);
  CheckParsed(ref);
  CheckQuery(ref);
  CheckResolved(baseText, ref);
  CheckResolved("http://a/b/c/d;p?q", ref);
  return 0;
}
