/*
 * Schema table of a flat file record that, unlike File, has no parent entities.
 */
#include "cartavokit/entity/models/getfile.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& GetFile::schema() {
  using Self = GetFile;
  // IsArchived has OmitEmpty here but not in File, so false is left out of this encoding and
  // written in that one.
  static const schema::RecordSchema s("GetFile", {
      CAV_FIELD(Id),
      CAV_FIELD(ContentType),
      CAV_FIELD(Category, schema::OmitEmpty),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(Path),
      CAV_FIELD(Size),
      CAV_FIELD(Name),
      CAV_FIELD(IsArchived, schema::OmitEmpty),
      CAV_FIELD(ETag, schema::OmitEmpty),
      CAV_FIELD(IdAsLong, schema::OmitEmpty),
      CAV_FIELD(Href),
      CAV_FIELD(HrefContent, schema::OmitEmpty),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
