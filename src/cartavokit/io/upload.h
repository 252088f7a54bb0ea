// Upload targets: the PutterContainer of one entity, in direct mode (temporary
// object-store credentials from the entity's direct-upload record) or in
// pre-signed mode (part URLs the platform signs per file), fixed when the
// container is made.
//
// The mode choice and the direct-upload record stand here; the two upload
// engines behind File and FileWithKnownSize are not built yet, so opening a
// file fails with kUploadsUnavailable naming the mode.
#pragma once

#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/url.h"
#include "cartavokit/entity/models/schema.h"
#include "cartavokit/io/transfer.h"

namespace cav::cartavokit::io {

using connector::ConnectorPtr;

// The direct-upload record: temporary credentials and where to put objects.
struct ObjectStore {
  std::string AuthKey;
  std::string AuthSecret;
  std::string AuthToken;
  std::string ExpiresOn;
  std::string BucketName;
  std::string Prefix;
  std::string EncryptionKeyId;
  std::string EncryptionMethod;
  std::string ObjectStoreUrl;

  static const entity::models::RecordSchema& schema();
};

// A copy of the process-wide direct-upload record and of its parsed URL.
// The record starts empty; every decoded direct-upload reply changes the
// members it carries and keeps the others.
ObjectStore CurrentObjectStore();
connector::Url CurrentObjectStoreURL();

// The start of the message File and FileWithKnownSize fail with.
inline constexpr std::string_view kUploadsUnavailable = "uploads are not available yet";

// The upload target of the entity at uploadPath (an escaped path such as
// entity::Path("/v1pre3/samples/%s", id)): GET "{uploadPath}/direct-upload-info";
// any failure of that request selects pre-signed mode; otherwise the reply is
// decoded into the process-wide direct-upload record, whose ObjectStoreUrl
// must parse as a URL. A decoding or URL failure is returned with no container.
base::Result<PutterContainerPtr> NewPutterContainer(const ConnectorPtr& connector, const std::string& uploadPath);

}  // namespace cav::cartavokit::io
