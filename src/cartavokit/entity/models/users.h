// Records of users and domains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

// The short form of a user that other records embed as owner, creator or
// uploader. Its dates are kept as the texts received.
struct UserCompact {
  std::string Id;
  std::string Name;
  std::string GravatarURL;
  std::string DateLastActive;
  std::string DateCreated;

  static const schema::RecordSchema& schema();
};

// Sizes in the unit given by Unit.
struct UserStorageStatistics {
  std::string Unit;
  std::int64_t Quota = 0;
  std::int64_t TotalSize = 0;
  std::int64_t TotalSharedSize = 0;
  std::int64_t TotalOwnedSize = 0;
  std::int64_t TotalRunsSize = 0;
  std::int64_t TotalProjectsSize = 0;
  std::int64_t ProjectsOwnedSize = 0;
  std::int64_t ProjectsSharedSize = 0;
  std::int64_t RunsOwnedSize = 0;
  std::int64_t RunsSharedSize = 0;
  std::int64_t TotalTrashSize = 0;

  static const schema::RecordSchema& schema();
};

// The person who is logged in, which may differ from the user a User record
// describes (a workgroup, for example).
struct LoggedInUser {
  std::string Id;
  std::string Name;
  std::string Email;

  static const schema::RecordSchema& schema();
};

// The current user ("/v1pre3/users/current").
struct User {
  std::string Id;
  std::string Name;
  std::string GravatarURL;
  schema::Date DateLastActive;
  schema::Date DateCreated;
  std::string Email;
  models::LoggedInUser LoggedInUser;
  UserStorageStatistics StorageStatistics;
  bool IsWorkgroup = false;
  std::string ExternalDomainId;
  std::string HrefHistory;

  static const schema::RecordSchema& schema();
};

struct Domain {
  std::string ID;
  std::string HrefHistory;

  static const schema::RecordSchema& schema();
};


}  // namespace cav::cartavokit::entity::models
