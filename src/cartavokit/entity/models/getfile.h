// The record of one platform file as the transfer package reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

// Path is the file's path within its entity; Size is in bytes.
struct GetFile {
  std::string Id;
  std::string ContentType;
  std::string Category;
  schema::Date DateCreated;
  schema::Date DateModified;
  std::string Path;
  std::int64_t Size = 0;
  std::string Name;
  bool IsArchived = false;
  std::string ETag;
  std::int64_t IdAsLong = 0;
  std::string Href;
  std::string HrefContent;

  static const schema::RecordSchema& schema();
};


}  // namespace cav::cartavokit::entity::models
