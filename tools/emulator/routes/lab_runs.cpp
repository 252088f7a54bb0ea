// Datasets, biosamples, laboratory items, runs and trash items beyond what the
// generic store answers: archive and restore, dataset copies, the biosample
// reads that include yields or the aggregation check, unlocking, requeues,
// yield updates of preparation requests and restores from the trash.
//
// Fixture conventions (fixtures/lab_runs.json): a biosample's yields live in
// the document "{biosample}/yields" (a list) and its aggregation state in
// "{biosample}/aggregation"; requeues are added to the collection
// "{item}/labrequeues".
#include "../emulator.h"

namespace cav::emulator {

using nlohmann::json;

namespace {

// Gives a pointer into body, so it is valid only while body lives and is not changed. Null means
// the key is absent; a key holding a JSON null still gives a pointer, which the callers' type
// checks then refuse.
const json* Member(const json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

// {"DatasetIds": [...]} or {"RunIds": [...]}: each id archived or restored
// unless it is missing or already in the wanted state.
Reply ArchiveOrRestore(Call& call, bool archive) {
  auto body = call.Json();
  if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The request body must be a JSON object");
  struct Kind {
    const char* key;
    const char* noun;
    std::vector<std::string> prefixes;
  };
  // A run may have a record in both generations, so its Id is looked up under two prefixes; a
  // dataset has one.
  const Kind kinds[] = {{"DatasetIds", "Dataset", {"/v2/datasets/"}}, {"RunIds", "Run", {"/v1pre3/runs/", "/v2/runs/"}}};
  json success = json::array(), failure = json::array();
  // Tells a request that names neither list from one that gives an empty list. The empty list is
  // accepted and answered with zero counts.
  bool any = false;
  for (const Kind& k : kinds) {
    const json* ids = Member(*body, k.key);
    if (ids == nullptr) continue;
    if (!ids->is_array()) return Fail(call, 400, "BadRequest", std::string(k.key) + " must be a list");
    any = true;
    for (const json& idv : *ids) {
      // An Id given as a number is taken by its JSON text, so 1001 and "1001" name the same
      // record.
      std::string id = idv.is_string() ? idv.get<std::string>() : idv.dump();
      std::vector<std::string> found;
      bool archived = false;
      for (const auto& prefix : k.prefixes) {
        if (auto rec = call.store->Get(prefix + EscapeSegment(id))) {
          found.push_back(prefix + EscapeSegment(id));
          // One archived record is enough to count the whole item as archived. A run archived in
          // only one generation is thus refused by archive but accepted by restore.
          archived = archived || rec->value("IsArchived", false);
        }
      }
      if (found.empty()) {
        // A bad Id becomes a failure item and the loop goes on, so one request can return both
        // successes and failures.
        failure.push_back({{"Id", id}, {"ErrorCode", "NotFound"}, {"ErrorMessage", std::string(k.noun) + " " + id + " was not found"}});
      } else if (archived == archive) {
        failure.push_back({{"Id", id},
                           {"ErrorCode", archive ? "AlreadyArchived" : "NotArchived"},
                           {"ErrorMessage", std::string(k.noun) + " " + id + (archive ? " is already archived" : " is not archived")}});
      } else {
        // Every record found gets the same state, which keeps the two generations of a run in
        // step.
        for (const auto& path : found) call.store->Merge(path, {{"IsArchived", archive}});
        success.push_back({{"Id", id}, {"ResourceType", k.noun}, {"Status", 202}, {"Message", archive ? "Archiving" : "Restoring"}});
      }
    }
  }
  if (!any) return Fail(call, 400, "BadRequest", "Give DatasetIds or RunIds");
  return Ok(call, {{"SuccessItems", success},
                   {"TotalSuccessCount", success.size()},
                   {"FailureItems", failure},
                   {"TotalFailureCount", failure.size()}});
}

// Copies a dataset's record into another project. Nothing is stored until all checks have passed,
// so a refused copy leaves no trace.
std::optional<Reply> CopyDataSet(Call& call) {
  auto source = call.store->Get("/v2/datasets/" + EscapeSegment(call.vars["id"]));
  if (!source) return Fail(call, 404, "NotFound", "The requested resource was not found: " + call.path);
  auto body = call.Json();
  if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The request body must be a JSON object");
  const json* projectId = Member(*body, "ProjectId");
  if (projectId == nullptr || !projectId->is_string()) return Fail(call, 400, "BadRequest", "ProjectId is required");
  auto project = call.store->Get("/v1pre3/projects/" + EscapeSegment(projectId->get<std::string>()));
  if (!project) return Fail(call, 404, "NotFound", "Project " + projectId->get<std::string>() + " was not found");
  json copy = *source;
  // The source's Id must go before the record is added, so that the copy gets an Id of its own.
  copy.erase("Id");
  project->erase("HrefCartavoUI");
  copy["Project"] = *project;
  copy["DateCreated"] = "2026-12-15T10:00:00.0000000Z";
  const json* parent = Member(*body, "ParentAppSessionId");
  if (parent == nullptr) {
    // Without ParentAppSessionId the copy is cut loose from the session of its source.
    copy.erase("AppSession");
  } else if (!parent->is_string() || copy.value("/AppSession/Id"_json_pointer, "") != parent->get<std::string>()) {
    return Fail(call, 400, "BadRequest", "ParentAppSessionId does not name the dataset's app session");
  }
  // The Id is set on the local record as well, because that record is the reply.
  copy["Id"] = call.store->AddRecord("/v2/datasets", copy);
  return Ok(call, copy, 201);
}

// GET of a biosample with "Include": the record and what was asked for.
std::optional<Reply> BioSampleIncluding(Call& call) {
  std::string include = call.Param("Include");
  // Returning nothing leaves the request to the generic handler, which answers plain reads and,
  // through the next check, unknown biosamples.
  if (include.empty()) return std::nullopt;
  auto record = call.store->Get(call.path);
  if (!record) return std::nullopt;
  if (include == "Yields") {
    // A biosample without a yields document shows an empty list, so the field is present whenever
    // it was asked for.
    auto yields = call.store->Get(call.path + "/yields");
    (*record)["Yields"] = yields ? *yields : json::array();
  } else if (include == "FastqDatasetAggregationCheck") {
    // The aggregation fields are laid over the top level of the record and replace fields of the
    // same name. Without such a document the record is returned as it is.
    if (auto agg = call.store->Get(call.path + "/aggregation")) record->update(*agg);
  } else {
    return Fail(call, 400, "BadRequest", "Unknown Include value " + include);
  }
  return Ok(call, *record);
}

// Marks a biosample as unlocked by the user. The mark goes into the aggregation document and not
// into the biosample, so it shows up in a read with Include set to FastqDatasetAggregationCheck,
// while the reply here is the plain record.
std::optional<Reply> Unlock(Call& call) {
  std::string biosample = "/v2/biosamples/" + EscapeSegment(call.vars["id"]);
  auto record = call.store->Get(biosample);
  if (!record) return Fail(call, 404, "NotFound", "The requested resource was not found: " + biosample);
  auto body = call.Json();
  const json* locked = body && body->is_object() ? Member(*body, "Locked") : nullptr;
  // The comparison is with a JSON string, so the boolean false is refused as well as a missing
  // value.
  if (locked == nullptr || *locked != json("false")) {
    return Fail(call, 400, "BadRequest", "Locked must be the text \"false\"");
  }
  json state = {{"UserHasUnlockedBioSampleForAggregation", true}};
  // The merge keeps other aggregation fields that are already there; the document is made only
  // when there is none to merge into.
  if (!call.store->Merge(biosample + "/aggregation", state)) call.store->PutDocument(biosample + "/aggregation", state);
  return Ok(call, *record);
}

// A requeue of a library, pool or preparation request.
std::optional<Reply> Requeue(Call& call) {
  // The item's path is the request path without its last segment: "/v2/libraries/12/labrequeues"
  // gives "/v2/libraries/12". This lets one handler serve all three kinds of item.
  std::string item = call.path.substr(0, call.path.size() - std::string("/labrequeues").size());
  if (!call.store->Get(item)) return Fail(call, 404, "NotFound", "The requested resource was not found: " + item);
  std::string yield = call.Param("RequestedAdditionalYield");
  // Only digits pass, so "-5", "1.5" and an empty value are refused before the conversion to a
  // number below.
  if (yield.empty() || yield.find_first_not_of("0123456789") != std::string::npos) {
    return Fail(call, 400, "BadRequest", "RequestedAdditionalYield must be a whole number");
  }
  if (!call.body.empty()) return Fail(call, 400, "BadRequest", "A requeue takes no body");
  json requeue = {{"Status", "Pending"},
                  {"Type", "NewSequencing"},
                  {"DateCreated", "2026-12-15T10:00:00.0000000Z"},
                  {"RequestedAdditionalYield", std::stoll(yield)}};
  // The request path doubles as the path of the collection that holds the item's requeues.
  requeue["Id"] = call.store->AddRecord(call.path, requeue);
  return Ok(call, requeue, 201);
}

// Sets the required yield of a preparation request; an unknown one is left to the generic handler.
std::optional<Reply> UpdateYield(Call& call) {
  if (!call.store->Get(call.path)) return std::nullopt;
  auto body = call.Json();
  const json* yield = body && body->is_object() ? Member(*body, "RequiredYield") : nullptr;
  // Takes a JSON integer only: 30 passes, while 30.5 and "30" do not.
  if (yield == nullptr || !yield->is_number_integer()) {
    return Fail(call, 400, "BadRequest", "RequiredYield must be a whole number");
  }
  call.store->Merge(call.path, {{"RequiredYield", *yield}});
  // Read again after the merge so that the reply carries the new yield.
  return Ok(call, *call.store->Get(call.path));
}

std::optional<Reply> RestoreFromTrash(Call& call) {
  std::string item = "/v1pre3/trash/" + EscapeSegment(call.vars["id"]);
  auto record = call.store->Get(item);
  if (!record) return Fail(call, 404, "NotFound", "The trash item was not found: " + call.vars["id"]);
  if (!call.body.empty()) return Fail(call, 400, "BadRequest", "A restore takes no body");
  // Removal comes after the checks, so a refused restore keeps the item in the trash. A second
  // restore of the same item finds nothing and gets a 404; the "Restored" status exists only in
  // the reply.
  call.store->Remove(item);
  (*record)["TrashStatus"] = "Restored";
  return Ok(call, *record);
}

}  // namespace

CAV_EMULATOR_ROUTES(lab_runs) {
  // Archive and restore share one handler and differ only in the state they ask for.
  router.Add("POST", "/v2/archive", [](Call& call) -> std::optional<Reply> { return ArchiveOrRestore(call, true); });
  router.Add("POST", "/v2/restore", [](Call& call) -> std::optional<Reply> { return ArchiveOrRestore(call, false); });
  router.Add("POST", "/v2/datasets/{id}/copy", CopyDataSet);
  router.Add("GET", "/v2/biosamples/{id}", BioSampleIncluding);
  router.Add("POST", "/v2/biosamples/{id}/aggregation", Unlock);
  router.Add("POST", "/v2/libraries/{id}/labrequeues", Requeue);
  router.Add("POST", "/v2/librarypools/{id}/labrequeues", Requeue);
  router.Add("POST", "/v2/preprequests/{id}/labrequeues", Requeue);
  router.Add("POST", "/v2/preprequests/{id}", UpdateYield);
  router.Add("POST", "/v1pre3/trash/{id}/restorefromtrash", RestoreFromTrash);
}

}  // namespace cav::emulator
