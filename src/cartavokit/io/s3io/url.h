// Just enough URL handling for object-store addresses.
//
// Threads: pure functions over values; safe from any number of threads.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cav::cartavokit::io::s3io {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // host name with ":port" when the text has one
  std::string path;    // escaped, as base::Url keeps it; "" when absent
  std::string query;   // after "?", without the fragment
  bool opaque = false; // "scheme:text" without "//"

  std::string String() const;
  // The host name without the port.
  std::string HostName() const;
};

// Parses an absolute URL; only the http and https schemes are accepted. The
// "scheme://" form is read by base::Url (its messages for a bad port, host
// or escape); "scheme:text" is kept opaque.
base::Result<Url> ParseUrl(std::string_view text);
// Resolves a redirect target against the address it came from.
base::Result<Url> ResolveUrl(const Url& base, std::string_view ref);

}  // namespace cav::cartavokit::io::s3io
