// Upload targets: the PutterContainer of one entity, in direct mode (temporary
// object-store credentials from the entity's direct-upload record) or in
// pre-signed mode (part URLs the platform signs per file), fixed when the
// container is made.
//
// Direct mode writes through the multipart writer and registers each closed
// file by POSTing it to "{path}/direct-upload-info"; pre-signed mode writes
// through the pre-signed part uploader, whose broker (CvmrBroker) asks the
// platform's "file-upload-info" resource for URLs and completions, and
// registers each closed file at the entity's path.
//
// Threads: a container may be used by several upload workers at once. Its
// lock guards the map of target paths only: the requests that start each
// upload and that register each file run outside it, so the workers' round
// trips overlap. Each putter is driven by one worker.
#pragma once

#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/url.h"
#include "cartavokit/io/transfer.h"
#include "schema/schema.h"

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

  static const schema::RecordSchema& schema();
};

// What a pre-signed container hands its broker for one file.
struct CvmrRequest {
  std::string href;  // the entity's REST path
  std::string filepath;  // the file's path inside the entity
  std::string contentType;
  // The file's cancel (may be null): the request for its URLs is given up
  // when it fires.
  const base::Cancel* cancel = nullptr;
};

// Called by the upload pool before it asks for a container: a non-empty url
// (--upload-domain) becomes the shared record's ObjectStoreUrl; noEncryption
// (--no-sse) leaves the encryption headers off every direct upload.
base::Error ConfigureObjectStore(const std::string& url, bool noEncryption);

// True when an object store with this encryption method gives MD5 ETags:
// an empty method or "AES256" (blanks and letter case aside).
bool EtagIsMD5Method(std::string_view method);

// The platform path of the pre-signed resources of an upload path: its
// first "v1pre3" replaced by "v2".
std::string BrokerPath(std::string_view uploadPath);

// The upload target of the entity at uploadPath (an escaped path such as
// entity::Path("/v1pre3/samples/%s", id)): GET "{uploadPath}/direct-upload-info";
// any failure of that request selects pre-signed mode; otherwise the reply is
// decoded into the process-wide direct-upload record and checked before any
// store request: its ObjectStoreUrl, when it has a scheme, must be an http or
// https address with a host and without user information (an empty or
// scheme-less one leaves the endpoint to the engine's default domain), and
// its BucketName must be 1 to 255 letters, digits, ".", "-" and "_". A
// decoding failure or a refused address or name is returned with no
// container, naming the field.
// brokerPath, when not empty, is where the pre-signed resources live instead
// of BrokerPath(uploadPath) (a run's newer-generation path takes its newer id).
base::Result<PutterContainerPtr> NewPutterContainer(const ConnectorPtr& connector, const std::string& uploadPath,
                                                    const std::string& brokerPath = {});

}  // namespace cav::cartavokit::io
