// Transfer resources: file content links that redirect to pre-signed object
// URLs, the pre-signed upload resources ("file-upload-info"), and the
// registration of uploaded files in direct and pre-signed mode.
//
// The object store these point at is described by the document
// "/_transfer/objectstore": {"Endpoint": "http://127.0.0.1:PORT", "Bucket",
// "AccessKey", "SecretKey", "Region", "Token", "KeyPrefix"}. File records
// name their object with "StoreKey" (signed into a redirect) or "ContentUrl"
// (redirected to as it is, for stores that need no signature), or carry
// small contents themselves in "Content", served at the content link. Without
// that document, contents are served from the store that direct uploads are
// handed ("/_upload/direct").
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string>

#include "../router.h"
#include "base/percent.h"
#include "datasets.h"

namespace cav::emulator {
namespace {

using nlohmann::json;

struct ObjectStoreSpec {
  std::string endpoint;  // scheme://host:port
  std::string bucket;
  std::string accessKey;
  std::string secretKey;
  std::string region;
  std::string token;
  std::string keyPrefix;
};

// The member names that a document gives a store's fields; a null name: the
// document has no such member.
struct StoreMembers {
  const char* endpoint;
  const char* bucket;
  const char* accessKey;
  const char* secretKey;
  const char* region;
  const char* token;
};

// The store that the document at path describes; none without an endpoint
// and a bucket.
std::optional<ObjectStoreSpec> StoreIn(const Store& store, const std::string& path, const StoreMembers& names) {
  auto doc = store.Get(path);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto member = [&doc](const char* name) { return name == nullptr ? std::string() : doc->value(name, ""); };
  ObjectStoreSpec s;
  s.endpoint = member(names.endpoint);
  s.bucket = member(names.bucket);
  s.accessKey = member(names.accessKey);
  s.secretKey = member(names.secretKey);
  s.region = member(names.region);
  s.token = member(names.token);
  s.keyPrefix = doc->value("KeyPrefix", "platform");
  if (s.endpoint.empty() || s.bucket.empty()) return std::nullopt;
  return s;
}

std::optional<ObjectStoreSpec> Spec(const Store& store) {
  return StoreIn(store, "/_transfer/objectstore", {"Endpoint", "Bucket", "AccessKey", "SecretKey", "Region", "Token"});
}

// The store that file contents are served from: the one of
// "/_transfer/objectstore", else the one that direct uploads are handed
// ("/_upload/direct", upload.cpp), where what they wrote lies.
std::optional<ObjectStoreSpec> ContentStore(const Store& store) {
  if (auto s = Spec(store)) return s;
  return StoreIn(store, "/_upload/direct",
                 {"ObjectStoreUrl", "BucketName", "AuthKey", "AuthSecret", nullptr, "AuthToken"});
}

std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += d[p[i] >> 4];
    out += d[p[i] & 15];
  }
  return out;
}

std::string Sha256Hex(const std::string& s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr);
  return Hex(md, len);
}

