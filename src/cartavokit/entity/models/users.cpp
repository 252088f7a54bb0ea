/*
 * Builds the field tables through which the generic JSON code reads and writes user and domain
 * records. Each table is a static inside its function, so it is built on the first call, once even
 * if several threads make that call together. The order of its entries is the order of the members
 * in encoded JSON.
 */
#include "cartavokit/entity/models/users.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& UserCompact::schema() {
  using Self = UserCompact;
  static const schema::RecordSchema s("UserCompact", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(GravatarURL, "GravatarUrl"),
      CAV_FIELD(DateLastActive),
      CAV_FIELD(DateCreated),
  });
  return s;
}

const schema::RecordSchema& UserStorageStatistics::schema() {
  using Self = UserStorageStatistics;
  static const schema::RecordSchema s("UserStorageStatistics", {
      CAV_FIELD(Unit),
      CAV_FIELD(Quota),
      CAV_FIELD(TotalSize),
      CAV_FIELD(TotalSharedSize),
      CAV_FIELD(TotalOwnedSize),
      CAV_FIELD(TotalRunsSize),
      CAV_FIELD(TotalProjectsSize),
      CAV_FIELD(ProjectsOwnedSize),
      CAV_FIELD(ProjectsSharedSize),
      CAV_FIELD(RunsOwnedSize),
      CAV_FIELD(RunsSharedSize),
      CAV_FIELD(TotalTrashSize),
  });
  return s;
}

const schema::RecordSchema& LoggedInUser::schema() {
  using Self = LoggedInUser;
  static const schema::RecordSchema s("LoggedInUser", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(Email),
  });
  return s;
}

const schema::RecordSchema& User::schema() {
  using Self = User;
  // Both dates are parsed here, so a text that is not a date is an error, whereas UserCompact
  // accepts any text for them.
  static const schema::RecordSchema s("User", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(GravatarURL, "GravatarUrl"),
      CAV_FIELD(DateLastActive),
      CAV_FIELD(DateCreated),
      CAV_FIELD(Email),
      CAV_FIELD(LoggedInUser),
      CAV_FIELD(StorageStatistics),
      CAV_FIELD(IsWorkgroup),
      CAV_FIELD(ExternalDomainId),
      CAV_FIELD(HrefHistory, schema::OmitEmpty),
  });
  return s;
}

const schema::RecordSchema& Domain::schema() {
  using Self = Domain;
  // HrefHistory has no OmitEmpty here, so it is written even when empty.
  static const schema::RecordSchema s("Domain", {
      CAV_FIELD(ID, "ID"),
      CAV_FIELD(HrefHistory),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
