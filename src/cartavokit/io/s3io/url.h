// The object store's rules for addresses, over the program's one URL type
// (base::Url): http or https, a host, no user information, no fragment.
//
// Threads: pure functions over values; safe from any number of threads.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace cav::cartavokit::io::s3io {

// Parses an absolute object-store address; the fragment is dropped.
// base::Url reads it (its messages for a bad scheme, port, host or escape),
// then base::WhyUnfetchable decides, in the store's words ("missing
// scheme", "unsupported protocol scheme", "URL has no host", "URLs with user
// information are not supported").
base::Result<base::Url> ParseStoreUrl(std::string_view text);
// Resolves a redirect target against the address it came from; the target
// must pass ParseStoreUrl's checks.
base::Result<base::Url> ResolveStoreUrl(const base::Url& from, std::string_view ref);

}  // namespace cav::cartavokit::io::s3io
