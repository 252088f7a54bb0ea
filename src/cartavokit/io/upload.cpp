#include "cartavokit/io/upload.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/schema_builder.h"

namespace cav::cartavokit::io {

using base::Error;
using base::Result;

const entity::models::RecordSchema& ObjectStore::schema() {
  using Self = ObjectStore;
  static const entity::models::RecordSchema s("objectStore", {
      CAV_FIELD(AuthKey),
      CAV_FIELD(AuthSecret),
      CAV_FIELD(AuthToken),
      CAV_FIELD(ExpiresOn),
      CAV_FIELD(BucketName),
      CAV_FIELD(Prefix),
      CAV_FIELD(EncryptionKeyId),
      CAV_FIELD(EncryptionMethod),
      CAV_FIELD(ObjectStoreUrl),
  });
  return s;
}

namespace {

// The process-wide direct-upload record; containers of several targets may
// be made at once, so changes and reads are serialised.
struct SharedObjectStore {
  std::mutex mu;
  ObjectStore record;
  connector::Url url;
};
SharedObjectStore& Shared() {
  static SharedObjectStore s;
  return s;
}

class PutContainer : public PutterContainer {
 public:
  PutContainer(ConnectorPtr connector, std::string href, bool presigned)
      : connector_(std::move(connector)), href_(std::move(href)), presigned_(presigned) {}

  Result<PutterPtr> File(const std::string& localPath, const std::string& relativePath) override {
    return FileWithKnownSize(localPath, relativePath, 0);
  }
  // The upload engines (multipart writer with temporary credentials, and
  // the pre-signed part uploader) are not built yet.
  Result<PutterPtr> FileWithKnownSize(const std::string&, const std::string& relativePath,
                                      std::int64_t) override {
    return base::Errorf("cannot upload {}: {} {}", entity::Quote(relativePath),
                        presigned_ ? "pre-signed part" : "direct object-store", kUploadsUnavailable);
  }
  bool UsePresignedUrl() const override { return presigned_; }

 private:
  ConnectorPtr connector_;
  // Where finished files are registered: "{path}/direct-upload-info" in
  // direct mode, the entity's path in pre-signed mode.
  std::string href_;
  bool presigned_;
};

}  // namespace

ObjectStore CurrentObjectStore() {
  std::lock_guard lock(Shared().mu);
  return Shared().record;
}

connector::Url CurrentObjectStoreURL() {
  std::lock_guard lock(Shared().mu);
  return Shared().url;
}

Result<PutterContainerPtr> NewPutterContainer(const ConnectorPtr& connector, const std::string& uploadPath) {
  std::string href = uploadPath + "/direct-upload-info";
  auto url = entity::HrefURL(connector, uploadPath, "/direct-upload-info");
  if (!url.ok()) return url.error();
  base::http::Request req;
  req.method = "GET";
  req.url = url->String();
  auto reply = connector->Do(std::move(req));
  if (!reply.ok()) {
    return PutterContainerPtr(std::make_shared<PutContainer>(connector, uploadPath, true));
  }
  SharedObjectStore& shared = Shared();
  std::lock_guard lock(shared.mu);
  // Decode into a copy so that a reply that fails leaves the shared record as it was.
  ObjectStore updated = shared.record;
  CAV_RETURN_IF_ERROR(entity::DecodePayload(entity::models::MutRef(updated), *reply));
  CAV_ASSIGN_OR_RETURN(connector::Url parsed, connector::Url::Parse(updated.ObjectStoreUrl));
  shared.record = std::move(updated);
  shared.url = std::move(parsed);
  return PutterContainerPtr(std::make_shared<PutContainer>(connector, std::move(href), false));
}

}  // namespace cav::cartavokit::io
