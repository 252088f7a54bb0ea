// Endpoints, buckets and key addressing of the object store.
//
// Threads: S3 records and Buckets are not changed after they are made and may
// be used from several threads at once; Sign runs on every worker of a reader
// or writer. A bucket without a configuration of its own reads the process
// default at each use, under the default's lock (config.h). RespError values
// are immutable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http.h"
#include "cartavokit/io/s3io/config.h"

namespace cav::cartavokit::io::s3io {

class Getter;
class Putter;
class Bucket;

struct Keys {
  std::string accessKey;
  std::string secretKey;
  std::string securityToken;  // with temporary credentials; empty for permanent keys
};

// One endpoint with its credentials. Made by New.
class S3 : public Keys, public std::enable_shared_from_this<S3> {
 public:
  std::string domain;  // the endpoint's host, with a port when one is needed

  // The signing region of the domain, possibly empty.
  std::string Region() const;
  // A bucket over this endpoint with the default configuration.
  s3io::Bucket Bucket(std::string name) const;
};

// An endpoint record; an empty domain means the provider's global endpoint.
std::shared_ptr<S3> New(std::string domain, Keys keys);

// An object store's reply of an error status.
struct RespError : base::ErrorDetail {
  std::string code;
  std::string message;
  std::string resource;
  std::string requestID;
  int statusCode = 0;

  // "S3 [code]:  message": two blanks after the colon, which scripts may match.
  std::string Error() const;
};

// Receives an object's bytes at their offsets; a chunk fetched again is
// written again. An error fails the chunk at once.
using WriteAt = std::function<base::Error(int64_t offset, std::string_view bytes)>;

// Where a reader's opening writes the object when the reply to its plain
// GET is the object whole, as it is for an object of one chunk: no second
// request asks for the same bytes. The body gets every check a chunk gets
// (a 200 of the object's length from byte 0, as many bytes as that length)
// and is digested when the reply gives the object's MD5 (ReplyMD5); an
// attempt that fails is written again from its start, and progress takes
// back what it counted (a negative count). Both are called on the opening
// thread.
struct FirstBody {
  WriteAt writeAt;
  std::function<void(int64_t)> progress;
};

// A reader opened on an object, with the header map of its first reply.
struct OpenedReader {
  std::unique_ptr<Getter> reader;
  base::http::Headers header;
};

class Bucket {
 public:
  Bucket() = default;
  Bucket(std::shared_ptr<const S3> s3, std::string name, std::shared_ptr<const Config> config = nullptr)
      : s3_(std::move(s3)), name_(std::move(name)), config_(std::move(config)) {}

  const S3& s3() const { return *s3_; }
  const std::string& name() const { return name_; }
  // The bucket's configuration, or the process default when it has none.
  Config conf() const;

  // Signs request in place through the configuration's signer; leaves it
  // unsigned without a signer or when the URL's query carries a non-empty
  // "Signature" or "X-Amz-Signature" parameter (a pre-signed URL).
  void Sign(base::http::Request& request) const;

  // Opens a ranged parallel reader on key; config null means conf(). The
  // program's downloads open theirs on pre-signed URLs (PreSigned), so
  // nothing in it calls this.
  base::Result<OpenedReader> GetReader(std::string_view key, const Config* config = nullptr) const;
  // Opens a multipart writer on key. header goes on the initiate request
  // only (server-side encryption headers).
  base::Result<std::unique_ptr<Putter>> PutWriter(std::string_view key, const base::http::Headers* header,
                                                  const Config* config = nullptr) const;
  // As PutWriter, for stores whose ETags are not MD5 digests (managed-key encryption).
  base::Result<std::unique_ptr<Putter>> PutWriterKMS(std::string_view key, const base::http::Headers* header,
                                                     const Config* config = nullptr) const;
  // Deletes key, then its checksum companion "/.md5/<key>.md5". No command
  // deletes objects.
  base::Error Delete(std::string_view key) const;

  // The URL of key under this bucket with config's scheme and addressing:
  // path-style ("https://domain/bucket/key") when config asks for it, when
  // the bucket's name holds a dot, and when the endpoint's host is an IP
  // address or "localhost"; else the bucket names a host of the domain
  // ("https://bucket.domain/key").
  base::Result<std::string> url(std::string_view key, const Config& config) const;

 private:
  base::Error DeleteOne(std::string_view key) const;

  std::shared_ptr<const S3> s3_;
  std::string name_;
  std::shared_ptr<const Config> config_;
};

// Opens a reader on a URL handed out by the platform (usually pre-signed).
// config null means Default(). The reader never signs its requests, whatever
// signer config or the process default holds: the URL carries its own
// authorisation, and a store refuses a request authorised twice. With into,
// an object of one chunk is written there from the reply that gives its
// length (FirstBody).
base::Result<OpenedReader> PreSigned(const Config* config, std::string_view url,
                                     const FirstBody* into = nullptr);

// Percent-escapes every byte of a key path except A-Z a-z 0-9 - . _ ~ and /.
std::string EscapeObjectKeyPath(std::string_view path);

// Splits "path?versionId=v" into path and version id; keys without such a
// parameter are all path.
struct KeyVersion {
  std::string path;
  std::string versionId;
};
KeyVersion VersionIDFromKey(std::string_view key);

}  // namespace cav::cartavokit::io::s3io

// Readers and writers are returned by value-holding results, so their types
// must be complete wherever a bucket is used.
#include "cartavokit/io/s3io/getter.h"  // IWYU pragma: export
#include "cartavokit/io/s3io/putter.h"  // IWYU pragma: export
