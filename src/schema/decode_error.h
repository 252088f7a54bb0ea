// The detail of a record decoding failure where a member has the wrong JSON
// kind for its field, for callers that name the member in their own words.
#pragma once

#include <string>

#include "base/error.h"
#include "schema/schema.h"

namespace cav::schema {

struct FieldKindError : base::ErrorDetail {
  std::string key;  // the member's JSON key as the schema declares it
  Kind kind = Kind::Text;
};

}  // namespace cav::schema
