#include "cartavokit/entity/models/data.h"

#include "cartavokit/entity/models/schema_builder.h"

namespace cav::cartavokit::entity::models {

const RecordSchema& DataSetType::schema() {
  using Self = DataSetType;
  static const RecordSchema s("DataSetType", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(ConformsToIds),
  });
  return s;
}

const RecordSchema& DataSet::schema() {
  using Self = DataSet;
  static const RecordSchema s("DataSet", {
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

const RecordSchema& File::schema() {
  using Self = File;
  static const RecordSchema s("File", {
      CAV_FIELD(Id),
      CAV_FIELD(Category, OmitEmpty),
      CAV_FIELD(ContentType),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(ETag),
      CAV_FIELD(Href),
      CAV_FIELD(HrefContent),
      CAV_FIELD(IsArchived),
      CAV_FIELD(Name),
      CAV_FIELD(ParentAppResult, OmitEmpty),
      CAV_FIELD(ParentAppSession, OmitEmpty),
      CAV_FIELD(ParentDataSet, OmitEmpty),
      CAV_FIELD(ParentProjects, OmitEmpty),
      CAV_FIELD(ParentRun, OmitEmpty),
      CAV_FIELD(Path),
      CAV_FIELD(Size),
      CAV_FIELD(UploadStatus),
  });
  return s;
}

const RecordSchema& TrashItem::schema() {
  using Self = TrashItem;
  static const RecordSchema s("TrashItem", {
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
