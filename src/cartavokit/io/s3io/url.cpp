#include "cartavokit/io/s3io/url.h"

#include "base/strings.h"

namespace cav::cartavokit::io::s3io {

base::Result<base::Url> ParseStoreUrl(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return base::Errorf("parse {:?}: missing scheme", std::string(text.substr(0, text.find('?'))));
  }
  std::string scheme = base::Lower(text.substr(0, colon));
  if (scheme != "http" && scheme != "https") return base::Errorf("unsupported protocol scheme {:?}", scheme);
  if (!text.substr(colon + 1).starts_with("//")) return base::Error::New("URL has no host");
  CAV_ASSIGN_OR_RETURN(base::Url parsed, base::Url::Parse(text));
  if (!parsed.userinfo.empty() || parsed.host.find('@') != std::string::npos) {
    return base::Error::New("URLs with user information are not supported");
  }
  if (parsed.host.empty()) return base::Error::New("URL has no host");
  parsed.fragment.clear();
  return parsed;
}

base::Result<base::Url> ResolveStoreUrl(const base::Url& from, std::string_view ref) {
  CAV_ASSIGN_OR_RETURN(base::Url target, from.Resolve(ref));
  return ParseStoreUrl(target.String());
}

}  // namespace cav::cartavokit::io::s3io
