/*
 * Schema tables for datasets, their types, files and trash items, each built on first use and then
 * shared by reference. The records nest: a File or TrashItem can hold a DataSet, which in turn
 * holds an AppSession and a Project, so a change to one of those tables also shows in what is
 * encoded or decoded here.
 */
#include "cartavokit/entity/models/data.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& DataSetType::schema() {
  using Self = DataSetType;
  static const schema::RecordSchema s("DataSetType", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(ConformsToIds),
  });
  return s;
}

const schema::RecordSchema& DataSet::schema() {
  using Self = DataSet;
  // V1pre3Id has a small "p", unlike the type V1Pre3AppSession; the schema gets the name exactly
  // as spelled.
  static const schema::RecordSchema s("DataSet", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(AppSession),
      CAV_FIELD(Project),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(DataSetType),
      CAV_FIELD(Attributes),
      CAV_FIELD(QcStatus),
      CAV_FIELD(QcStatusSummary),
      CAV_FIELD(UploadStatus),
      CAV_FIELD(UploadStatusSummary),
      CAV_FIELD(ValidationStatus),
      CAV_FIELD(TotalSize),
      CAV_FIELD(IsFileDataDeleted),
      CAV_FIELD(IsArchived),
      CAV_FIELD(V1pre3Id),
  });
  return s;
}

const schema::RecordSchema& File::schema() {
  using Self = File;
  // The parents carry OmitEmpty: a file with only ParentRun set is encoded without the other four.
  // Except for the ParentProjects list they are optionals, to be tested before reading.
  static const schema::RecordSchema s("File", {
      CAV_FIELD(Id),
      CAV_FIELD(Category, schema::OmitEmpty),
      CAV_FIELD(ContentType),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(ETag),
      CAV_FIELD(Href),
      CAV_FIELD(HrefContent),
      CAV_FIELD(IsArchived),
      CAV_FIELD(Name),
      CAV_FIELD(ParentAppResult, schema::OmitEmpty),
      CAV_FIELD(ParentAppSession, schema::OmitEmpty),
      CAV_FIELD(ParentDataSet, schema::OmitEmpty),
      CAV_FIELD(ParentProjects, schema::OmitEmpty),
      CAV_FIELD(ParentRun, schema::OmitEmpty),
      CAV_FIELD(Path),
      CAV_FIELD(Size),
      CAV_FIELD(UploadStatus),
  });
  return s;
}

const schema::RecordSchema& TrashItem::schema() {
  using Self = TrashItem;
  // The four Deleted members are optionals without OmitEmpty, so they keep their place in the
  // encoding even when unset. Nothing here ties Type to the one that is filled.
  static const schema::RecordSchema s("TrashItem", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(ChildCount),
      CAV_FIELD(DateDeleted),
      CAV_FIELD(DeletedDataset),
      CAV_FIELD(DeletedAppSession),
      CAV_FIELD(DeletedProject),
      CAV_FIELD(DeletedRun),
      CAV_FIELD(Includes),
      CAV_FIELD(IsVisibleInTrash),
      CAV_FIELD(TotalSize),
      CAV_FIELD(TrashStatus),
      CAV_FIELD(Type),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