std::string Hmac(const std::string& key, const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

// RFC 3986 escaping; "/" kept when path is set.
std::string Escape(const std::string& s, bool path) {
  return cav::base::PercentEncodeBlank20(s, path ? cav::base::PercentKeep::kSlash : cav::base::PercentKeep::kUnreserved);
}

std::string HostOf(const std::string& endpoint) {
  size_t s = endpoint.find("://");
  std::string rest = s == std::string::npos ? endpoint : endpoint.substr(s + 3);
  return rest.substr(0, rest.find('/'));
}

// The parts of a query-signed URL that differ per signing.
struct Signed {
  std::string date;      // YYYYMMDD
  std::string dateTime;  // YYYYMMDDTHHMMSSZ
  std::string signature;
  std::string url;       // the whole URL
};

// Signs method + key + extra query for the store, Signature Version 4 in
// the query, over an unsigned payload, valid for an hour.
Signed Presign(const ObjectStoreSpec& s, const std::string& method, const std::string& key,
               std::map<std::string, std::string> extra) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char d[16], dt[32];
  std::strftime(d, sizeof d, "%Y%m%d", &tm);
  std::strftime(dt, sizeof dt, "%Y%m%dT%H%M%SZ", &tm);
  std::string scope = std::string(d) + "/" + s.region + "/s3/aws4_request";
  std::map<std::string, std::string> q = std::move(extra);
  q["X-Amz-Algorithm"] = "AWS4-HMAC-SHA256";
  q["X-Amz-Credential"] = s.accessKey + "/" + scope;
  q["X-Amz-Date"] = dt;
  q["X-Amz-Expires"] = "3600";
  q["X-Amz-SignedHeaders"] = "host";
  if (!s.token.empty()) q["X-Amz-Security-Token"] = s.token;
  std::string canonicalQuery;
  for (const auto& [k, v] : q) canonicalQuery += (canonicalQuery.empty() ? "" : "&") + Escape(k, false) + "=" + Escape(v, false);
  std::string path = "/" + Escape(s.bucket, false) + "/" + Escape(key, true);
  std::string canonical = method + "\n" + path + "\n" + canonicalQuery + "\nhost:" + HostOf(s.endpoint) +
                          "\n\nhost\nUNSIGNED-PAYLOAD";
  std::string toSign = "AWS4-HMAC-SHA256\n" + std::string(dt) + "\n" + scope + "\n" + Sha256Hex(canonical);
  std::string k = Hmac("AWS4" + s.secretKey, d);
  k = Hmac(k, s.region);
  k = Hmac(k, "s3");
  k = Hmac(k, "aws4_request");
  std::string sig = Hmac(k, toSign);
  Signed out;
  out.date = d;
  out.dateTime = dt;
  out.signature = Hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
  out.url = s.endpoint + path + "?" + canonicalQuery + "&X-Amz-Signature=" + out.signature;
  return out;
}

// Sends a pre-signed request to the store; status and body.
std::pair<int, std::string> SendToStore(const ObjectStoreSpec& s, const std::string& method, const std::string& key,
                                        std::map<std::string, std::string> query, const std::string& body) {
  Signed sg = Presign(s, method, key, std::move(query));
  std::string target = sg.url.substr(s.endpoint.size());
  httplib::Client client(s.endpoint);
  client.set_read_timeout(60, 0);
  httplib::Result r = method == "POST" ? client.Post(target, body, "application/xml") : client.Get(target);
  if (!r) return {502, "store unreachable"};
  return {r->status, r->body};
}

std::string XmlValue(const std::string& xml, const std::string& tag) {
  std::string value;
  const std::string quoted = RE2::QuoteMeta(tag);
  if (RE2::PartialMatch(xml, "<" + quoted + ">([^<]*)</" + quoted + ">", &value)) return value;
  return "";
}

std::string Unentity(std::string s) {
  for (auto [from, to] : {std::pair{"&quot;", "\""}, std::pair{"&amp;", "&"}}) {
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
  }
  return s;
}

// "/v2/datasets/7" for any generation's path of an upload target.
std::string Target(const std::string& version, const std::string& kind, const std::string& id) {
  return "/" + version + "/" + kind + "/" + EscapeSegment(id);
}

// The id that keys a target's objects: a run has an id of each generation
// ("r1018" and "1018"), and the pre-signed upload resources are reached by
// the newer one while files are registered by the older one, so a run's
// objects are keyed by its record's older id whichever names it.
std::string RecordId(const Store& store, const std::string& kind, const std::string& id) {
  if (kind != "runs") return id;
  for (const char* root : {"/v2/runs/", "/v1pre3/runs/"}) {
    auto run = store.Get(root + EscapeSegment(id));
    if (!run || !run->is_object()) continue;
    auto v1 = run->find("V1Pre3Id");
    if (v1 != run->end() && v1->is_string() && !v1->get<std::string>().empty()) return v1->get<std::string>();
  }
  return id;
}

std::string KeyFor(const ObjectStoreSpec& s, const Store& store, const std::string& kind, const std::string& id,
                   const std::string& path) {
  return s.keyPrefix + "/" + kind + "/" + RecordId(store, kind, id) + "/" + path;
}

// The files collection of a target, made when missing; file records are
// also items under "/v1pre3/files/{Id}" and "/v2/files/{Id}".
void AddFile(Store& store, const std::string& target, json file) {
  std::string collection = target + "/files";
  EnsureFiles(store, collection);
  std::string path = file.value("Path", "");
  size_t slash = path.rfind('/');
  file["Name"] = slash == std::string::npos ? path : path.substr(slash + 1);
  file["Id"] = store.AddRecord(collection, file);
  std::string id = file["Id"].get<std::string>();
  file["Href"] = "v1pre3/files/" + id;
  file["HrefContent"] = "v1pre3/files/" + id + "/content";
  store.Merge("/v1pre3/files/" + EscapeSegment(id), file);
  store.PutDocument("/v2/files/" + EscapeSegment(id), file);
}

