// The object store's rules for addresses, over the program's one URL type
// (base::Url): http or https, a host, no user information, no fragment.
//
// Threads: pure functions over values; safe from any number of threads.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace cav::cartavokit::io::s3io {

// Parses an absolute object-store address; the fragment is dropped. The
// scheme is checked first ("missing scheme", "unsupported protocol scheme"),
// then base::Url reads the rest (its messages for a bad port, host or
// escape).
base::Result<base::Url> ParseStoreUrl(std::string_view text);
// Resolves a redirect target against the address it came from; the target
// must pass ParseStoreUrl's checks.
base::Result<base::Url> ResolveStoreUrl(const base::Url& from, std::string_view ref);

}  // namespace cav::cartavokit::io::s3io
