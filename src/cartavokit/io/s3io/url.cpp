/*
 * Turns text or a redirect target into a store address, with both routes ending in the same
 * checks.
 */
#include "cartavokit/io/s3io/url.h"


namespace cav::cartavokit::io::s3io {

base::Result<base::Url> ParseStoreUrl(std::string_view text) {
  CAV_ASSIGN_OR_RETURN(base::Url parsed, base::Url::Parse(text));
  switch (base::WhyUnfetchable(parsed)) {
    case base::Unfetchable::kNone:
      break;
    case base::Unfetchable::kNoScheme:
      // Cutting at the first '?' keeps the query out of the message; without one, find gives npos
      // and the whole text is quoted.
      return base::Errorf("parse {:?}: missing scheme", std::string(text.substr(0, text.find('?'))));
    case base::Unfetchable::kOtherScheme:
      return base::Errorf("unsupported protocol scheme {:?}", parsed.scheme);
    case base::Unfetchable::kNoHost:
      return base::Error::New("URL has no host");
    case base::Unfetchable::kUserInfo:
      return base::Error::New("URLs with user information are not supported");
  }
  parsed.fragment.clear();
  return parsed;
}

base::Result<base::Url> ResolveStoreUrl(const base::Url& from, std::string_view ref) {
  CAV_ASSIGN_OR_RETURN(base::Url target, from.Resolve(ref));
  // Parsing the resolved text again holds a redirect to the rules of a direct address.
  return ParseStoreUrl(target.String());
}

}  // namespace cav::cartavokit::io::s3io