std::optional<Reply> Content(Call& call) {
  std::string id = EscapeSegment(call.vars["id"]);
  auto file = call.store->Get("/v1pre3/files/" + id);
  if (!file) file = call.store->Get("/v2/files/" + id);
  if (!file) return Fail(call, 404, "NotFound", "File not found: " + call.vars["id"]);
  if (auto inline_ = file->find("Content"); inline_ != file->end() && inline_->is_string()) {
    Reply r;
    r.body = inline_->get<std::string>();
    r.contentType = "application/octet-stream";
    return r;
  }
  std::string location = file->value("ContentUrl", "");
  if (location.empty()) {
    auto spec = ContentStore(*call.store);
    std::string key = file->value("StoreKey", "");
    if (!spec || key.empty()) return Fail(call, 404, "NotFound", "File has no content: " + call.vars["id"]);
    location = Presign(*spec, "GET", key, {}).url;
  }
  Reply r;
  r.status = 302;
  r.headers["Location"] = location;
  r.contentType = "text/plain";
  return r;
}

std::optional<Reply> UploadInfo(Call& call) {
  auto spec = Spec(*call.store);
  if (!spec) return Fail(call, 404, "NotFound", "No pre-signed uploads for this target");
  std::string filepath = call.Param("filepath");
  int count = std::atoi(call.Param("uploadpartcount").c_str());
  if (filepath.empty() || count < 1) return Fail(call, 400, "BadRequest", "filepath and uploadpartcount are required");
  std::string key = KeyFor(*spec, *call.store, call.vars["kind"], call.vars["id"], filepath);
  json reply = {{"SinglePartUrl", ""}, {"MultipartTemplate", ""}, {"MultipartSignatures", json::array()},
                {"MultipartUploadId", ""}, {"ServerSideEncryptionMethod", ""}, {"ServerSideEncryptionAwsKmsKeyId", ""}};
  if (count == 1) {
    reply["SinglePartUrl"] = Presign(*spec, "PUT", key, {}).url;
  } else {
    auto [status, body] = SendToStore(*spec, "POST", key, {{"uploads", ""}}, "");
    std::string uploadId = XmlValue(body, "UploadId");
    if (status != 200 || uploadId.empty()) return Fail(call, 502, "StoreError", "could not start the upload");
    reply["MultipartUploadId"] = uploadId;
    std::string tmpl;
    for (int part = 1; part <= count; ++part) {
      Signed sg = Presign(*spec, "PUT", key, {{"partNumber", std::to_string(part)}, {"uploadId", uploadId}});
      reply["MultipartSignatures"].push_back(
          {{"Part", part}, {"Date", sg.date}, {"DateTime", sg.dateTime}, {"Signature", sg.signature}});
      if (part == 1) {
        // The template is the first part's URL with its varying values as placeholders.
        tmpl = sg.url;
        auto put = [&](const std::string& from, const std::string& to) {
          size_t at = tmpl.find(from);
          if (at != std::string::npos) tmpl.replace(at, from.size(), to);
        };
        put("partNumber=1&", "partNumber={part}&");
        put("X-Amz-Signature=" + sg.signature, "X-Amz-Signature={signature}");
        put("X-Amz-Date=" + sg.dateTime, "X-Amz-Date={datetime}");
        put("%2F" + sg.date + "%2F", "%2F{date}%2F");
      }
    }
    reply["MultipartTemplate"] = tmpl;
  }
  call.store->PutDocument("/_transfer/pending/" + EscapeSegment(key), {{"Key", key}, {"Parts", count}});
  return Ok(call, reply);
}

