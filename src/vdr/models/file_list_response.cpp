// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/file_list_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes, checks and converts one page of a file listing. The schema function supplies the
// field table, while Validate and ContextValidate both walk the contained items and hand back the
// first failure they meet. Page tokens and counts have no rule in either pass.
const cartavokit::entity::models::RecordSchema& FileListResponse::schema() {
  using Self = FileListResponse;
  using cartavokit::entity::models::OmitEmpty;
  // Built on the first call and shared by later ones; the language makes that first initialisation
  // safe across threads.
  static const cartavokit::entity::models::RecordSchema s("FileListResponse", {
      CAV_FIELD(FirstPageToken, "firstPageToken", OmitEmpty),
      CAV_FIELD(ItemCount, "itemCount", OmitEmpty),
      CAV_FIELD(Items, "items"),
      CAV_FIELD(LastPageToken, "lastPageToken", OmitEmpty),
      CAV_FIELD(NextPageToken, "nextPageToken", OmitEmpty),
      CAV_FIELD(PrevPageToken, "prevPageToken", OmitEmpty),
      CAV_FIELD(TotalItemCount, "totalItemCount", OmitEmpty),
      CAV_FIELD(TotalPageCount, "totalPageCount", OmitEmpty),
  });
  return s;
}

base::Error FileListResponse::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateItems(formats));
  return std::move(checks).Finish();
}

runtime::Check FileListResponse::validateItems(const runtime::Formats* formats) const {
  // The first failing item ends the check; later items are not checked.
  for (const auto& item : Items) {
    // The error tests true when the item failed. Nested receives that error alone, so the item's
    // position in the list is not passed on.
    if (base::Error err = item.Validate(formats)) return runtime::Nested(err);
  }
  return std::nullopt;
}

base::Error FileListResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  CAV_RETURN_IF_ERROR(contextValidateItems(context, formats));
  return {};
}

base::Error FileListResponse::contextValidateItems(const base::Cancel* context, const runtime::Formats* formats) const {
  // The macro leaves the function on the first error, so an empty list falls through to success.
  for (const auto& item : Items) CAV_RETURN_IF_ERROR(item.ContextValidate(context, formats));
  return {};
}

base::Result<std::string> FileListResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FileListResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models
