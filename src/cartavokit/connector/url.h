// The platform client names the program's URL type and query encoding
// (base/url.h) as its own, and says once how an API server address that it
// refuses is named and which addresses it refuses for a "#".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url.h"
#include "base/utf8.h"

namespace cav::cartavokit::connector {

using base::EncodeQuery;
using base::ParseQuery;
using base::Query;
using base::Url;

// An API server address as written, for the error that refuses it: without
// what may be a user name and password (base::WithoutUserInfoAsWritten) and
// with the values of its credential query keys masked (base::MaskUrlSecrets).
inline std::string ShownServerAddress(std::string_view address) {
  return base::MaskUrlSecrets(base::WithoutUserInfoAsWritten(address));
}

// Refuses an API server address that holds a "#": a server has no
// fragment, and a password written before an "@" would otherwise pass for
// one ("http://alice#pw@host/" names the host "alice") and be sent and shown
// with every request.
inline base::Error CheckNoFragment(std::string_view address) {
  if (address.find('#') == std::string_view::npos) return {};
  return base::Errorf("parse {}: the API server must not hold a fragment (\"#\")",
                      base::Quote(ShownServerAddress(address)));
}

}  // namespace cav::cartavokit::connector
