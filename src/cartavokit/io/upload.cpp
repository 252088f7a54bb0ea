/*
 * Sends local files to an entity of the platform, either straight into an object store with
 * temporary credentials or through URLs that the platform signs. NewPutterContainer asks for the
 * entity's direct-upload record; the outcome fixes the mode, and in direct mode the reply is
 * merged into one mutex-guarded, process-wide record. The PutContainer it returns opens one
 * PutFile per target path, which wraps the mode's writer and counts the bytes. Closing a PutFile
 * finishes the store's side first and then registers the file through its container.
 * ConfigureObjectStore writes to the same shared record, so its settings reach only files opened
 * after it has run.
 */
#include "cartavokit/io/upload.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "base/http.h"
#include "base/strings.h"
#include "base/url.h"
#include "base/utf8.h"
#include "base/thread_annotations.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/log.h"
#include "cartavokit/io/s3io/signer.h"
#include "credsbroker/credsbroker.h"
#include "presignedurl/presignedurl.h"
#include "schema/schema_builder.h"
#include "uploader/uploader.h"

namespace cav::cartavokit::io {

using base::Error;
using base::Result;

// Lists the members that a direct-upload reply can set. The static is built on the first call, and
// the language runs that initialisation once even when several threads arrive together.
const schema::RecordSchema& ObjectStore::schema() {
  using Self = ObjectStore;
  static const schema::RecordSchema s("objectStore", {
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
// be made at once, so changes and reads are serialised. The record starts
// empty; every decoded direct-upload reply changes the members it carries
// and keeps the others.
struct SharedObjectStore {
  // Held across all three members at once: a reader that took record and url under separate locks
  // could pair one reply's bucket with another reply's address.
  base::Mutex mu;
  ObjectStore record CAV_GUARDED_BY(mu);
  // The checked form of record.ObjectStoreUrl, replaced whenever that text is. It is the empty
  // address while the text is empty or has no scheme.
  connector::Url url CAV_GUARDED_BY(mu);
  // Set by ConfigureObjectStore alone; a decoded reply does not touch it.
  bool disableEncryption CAV_GUARDED_BY(mu) = false;
};
SharedObjectStore& Shared() {
  // Built on first use, so it is ready whichever caller comes first.
  static SharedObjectStore s;
  return s;
}

// The object store that an ObjectStoreUrl names, checked when it arrives:
// an absolute address must be one the engine can fetch; an empty or
// scheme-less one gives the empty address, whose endpoint is the engine's
// default domain.
Result<connector::Url> StoreAddress(std::string_view what, const std::string& text) {
  if (text.empty()) return connector::Url();
  auto parsed = connector::Url::Parse(text);
  if (!parsed.ok()) return parsed.error().Wrap(fmt::format("the {}", what));
  if (parsed->scheme.empty()) return connector::Url();
  CAV_RETURN_IF_ERROR(base::CheckFetchable(*parsed, what, text));
  return parsed;
}

// A bucket name no store could serve is refused before any store request:
// it would go into every request's host or path and be retried on the
// store's schedule.
Error CheckBucketName(const std::string& name) {
  constexpr std::size_t kLongest = 255;
  std::string_view why;
  // The empty name needs its own test: all_of is true for an empty range and would let it pass.
  if (name.empty()) {
    why = "it is empty";
  } else if (name.size() > kLongest) {
    why = "it is longer than 255 characters";
  } else if (!std::all_of(name.begin(), name.end(), [](unsigned char c) {
               // The parameter is unsigned char because isalnum is undefined for negative values,
               // which a plain char can hold for bytes above 127.
               return std::isalnum(c) || c == '.' || c == '-' || c == '_';
             })) {
    why = "it holds characters other than letters, digits, \".\", \"-\" and \"_\"";
  } else {
    return Error();
  }
  return base::Errorf("the direct-upload record's BucketName {} names no bucket: {}",
                      base::http::CapReplyText(base::Quote(name)), why);
}

// RFC 3339 with fractional seconds and the local offset.
std::string LocalTimestamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the caller's own struct; localtime would share one static buffer between
  // workers that open files at the same time.
  localtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &tm);
  std::string z = zone;
  // strftime writes the offset as sign and four digits, without the colon that RFC 3339 wants. UTC
  // is written in its short form instead.
  if (z == "+0000") {
    z = "Z";
  } else if (z.size() == 5) {
    // Index 3 is just past the sign and the two hour digits, so "+0530" becomes "+05:30".
    z.insert(3, ":");
  }
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() % 1000000000;
  // A remainder takes the sign of the dividend, so a count below zero is lifted into 0 to
  // 999999999 and no minus sign can reach the nine-digit field.
  if (nanos < 0) nanos += 1000000000;
  // The zero padding keeps the fraction's place value: 5000000 nanoseconds must read ".005000000",
  // not ".5000000".
  return fmt::format("{}.{:09d}{}", base, nanos, z);
}

// The multipart writer with temporary credentials.
class DirectWriter : public GenericPutter {
 public:
  explicit DirectWriter(std::unique_ptr<s3io::Putter> w) : w_(std::move(w)) {}
  Error Close() override { return w_->Close(); }
  std::string SumOfParts() const override { return w_->SumOfParts(); }
  Result<size_t> Write(const char* buf, size_t len) override { return w_->Write(std::string_view(buf, len)); }
  void Abort() override { w_->Abort(); }
  // PutFile::Close takes this value, when there is one, for encryption methods whose ETag is not
  // an MD5.
  std::optional<std::string> RemoteETag() const override { return w_->RemoteETag(); }

 private:
  std::unique_ptr<s3io::Putter> w_;
};

// The pre-signed part uploader's writer.
class PresignedWriter : public GenericPutter {
 public:
  // RemoteETag is left to the base class. Its answer does not matter here, because Open gives
  // pre-signed files an empty encryption method, which counts as MD5 and makes PutFile::Close use
  // SumOfParts.
  explicit PresignedWriter(std::unique_ptr<presignedurl::UploadFileWriter> w) : w_(std::move(w)) {}
  Error Close() override { return w_->Close(); }
  std::string SumOfParts() const override { return w_->SumOfParts(); }
  Result<size_t> Write(const char* buf, size_t len) override { return w_->Write(std::string_view(buf, len)); }
  void Abort() override { w_->Abort(); }

 private:
  std::unique_ptr<presignedurl::UploadFileWriter> w_;
};

// PutFile points to its container and the container creates PutFiles. PutFile::Close needs the
// complete container type, so it is defined after both classes.
class PutContainer;

// One file being uploaded; driven by one worker at a time. Once its cancel
// fired, it is never completed or registered.
class PutFile : public Putter {
 public:
  PutFile(PutContainer* owner, std::string relativePath, std::string contentType, std::string method,
          std::unique_ptr<GenericPutter> w, const base::Cancel* cancel)
      : owner_(owner),
        relativePath_(std::move(relativePath)),
        contentType_(std::move(contentType)),
        created_(LocalTimestamp(std::chrono::system_clock::now())),
        encryptionMethod_(std::move(method)),
        w_(std::move(w)),
        cancel_(cancel) {}

  Error Close() override;
  // "a/b.txt" gives "b.txt"; a path without a slash is returned whole, and one that ends in a
  // slash gives an empty name.
  std::string FileName() const override {
    size_t slash = relativePath_.rfind('/');
    return slash == std::string::npos ? relativePath_ : relativePath_.substr(slash + 1);
  }
  std::string FilePath() const override { return relativePath_; }
  std::int64_t FileSize() const override { return size_; }
  // Adds the count that the writer reports rather than len, so the size registered later is what
  // was accepted. A closed, cancelled or failing write returns before size_ changes.
  Result<size_t> Write(const char* buf, size_t len) override {
    if (!w_) return base::Errorf("upload of {} is already closed", entity::Quote(relativePath_));
    if (cancelled()) return Cancelled();
    CAV_ASSIGN_OR_RETURN(size_t n, w_->Write(buf, len));
    size_ += static_cast<std::int64_t>(n);
    return n;
  }
  // Dropping the writer makes a second Abort do nothing and turns any later Write or Close into
  // the "already closed" error.
  void Abort() override {
    if (w_) w_->Abort();
    w_.reset();
  }

  // A null cancel means that this file cannot be cancelled.
  bool cancelled() const { return cancel_ != nullptr && cancel_->triggered(); }
  const base::Cancel* cancel() const { return cancel_; }
  Error Cancelled() const { return base::Errorf("upload of {} cancelled", entity::Quote(relativePath_)); }

  // The registration's file record, its members in this order.
  nlohmann::ordered_json Json() const {
    // ordered_json keeps the insertion order, where the plain json type would sort the keys. Size
    // and ETag are final only once Close has finished the writer, so this is read after that.
    return {{"RelativePath", relativePath_}, {"Size", size_}, {"DateCreated", created_},
            {"ETag", etag_},                 {"ContentType", contentType_}};
  }

 private:
  // Not owned. The container holds shared pointers to its files, so a shared pointer back would
  // form a cycle that is never freed; the container must therefore outlive every Close.
  PutContainer* owner_;
  std::string relativePath_;
  std::string contentType_;
  // Taken when the upload is opened, not from the local file.
  std::string created_;
  // Copied when the file is opened, so a later reply that changes the shared record cannot change
  // how this file's ETag is chosen.
  std::string encryptionMethod_;
  // Null once the file was closed or aborted. It survives a failed close of the writer, so that
  // Abort can still reach it.
  std::unique_ptr<GenericPutter> w_;
  const base::Cancel* cancel_;
  std::int64_t size_ = 0;
  std::string etag_;
};

// The platform's file-upload-info resource as the pre-signed uploader's broker.
class CvmrBroker : public credsbroker::Broker {
 public:
  CvmrBroker(ConnectorPtr connector, std::string path) : connector_(std::move(connector)), path_(std::move(path)) {}

  Result<credsbroker::FileInfo> GetFilePresignedUrl(const std::any& request, std::int32_t partCount) override {
    // The pointer form of any_cast gives null for another type instead of throwing. The match is
    // exact: the any must hold a CvmrRequest itself, as Open builds it.
    const auto* r = std::any_cast<CvmrRequest>(&request);
    if (r == nullptr) return Error::New("please provide a proper cvmr request");
    CAV_ASSIGN_OR_RETURN(connector::Url url, entity::HrefURL(connector_, path_, "/file-upload-info"));
    url.SetQuery({{"filepath", {r->filepath}}, {"uploadpartcount", {std::to_string(partCount)}}});
    base::http::Request req;
    req.method = "GET";
    req.url = url.String();
    req.cancel = r->cancel;
    CAV_ASSIGN_OR_RETURN(connector::Payload payload, connector_->Do(std::move(req)));
    if (!payload || !payload->is_object()) return Error::New("no pre-signed URLs in the reply of file-upload-info");
    credsbroker::FileInfo info;
    // Id holds a resource path, not a bare identifier: CompleteFileUpload appends
    // "/file-upload-info" to the fileId it is given, just as the URL above does with path_.
    info.Id = path_;
    info.Path = r->filepath;
    info.ContentType = r->contentType;
    try {
      const nlohmann::json& p = *payload;
      // A member that is absent or not a string reads as empty. The contains test has to come
      // first, since operator[] on a const object must not be used with a missing key.
      auto text = [&](const char* key) { return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : ""; };
      info.Presigned.SinglePartUrl = text("SinglePartUrl");
      info.Presigned.MultipartId = text("MultipartUploadId");
      info.Presigned.MultipartTemplate = text("MultipartTemplate");
      info.Presigned.ServerSideEncryptionAlgorithm = text("ServerSideEncryptionMethod");
      info.Presigned.ServerSideEncryptionKey = text("ServerSideEncryptionAwsKmsKeyId");
      if (p.contains("MultipartSignatures") && p["MultipartSignatures"].is_array()) {
        for (const auto& s : p["MultipartSignatures"]) {
          credsbroker::PartInfo part;
          // value() covers a missing member with its default, but throws when the member has
          // another type or the entry is no object; the handler below turns that into an Error.
          part.Part = s.value("Part", 0);
          part.Date = s.value("Date", "");
          part.DateTime = s.value("DateTime", "");
          part.Signature = s.value("Signature", "");
          info.Presigned.MultipartInfo.push_back(std::move(part));
        }
      }
    } catch (const nlohmann::json::exception& e) {
      return base::Errorf("cannot read the reply of file-upload-info: {}", e.what());
    }
    return info;
  }

  Result<std::string> CompleteFileUpload(const std::string& fileId, const credsbroker::CompleteUploadInfo& info,
                                         const base::Cancel* cancel) override {
    // Members in this order, on the wire too.
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // each part is written as {"Part": 1, "Etag": "..."}.
    for (const auto& p : info.Parts) parts.push_back({{"Part", p.PartNumber}, {"Etag", p.ETag}});
    nlohmann::ordered_json body = {{"UploadId", info.MultiPartUploadId}, {"FilePath", info.Path},
                                   {"PartEtags", parts},                 {"Size", info.TotalSize},
                                   {"ContentType", info.ContentType}};
    CAV_ASSIGN_OR_RETURN(connector::Url url, entity::HrefURL(connector_, fileId, "/file-upload-info"));
    base::http::Request req;
    req.method = "POST";
    req.url = url.String();
    CAV_ASSIGN_OR_RETURN(req.body, connector::BodyJson(body));
    req.body += "\n";
    req.headers.Set("Content-Type", "application/json");
    req.cancel = cancel;
    CAV_ASSIGN_OR_RETURN(connector::Payload payload, connector_->Do(std::move(req)));
    // The request has succeeded by now, so a reply without a textual ETag is no failure; it yields
    // an empty string.
    if (!payload || !payload->is_object()) return std::string();
    auto etag = payload->find("ETag");
    return etag != payload->end() && etag->is_string() ? etag->get<std::string>() : std::string();
  }

 private:
  ConnectorPtr connector_;
  std::string path_;
};

// Whether broker_ is null decides the mode for the container's whole life. A path that was opened
// once stays in files_ after its file is closed or aborted, so it cannot be uploaded again through
// the same container.
class PutContainer : public PutterContainer {
 public:
  PutContainer(ConnectorPtr connector, std::string href, std::shared_ptr<CvmrBroker> broker)
      : connector_(std::move(connector)), href_(std::move(href)), broker_(std::move(broker)) {}

  // A size of 0 stands for "not known" and goes on to the choice of part size. The three-argument
  // overload is the base class's; the using-declaration below keeps it visible beside the
  // override.
  Result<PutterPtr> File(const std::string& localPath, const std::string& relativePath) override {
    return FileWithKnownSize(localPath, relativePath, 0);
  }

  using PutterContainer::FileWithKnownSize;
  Result<PutterPtr> FileWithKnownSize(const std::string& localPath, const std::string& relativePath,
                                      std::int64_t size, const PutOptions& options) override {
    // A second file under one target path would share a writer that may be
    // closed already; it is refused instead. The path is claimed under the
    // lock and the upload started outside it, so that the workers' round
    // trips to the store and the platform overlap; a failed start gives the
    // path up again.
    {
      base::MutexLock lock(mu_);
      // emplace tests and claims in one step, so of two workers that bring the same path just one
      // goes on to Open.
      if (!files_.emplace(relativePath, nullptr).second) {
        return base::Errorf("another file with the target path {} was given to this target before",
                            entity::Quote(relativePath));
      }
    }
    auto opened = Open(localPath, relativePath, size, options);
    base::MutexLock lock(mu_);
    if (!opened.ok()) {
      files_.erase(relativePath);
      return opened.error();
    }
    files_[relativePath] = *opened;
    return PutterPtr(*opened);
  }

  bool UsePresignedUrl() const override { return broker_ != nullptr; }

  // POSTs {"Files": [file]} to the registration path.
  Error Register(const PutFile& file) {
    CAV_ASSIGN_OR_RETURN(connector::Url url, entity::HrefURL(connector_, href_));
    base::http::Request req;
    req.method = "POST";
    req.url = url.String();
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["Files"] = nlohmann::ordered_json::array({file.Json()});
    auto text = connector::BodyJson(body);
    if (!text.ok()) return text.error().Wrap(fmt::format("registering {}", entity::Quote(file.FilePath())));
    req.body = *text + "\n";
    req.headers.Set("Content-Type", "application/json");
    // The file's own cancel also covers the registration, so an interrupt can end a request that
    // is already under way.
    req.cancel = file.cancel();
    auto reply = connector_->Do(std::move(req));
    if (!reply.ok()) return reply.error().Wrap(fmt::format("registering {}", entity::Quote(file.FilePath())));
    return Error();
  }

 private:
  // Starts the upload of one file: the multipart upload in direct mode, the
  // pre-signed URLs in pre-signed mode.
  Result<std::shared_ptr<PutFile>> Open(const std::string& localPath, const std::string& relativePath,
                                        std::int64_t size, const PutOptions& options) {
    // An unknown type is no error; the file is then registered with an empty content type.
    std::string contentType = presignedurl::KnownMimeType(relativePath).value_or("");
    ObjectStore os;
    connector::Url url;
    bool noEncryption = false;
    {
      SharedObjectStore& shared = Shared();
      base::MutexLock lock(shared.mu);
      // A snapshot, so the lock is free again before any request starts. The file keeps these
      // credentials even if another container's reply replaces the shared ones meanwhile.
      os = shared.record;
      url = shared.url;
      noEncryption = shared.disableEncryption;
    }
    std::shared_ptr<PutFile> put;
    if (!broker_) {
      // All three parts are required, and a gap is reported here with the file's name before any
      // store request is made.
      if (os.AuthKey.empty() || os.AuthSecret.empty() || os.AuthToken.empty()) {
        return base::Errorf("cannot upload {}: the direct-upload record holds no temporary credentials",
                            entity::Quote(relativePath));
      }
      auto s3 = s3io::New(url.Authority(), s3io::Keys{os.AuthKey, os.AuthSecret, os.AuthToken});
      s3io::Bucket bucket = s3->Bucket(os.BucketName);
      // The empty address that StoreAddress gives for a missing or scheme-less text has no scheme,
      // so https is assumed.
      std::string scheme = url.scheme.empty() ? "https" : url.scheme;
      s3io::UpdateDefault([&](s3io::Config& c) {
        c.scheme = scheme;
        c.pathStyle = false;
        // An existing signer is kept, so this sets one only when the default configuration has
        // none.
        if (!c.signer) c.signer = std::make_shared<s3io::V4>();
        c.partSize = s3io::GetPartSize(size, c.partSize);
      });
      base::http::Headers header;
      if (!noEncryption) {
        // Letter case does not matter. Any other method, the empty one included, asks for AES256.
        if (base::Lower(os.EncryptionMethod) == "aws:kms") {
          header.Set("X-Amz-Server-Side-Encryption", "aws:kms");
          header.Set("X-Amz-Server-Side-Encryption-Aws-Kms-Key-Id", os.EncryptionKeyId);
        } else {
          header.Set("X-Amz-Server-Side-Encryption", "AES256");
        }
      }
      // With the prefix "p" and the file "a/b.txt" the key is "/p/a/b.txt".
      std::string key = "/" + os.Prefix + "/" + relativePath;
      // The engine's default configuration with this file's cancel.
      s3io::Config config = bucket.conf();
      config.cancel = options.cancel;
      config.closing = options.closing;
      config.failing = options.failed;
      config.notAborted = options.notAborted;
      // The writer is picked by the same test that PutFile::Close uses for the ETag, so both treat
      // the store's ETag as an MD5 or neither does. Changing one without the other would break
      // that agreement.
      auto w = EtagIsMD5Method(os.EncryptionMethod) ? bucket.PutWriter(key, &header, &config)
                                                    : bucket.PutWriterKMS(key, &header, &config);
      if (!w.ok()) return w.error();
      (*w)->SetProgress(options.acknowledged);
      put = std::make_shared<PutFile>(this, relativePath, contentType, os.EncryptionMethod,
                                      std::make_unique<DirectWriter>(std::move(w).value()), options.cancel);
    } else {
      presignedurl::Config settings = presignedurl::DefaultConfig().WithSendEtagForSinglePart(true);
      settings.logLevel.clear();
      settings.cancel = options.cancel;
      settings.acknowledged = options.acknowledged;
      uploader::FileWriterFactory up = uploader::NewFileWriterFactory(broker_, settings);
      // This is the exact type that CvmrBroker::GetFilePresignedUrl casts back to; another type in
      // the any would be refused there.
      CvmrRequest request{href_, relativePath, contentType, options.cancel};
      auto w = up.CreateUploadFileWriter(localPath, std::any(request));
      if (!w.ok()) return w.error();
      put = std::make_shared<PutFile>(this, relativePath, contentType, "",
                                      std::make_unique<PresignedWriter>(std::move(w).value()), options.cancel);
    }
    return put;
  }

  ConnectorPtr connector_;
  // Where finished files are registered: "{path}/direct-upload-info" in
  // direct mode, the entity's path in pre-signed mode.
  std::string href_;
  std::shared_ptr<CvmrBroker> broker_;
  base::Mutex mu_;
  // Every target path handed out; null while its upload is being started.
  std::map<std::string, std::shared_ptr<PutFile>> files_ CAV_GUARDED_BY(mu_);
};

// The order matters: the object is finished in the store, its ETag is fixed, the writer is
// dropped, and only then is the file registered. A cancel seen at the start aborts the writer.
// When the registration fails the writer is already gone, so a second Close reports "already
// closed" and does not register again.
Error PutFile::Close() {
  if (!w_) return base::Errorf("upload of {} is already closed", entity::Quote(relativePath_));
  if (cancelled()) {
    Abort();
    return Cancelled();
  }
  CAV_RETURN_IF_ERROR(w_->Close());
  std::optional<std::string> remote = w_->RemoteETag();
  // For "aws:kms" the store's own ETag is registered, or SumOfParts when the writer has none; for
  // "AES256" or an empty method it is SumOfParts.
  etag_ = remote && !EtagIsMD5Method(encryptionMethod_) ? *remote : w_->SumOfParts();
  w_.reset();
  // The object is complete in the store; an interrupt that came meanwhile
  // still keeps it off the platform.
  if (cancelled()) return Cancelled();
  return owner_->Register(*this);
}

}  // namespace

// An empty url keeps the address set before. A refused one returns before anything is assigned, so
// the encryption switch also stays as it was. A later direct-upload reply that carries an
// ObjectStoreUrl replaces the address given here.
Error ConfigureObjectStore(const std::string& url, bool noEncryption) {
  SharedObjectStore& shared = Shared();
  base::MutexLock lock(shared.mu);
  if (!url.empty()) {
    CAV_ASSIGN_OR_RETURN(connector::Url parsed, StoreAddress("upload domain", url));
    shared.record.ObjectStoreUrl = url;
    shared.url = std::move(parsed);
  }
  shared.disableEncryption = noEncryption;
  return Error();
}

// Trims by moving two indexes inwards: for " AES256 " b ends at 1 and e at 7, leaving "AES256". An
// all-blank text leaves b equal to e and so counts as empty.
bool EtagIsMD5Method(std::string_view method) {
  size_t b = 0, e = method.size();
  while (b < e && std::isspace(static_cast<unsigned char>(method[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(method[e - 1]))) --e;
  std::string m = base::Lower(method.substr(b, e - b));
  return m.empty() || m == "aes256";
}

std::string BrokerPath(std::string_view uploadPath) {
  std::string p(uploadPath);
  // "/v1pre3/samples/7" becomes "/v2/samples/7"; 6 is the length of the replaced text. A path
  // without it comes back unchanged.
  size_t at = p.find("v1pre3");
  if (at != std::string::npos) p.replace(at, 6, "v2");
  return p;
}

Result<PutterContainerPtr> NewPutterContainer(const ConnectorPtr& connector, const std::string& uploadPath,
                                              const std::string& brokerPath) {
  std::string href = uploadPath + "/direct-upload-info";
  auto url = entity::HrefURL(connector, uploadPath, "/direct-upload-info");
  if (!url.ok()) return url.error();
  base::http::Request req;
  req.method = "GET";
  req.url = url->String();
  auto reply = connector->Do(std::move(req));
  // A failure here is normally an answer, not an error: it means that the entity is uploaded to in
  // pre-signed mode.
  if (!reply.ok()) {
    // A request given up says nothing about the entity's upload mode.
    if (const auto* t = reply.error().As<base::http::TransportError>(); t != nullptr && t->cancelled) {
      return reply.error();
    }
    auto broker = std::make_shared<CvmrBroker>(connector, brokerPath.empty() ? BrokerPath(uploadPath) : brokerPath);
    // Files are registered at uploadPath itself, even when the broker works at a different path.
    return PutterContainerPtr(std::make_shared<PutContainer>(connector, uploadPath, std::move(broker)));
  }
  SharedObjectStore& shared = Shared();
  {
    // Held from the copy to the assignment. If two replies were merged from the same old record,
    // the later assignment would drop the members that the earlier one brought.
    base::MutexLock lock(shared.mu);
    // Decode into a copy so that a reply that fails leaves the shared record as it was.
    ObjectStore updated = shared.record;
    CAV_RETURN_IF_ERROR(entity::DecodePayload(schema::MutRef(updated), *reply));
    CAV_ASSIGN_OR_RETURN(connector::Url parsed,
                         StoreAddress("direct-upload record's ObjectStoreUrl", updated.ObjectStoreUrl));
    // The last check before the shared record changes; a refusal here or above leaves both record
    // and url untouched.
    CAV_RETURN_IF_ERROR(CheckBucketName(updated.BucketName));
    shared.record = std::move(updated);
    shared.url = std::move(parsed);
    if (!EtagIsMD5Method(shared.record.EncryptionMethod)) {
      s3io::Debugf("upload: object store uses non-MD5 ETag encryption ({}); client-side ETag==MD5 validation "
                   "disabled, per-part Content-MD5/SHA-256 integrity checks retained",
                   shared.record.EncryptionMethod);
    }
  }
  // The null broker is what marks the container as direct, and href is then the path where its
  // files are registered.
  return PutterContainerPtr(std::make_shared<PutContainer>(connector, std::move(href), nullptr));
}

}  // namespace cav::cartavokit::io
