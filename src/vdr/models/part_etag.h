// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "cartavokit/entity/models/schema.h"
#include "vdr/runtime/validate.h"

namespace cav::vdr::models {

using cartavokit::entity::models::List;
using cartavokit::entity::models::RawJson;

// PartEtag: the tag of one uploaded part.
struct PartEtag {
  std::string Etag{};
  std::int32_t Part{};

  static const cartavokit::entity::models::RecordSchema& schema();

  // Nothing when every rule holds, else a failure carrying a
  // runtime::ValidationFailureList of every failing check in field order.
  base::Error Validate(const runtime::Formats* formats = nullptr) const;
  // No rule of this record depends on the context: always nothing.
  base::Error ContextValidate(const base::Cancel* context,
                              const runtime::Formats* formats = nullptr) const;
  // The compact JSON text, with '<', '>' and '&' escaped.
  base::Result<std::string> MarshalBinary() const;
  // Replaces the record with the one read from data (NUL bytes at either
  // end dropped); on failure the record keeps its contents.
  base::Error UnmarshalBinary(std::string_view data);
};

}  // namespace cav::vdr::models
