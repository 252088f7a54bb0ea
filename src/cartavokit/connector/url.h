// The platform client names the program's URL type and query encoding
// (base/url.h) as its own.
#pragma once

#include "base/url.h"

namespace cav::cartavokit::connector {

using base::EncodeQuery;
using base::ParseQuery;
using base::Query;
using base::Url;

}  // namespace cav::cartavokit::connector
