// Upload resources: run creation (with the platform's instrument-type
// check) and run updates, and direct-mode upload records for entities made
// during a test.
//
// Direct mode is switched on by the document "/_upload/direct": an
// object-store record ("AuthKey", "AuthSecret", "BucketName",
// "ObjectStoreUrl", ...) handed to every entity that has no direct-upload
// record of its own, with "Prefix" set to "uploads/{kind}/{id}". Without it,
// such entities answer 404 and clients upload through pre-signed URLs.
#include <httplib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../router.h"

namespace cav::emulator {
namespace {

using nlohmann::json;

// The instrument models the platform accepts for new runs.
const std::vector<std::string>& Instruments() {
  static const std::vector<std::string> kTypes = {
      "NV-Mini",     "NV-Mini Dx",  "NV-Midi",     "NV-Midi Dx",   "NV-Maxi",   "NV-Maxi X",  "NV-Strata 1",
      "NV-Strata 2", "NV-Strata 2 Plus", "NV-Strata 4", "NV-Lumen", "NV-Lumen Dx", "NV-Lumen Pro", "NV-Core 100",
      "NV-Core 200", "NV-Core 400", "NV-Arc",      "NV-Arc S",     "NV-Arc XL", "NV-Quill",
      // the instrument of the laboratory fixture's runs
      "Lumora6000"};
  return kTypes;
}

// The creation time of the runs this route makes.
constexpr const char* kRunNow = "2026-12-01T10:00:00.0000000Z";

}  // namespace

CAV_EMULATOR_ROUTES(upload) {
  router.Add("POST", "/v2/runs", [](Call& call) -> std::optional<Reply> {
    auto body = call.Json();
    if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The body must be a JSON object");
    std::string type = body->value("InstrumentType", "");
    const auto& known = Instruments();
    if (std::find(known.begin(), known.end(), type) == known.end()) {
      return Fail(call, 400, "CARTAVO.INSTRUMENTS.INVALID_INSTRUMENT_TYPE", "Instrument type is not valid: " + type);
    }
    for (const char* root : {"/v2/runs", "/v1pre3/runs"}) {
      if (call.store->HasCollection(root)) continue;
      CollectionSpec spec;
      spec.path = root;
      spec.itemPattern = std::string(root) + "/{Id}";
      call.store->AddCollection(spec);
    }
    json run = {{"Name", body->value("Name", "")},
                {"ExperimentName", body->value("ExperimentName", "")},
                {"SampleSheetName", body->value("SampleSheetName", "")},
                {"Status", "Initializing"},
                {"UploadStatus", ""},
                {"DateCreated", kRunNow},
                {"DateModified", kRunNow},
                {"TotalSize", 0},
                {"Instrument", {{"Name", type}, {"InstrumentType", type}}}};
    std::string v1 = call.store->AddRecord("/v1pre3/runs", run);
    run["V1Pre3Id"] = v1;
    run["Id"] = "r" + v1;
    call.store->Merge("/v1pre3/runs/" + EscapeSegment(v1), {{"Id", v1}, {"V1Pre3Id", v1}});
    call.store->AddRecord("/v2/runs", run);
    return Ok(call, run, 201);
  });

  // An update: the given fields merged; the upload status moves the run's
  // status. The reply is the older generation's record.
  router.Add("POST", "/v2/runs/{id}", [](Call& call) -> std::optional<Reply> {
    std::string path = "/v2/runs/" + EscapeSegment(call.vars["id"]);
    auto run = call.store->Get(path);
    if (!run) return Fail(call, 404, "NotFound", "Run not found: " + call.vars["id"]);
    auto body = call.Json();
    if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The body must be a JSON object");
    json patch = *body;
    std::string upload = body->value("UploadStatus", "");
    if (upload == "Uploading") patch["Status"] = "Uploading";
    if (upload == "Completed") patch["Status"] = "Complete";
    if (upload == "Failed") patch["Status"] = "Failed";
    call.store->Merge(path, patch);
    std::string v1 = run->value("V1Pre3Id", "");
    if (!v1.empty()) call.store->Merge("/v1pre3/runs/" + EscapeSegment(v1), patch);
    auto updated = call.store->Get(path);
    json legacy = *updated;
    legacy["Id"] = v1;
    return Ok(call, legacy);
  });

  for (const char* version : {"v1pre3", "v2"}) {
    std::string v = version;
    router.Add("GET", "/" + v + "/{kind}/{id}/direct-upload-info", [v](Call& call) -> std::optional<Reply> {
      std::string target = "/" + v + "/" + call.vars["kind"] + "/" + EscapeSegment(call.vars["id"]);
      if (call.store->Get(target + "/direct-upload-info")) return std::nullopt;
      auto direct = call.store->Get("/_upload/direct");
      if (!direct || !call.store->Get(target)) return std::nullopt;
      json record = *direct;
      record["Prefix"] = "uploads/" + call.vars["kind"] + "/" + call.vars["id"];
      call.store->PutDocument(target + "/direct-upload-info", record);
      return Ok(call, record);
    });
  }
}

}  // namespace cav::emulator
