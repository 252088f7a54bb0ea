#include "cartavokit/entity/models/getfile.h"

#include "cartavokit/entity/models/schema_builder.h"

namespace cav::cartavokit::entity::models {

const RecordSchema& GetFile::schema() {
  using Self = GetFile;
  static const RecordSchema s("GetFile", {
      CAV_FIELD(Id),
      CAV_FIELD(ContentType),
      CAV_FIELD(Category, OmitEmpty),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(Path),
      CAV_FIELD(Size),
      CAV_FIELD(Name),
      CAV_FIELD(IsArchived, OmitEmpty),
      CAV_FIELD(ETag, OmitEmpty),
      CAV_FIELD(IdAsLong, OmitEmpty),
      CAV_FIELD(Href),
      CAV_FIELD(HrefContent, OmitEmpty),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
