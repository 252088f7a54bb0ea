// Records in text form, as tests write and read them: the program itself
// decodes replies with DecodeInto and encodes with Encode.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "schema/schema.h"

namespace cav::schema {

// Parses the text as JSON, then DecodeInto.
inline base::Error DecodeText(RecordRef record, std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    return base::Errorf("cannot decode {}: the reply is not valid JSON", record.schema->name());
  }
  return DecodeInto(record, j);
}

// Encode as text; indent < 0 gives compact text.
inline std::string EncodeText(ConstRecordRef record, int indent = -1) {
  return Encode(record).dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A new record decoded from the text; the error when decoding failed.
template <class R>
base::Result<R> DecodeFromText(std::string_view text) {
  R r;
  if (base::Error e = DecodeText(MutRef(r), text)) return e;
  return r;
}

}  // namespace cav::schema