std::optional<Reply> CompleteUpload(Call& call) {
  auto spec = Spec(*call.store);
  if (!spec) return Fail(call, 404, "NotFound", "No pre-signed uploads for this target");
  auto body = call.Json();
  if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The request needs a JSON object");
  std::string filepath = body->value("FilePath", "");
  std::string uploadId = body->value("UploadId", "");
  std::string key = KeyFor(*spec, *call.store, call.vars["kind"], call.vars["id"], filepath);
  std::string etag;
  if (!uploadId.empty()) {
    std::string xml = "<CompleteMultipartUpload>";
    for (const auto& p : body->value("PartEtags", json::array())) {
      xml += "<Part><PartNumber>" + std::to_string(p.value("Part", 0)) + "</PartNumber><ETag>" + p.value("Etag", "") +
             "</ETag></Part>";
    }
    xml += "</CompleteMultipartUpload>";
    auto [status, reply] = SendToStore(*spec, "POST", key, {{"uploadId", uploadId}}, xml);
    if (status != 200 || reply.find("<Error>") != std::string::npos) {
      return Fail(call, 400, "UploadNotCompleted", "The store refused the completion: " + XmlValue(reply, "Code"));
    }
    etag = Unentity(XmlValue(reply, "ETag"));
  } else {
    auto parts = body->value("PartEtags", json::array());
    if (!parts.empty()) etag = parts[0].value("Etag", "");
  }
  if (etag.size() >= 2 && etag.front() == '"') etag = etag.substr(1, etag.size() - 2);
  call.store->PutDocument("/_transfer/completed/" + EscapeSegment(key), {{"Key", key}, {"ETag", etag}});
  return Ok(call, {{"Path", filepath}, {"ETag", etag}, {"Size", body->value("Size", 0)}});
}

// {"Files": [{RelativePath, Size, DateCreated, ETag, ContentType}]} becomes
// file records of the target, counted in the size of the dataset made of it;
// keyOf names each file's object.
std::optional<Reply> Register(Call& call, const std::string& target,
                              const std::function<std::string(const std::string&)>& keyOf) {
  auto body = call.Json();
  if (!body || !body->is_object() || !body->contains("Files") || !(*body)["Files"].is_array()) return std::nullopt;
  for (const auto& f : (*body)["Files"]) {
    if (f.value("RelativePath", "").empty()) return Fail(call, 400, "BadRequest", "Every file needs a RelativePath");
  }
  json created = json::array();
  int64_t bytes = 0;
  for (const auto& f : (*body)["Files"]) {
    std::string path = f.value("RelativePath", "");
    json file = {{"Path", path},
                 {"Size", f.value("Size", 0)},
                 {"ETag", f.value("ETag", "")},
                 {"ContentType", f.value("ContentType", "")},
                 {"DateCreated", f.value("DateCreated", "")},
                 {"StoreKey", keyOf(path)}};
    AddFile(*call.store, target, file);
    bytes += file.value("Size", int64_t{0});
    created.push_back(file);
  }
  CountDatasetFiles(*call.store, target, bytes);
  return Ok(call, {{"Items", created}}, 201);
}

}  // namespace

CAV_EMULATOR_ROUTES(transfer) {
  router.Add("GET", "/v1pre3/files/{id}/content", Content);
  router.Add("GET", "/v2/files/{id}/content", Content);
  for (const char* version : {"v1pre3", "v2"}) {
    std::string v = version;
    router.Add("GET", "/" + v + "/{kind}/{id}/file-upload-info", UploadInfo);
    router.Add("POST", "/" + v + "/{kind}/{id}/file-upload-info", CompleteUpload);
    // Direct mode: the object was written with the direct-upload record's credentials.
    router.Add("POST", "/" + v + "/{kind}/{id}/direct-upload-info", [v](Call& call) -> std::optional<Reply> {
      std::string target = Target(v, call.vars["kind"], call.vars["id"]);
      auto record = call.store->Get(target + "/direct-upload-info");
      std::string prefix = record ? record->value("Prefix", "") : "";
      return Register(call, target, [prefix](const std::string& path) { return prefix + "/" + path; });
    });
    // Pre-signed mode: the object was written to the key of file-upload-info.
    router.Add("POST", "/" + v + "/{kind}/{id}", [v](Call& call) -> std::optional<Reply> {
      auto spec = Spec(*call.store);
      if (!spec) return std::nullopt;
      std::string kind = call.vars["kind"], id = call.vars["id"];
      const Store& store = *call.store;
      return Register(call, Target(v, kind, id), [spec, &store, kind, id](const std::string& path) {
        return KeyFor(*spec, store, kind, id, path);
      });
    });
  }
}

}  // namespace cav::emulator
