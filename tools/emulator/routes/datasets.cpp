// The datasets the platform makes of uploads (datasets.h): their files, read
// through the dataset as the older entity's files, and their upload status,
// which follows the upload's app session.
#include "datasets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "../emulator.h"

namespace cav::emulator {

using nlohmann::json;

namespace {

// The older generation's kind of each kind whose entities become datasets,
// as a dataset's "V1pre3Id" names it.
const std::map<std::string, std::string>& OlderKinds() {
  static const std::map<std::string, std::string> kKinds = {{"samples", "sample"}, {"appresults", "ar"}};
  return kKinds;
}

// The older entity's path that a dataset's "V1pre3Id" names ("sample.1001"
// gives "/v1pre3/samples/1001"); "" for a dataset made of none.
std::string OlderEntityOf(const json& dataset) {
  const json* v1 = FieldAt(dataset, "V1pre3Id");
  if (v1 == nullptr || !v1->is_string()) return "";
  const std::string text = v1->get<std::string>();
  const auto dot = text.find('.');
  if (dot == std::string::npos) return "";
  for (const auto& [kind, older] : OlderKinds()) {
    if (text.compare(0, dot, older) == 0) return "/v1pre3/" + kind + "/" + EscapeSegment(text.substr(dot + 1));
  }
  return "";
}

// The hidden document that names the dataset made for an upload's app session.
std::string SessionDatasetDoc(const std::string& sessionId) {
  return "/_datasets/by-session/" + EscapeSegment(sessionId);
}

}  // namespace

void EnsureFiles(Store& store, const std::string& path) {
  if (store.HasCollection(path)) return;
  CollectionSpec spec;
  spec.path = path;
  spec.itemPattern = "/v1pre3/files/{Id}";
  store.AddCollection(spec);
}

std::string DatasetIdOf(const std::string& kind, const std::string& id) {
  constexpr uint64_t kMask = (uint64_t{1} << 40) - 1;
  const bool numeric = !id.empty() && id.size() <= 11 &&
                       std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
  uint64_t x = 0;
  if (numeric && std::stoull(id) < (uint64_t{1} << 39)) {
    // One number per entity (the kind in the lowest bit), then a bijection
    // of 40 bits: distinct entities get distinct ids that look like the
    // platform's.
    x = (std::stoull(id) << 1) | (kind == "appresults" ? 1 : 0);
    x = (x * 0x9E3779B97F4A7C15ull) & kMask;
    x ^= x >> 19;
    x = (x * 0xC2B2AE3D27D4EB4Full) & kMask;
    x ^= x >> 23;
  } else {
    // An Id the emulator did not number (one a request gave): a hash of
    // the kind and the Id.
    x = 0xcbf29ce484222325ull;
    for (unsigned char c : kind + "/" + id) x = (x ^ c) * 0x100000001b3ull;
    x &= kMask;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "%010llx", static_cast<unsigned long long>(x));
  return std::string("ds.") + hex;
}

void EnsureProjectDatasets(Store& store, const std::string& projectId) {
  const std::string path = "/v2/projects/" + EscapeSegment(projectId) + "/datasets";
  if (store.HasCollection(path)) return;
  CollectionSpec spec;
  spec.path = path;
  spec.filterFields = {{"DatasetTypes", "DataSetType.Id"}, {"QcStatus", "QcStatus"}};
  store.AddCollection(spec);
}

json AddDataset(Store& store, const json& project, json dataset) {
  const std::string projectId = project.value("Id", "");
  dataset["Project"] = project;
  dataset["Id"] = store.AddRecord("/v2/datasets", dataset);
  EnsureProjectDatasets(store, projectId);
  store.AddRef("/v2/projects/" + EscapeSegment(projectId) + "/datasets",
               "/v2/datasets/" + EscapeSegment(dataset["Id"].get<std::string>()));
  return dataset;
}

void AddDatasetOf(Store& store, const json& project, const std::string& kind, const json& entity,
                  const json& session) {
  const std::string id = entity.value("Id", "");
  const bool fastq = kind == "samples";
  json type = fastq ? json{{"Id", "norvane.fastq.v1.8"}, {"Name", "FASTQ"}, {"ConformsToIds", {"common.files"}}}
                    : json{{"Id", "common.files"}, {"Name", "Files"}, {"ConformsToIds", json::array()}};
  json d = {{"Id", DatasetIdOf(kind, id)},
            {"Name", entity.value("Name", "")},
            {"DateCreated", kNow},
            {"DateModified", kNow},
            {"AppSession", session},
            {"UserOwnedBy", entity.value("UserOwnedBy", json::object())},
            {"DataSetType", std::move(type)},
            {"Attributes", json::object()},
            {"QcStatus", "Undefined"},
            {"QcStatusSummary", ""},
            {"UploadStatus", "Uploading"},
            {"UploadStatusSummary", ""},
            {"ValidationStatus", "Unknown"},
            {"TotalSize", 0},
            {"IsFileDataDeleted", false},
            {"IsArchived", false},
            {"V1pre3Id", OlderKinds().at(kind) + "." + id}};
  json made = AddDataset(store, project, std::move(d));
  if (session.contains("Id") && session["Id"].is_string()) {
    store.PutDocument(SessionDatasetDoc(session["Id"].get<std::string>()),
                      {{"Dataset", "/v2/datasets/" + EscapeSegment(made["Id"].get<std::string>())}});
  }
}

void CountDatasetFiles(Store& store, const std::string& target, int64_t bytes) {
  for (const auto& [kind, _] : OlderKinds()) {
    const std::string root = "/v1pre3/" + kind + "/";
    if (target.rfind(root, 0) != 0) continue;
    const std::string path = "/v2/datasets/" + EscapeSegment(DatasetIdOf(kind, target.substr(root.size())));
    for (const std::string& sized : {target, path}) {
      auto record = store.Get(sized);
      if (!record || !record->is_object()) continue;
      if (sized == path && OlderEntityOf(*record) != target) continue;
      const json* size = FieldAt(*record, "TotalSize");
      store.Merge(sized, {{"TotalSize", (size != nullptr && size->is_number() ? size->get<int64_t>() : 0) + bytes}});
    }
    return;
  }
}

CAV_EMULATOR_ROUTES(datasets) {
  // A dataset's files: those of the older entity it was made of, else a
  // collection of its own (empty until files are registered with it).
  router.Add("GET", "/v2/datasets/{id}/files", [](Call& call) -> std::optional<Reply> {
    if (call.store->HasCollection(call.path)) return std::nullopt;
    auto dataset = call.store->Get("/v2/datasets/" + EscapeSegment(call.vars["id"]));
    if (!dataset) return std::nullopt;
    const std::string older = OlderEntityOf(*dataset);
    if (older.empty() || !call.store->Get(older)) {
      EnsureFiles(*call.store, call.path);
      return std::nullopt;
    }
    EnsureFiles(*call.store, older + "/files");
    auto page = call.store->Page(older + "/files", call.params, false);
    if (!page.error.empty()) return Fail(call, 400, "BadRequest", page.error);
    return Ok(call, page.payload);
  });

  // An upload's app session closed (or renamed): the dataset made for it
  // shows the session as it now is, and its upload status follows the
  // session's end. The session itself is changed by the generic handler.
  router.Add("POST", "/v2/appsessions/{id}", [](Call& call) -> std::optional<Reply> {
    auto doc = call.store->Get(SessionDatasetDoc(call.vars["id"]));
    auto session = call.store->Get("/v2/appsessions/" + EscapeSegment(call.vars["id"]));
    auto body = call.Json();
    if (!doc || !session || !body || !body->is_object()) return std::nullopt;
    for (auto m = body->begin(); m != body->end(); ++m) (*session)[m.key()] = m.value();
    json patch = {{"AppSession", *session}};
    const std::string status = body->value("ExecutionStatus", "");
    if (status == "Complete" || status == "Aborted") {
      patch["UploadStatus"] = status;
      patch["UploadStatusSummary"] = body->value("StatusSummary", "");
    }
    call.store->Merge(doc->value("Dataset", ""), patch);
    return std::nullopt;
  });
}

}  // namespace cav::emulator
