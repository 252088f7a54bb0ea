// Launch and workflow automation: input form contents (served as the raw
// text the platform publishes, comments and all), launches of the newer
// generation, workflow creation, and the three lists that are read and
// written whole (lane QC thresholds, a workflow's QC thresholds and its
// dependencies). Seed data: fixtures/launch.json on top of demo.json; a form
// file entry is a document whose "Text" member is the form's content.
#include "../emulator.h"

namespace cav::emulator {

using nlohmann::json;

namespace {

// Every element must be an object holding exactly the threshold's four keys.
bool ValidThresholds(const json& body, const char* second) {
  // Names the wanted list before any element is read; an empty list passes, which lets a PUT clear
  // all thresholds.
  if (!body.is_object() || !body.contains("QcThresholds") || !body["QcThresholds"].is_array()) return false;
  for (const auto& t : body["QcThresholds"]) {
    // A missing key falls back to a null json, which is neither string nor array, so absence and a
    // wrong type are refused by the same test.
    if (!t.is_object() || !t.value("Name", json()).is_string() || !t.value(second, json()).is_string() ||
        !t.value("Operator", json()).is_string() || !t.value("ThresholdValues", json()).is_array()) {
      return false;
    }
  }
  return true;
}

// Checks a dependency tree depth first. A leaf still has to carry an empty list: {"Type": "a",
// "Attributes": {}, "Dependencies": []} passes, and the same record without "Dependencies" fails,
// as does every ancestor of it.
bool ValidDependency(const json& d) {
  if (!d.is_object() || !d.value("Type", json()).is_string() || !d.value("Attributes", json()).is_object() ||
      !d.value("Dependencies", json()).is_array()) {
    return false;
  }
  for (const auto& sub : d["Dependencies"]) {
    if (!ValidDependency(sub)) return false;
  }
  return true;
}

// Registers the GET and PUT pair of one threshold list. The lambda keeps second as a bare pointer,
// so it must outlive the router; the callers pass string literals.
void AddList(Router& router, const std::string& pattern, const char* second, json empty) {
  router.Add("GET", pattern, [empty](Call& call) -> std::optional<Reply> {
    // The default is only answered, not stored, so reading a list leaves the store unchanged.
    return Ok(call, call.store->Get(call.path).value_or(empty));
  });
  router.Add("PUT", pattern, [second](Call& call) -> std::optional<Reply> {
    auto body = call.Json();
    // The check comes before the write, so a refused body leaves the earlier list in place.
    if (!body || !ValidThresholds(*body, second)) {
      return Fail(call, 400, "BadRequest", "QcThresholds must be a list of complete thresholds");
    }
    call.store->PutDocument(call.path, *body);
    return Ok(call, *body);
  });
}

}  // namespace

CAV_EMULATOR_ROUTES(launch) {
  // The content of a form file: its text exactly as published.
  router.Add("GET", "/v1pre3/applications/{id}/assets/forms/{form}/files/{file}/content",
             [](Call& call) -> std::optional<Reply> {
               // The pattern guarantees the suffix, so the subtraction cannot wrap:
               // ".../files/7/content" becomes ".../files/7", the key of the form file's document.
               std::string entry = call.path.substr(0, call.path.size() - std::string("/content").size());
               auto doc = call.store->Get(entry);
               if (!doc) return Fail(call, 404, "NotFound", "Form file not found");
               Reply r;
               // Goes out unencoded, so quotes and line breaks in the form survive; an entry
               // without "Text" gives an empty body.
               r.body = doc->value("Text", "");
               r.contentType = "text/plain";
               return r;
             });

  router.Add("POST", "/v2/applications/{id}/launch", [](Call& call) -> std::optional<Reply> {
    auto app = call.store->Get("/v1pre3/applications/" + EscapeSegment(call.vars["id"]));
    if (!app) return Fail(call, 404, "NotFound", "Application not found: " + call.vars["id"]);
    auto body = call.Json();
    // The parameters must be present, though {} will do; they are not copied into the session
    // record.
    if (!body || !body->is_object() || !body->value("InputParameters", json()).is_object()) {
      return Fail(call, 400, "BadRequest", "InputParameters must be an object");
    }
    // The session embeds a copy of the application as it is now. Without "AutoStart" it begins as
    // "New".
    json s = {{"Name", body->value("Name", "")},
              {"Application", *app},
              {"ExecutionStatus", body->value("AutoStart", false) ? "Running" : "New"},
              {"QcStatus", "Undefined"},
              {"StatusSummary", body->value("StatusSummary", "")},
              {"DateCreated", kNow},
              {"DateModified", kNow}};
    s["Id"] = call.store->AddRecord("/v2/appsessions", s);
    return Ok(call, s, 201);
  });

  router.Add("POST", "/v2/applications/{id}/workflows", [](Call& call) -> std::optional<Reply> {
    auto app = call.store->Get("/v1pre3/applications/" + EscapeSegment(call.vars["id"]));
    if (!app) return Fail(call, 404, "NotFound", "Application not found: " + call.vars["id"]);
    auto body = call.Json();
    // The session id only has to be non-empty; it is neither looked up nor kept in the workflow.
    if (!body || !body->is_object() || body->value("Name", "").empty() || body->value("AppSessionId", "").empty()) {
      return Fail(call, 400, "BadRequest", "A workflow needs a name and an app session");
    }
    // A workflow is filed among the applications and takes its version from the application it is
    // made from.
    json w = {{"Name", body->value("Name", "")},
              {"ShortDescription", body->value("ShortDescription", "")},
              {"VersionNumber", app->value("VersionNumber", "")},
              {"Category", "Workflow"}};
    w["Id"] = call.store->AddRecord("/v1pre3/applications", w);
    return Ok(call, w, 201);
  });

  // This path has no id, so there is one lane list per store, while the next pattern gives each
  // application its own.
  AddList(router, "/v2/laneqcthresholds", "Group", json{{"QcThresholds", json::array()}});
  AddList(router, "/v2/applications/{id}/qcthresholds", "DataSetTypeId", json{{"QcThresholds", json::array()}});

  router.Add("GET", "/v2/applications/{id}/workflowdependencies", [](Call& call) -> std::optional<Reply> {
    // The default satisfies the PUT below, so a client can write back what it read.
    return Ok(call, call.store->Get(call.path).value_or(json{{"Version", "2"}, {"Dependencies", json::array()}}));
  });
  router.Add("PUT", "/v2/applications/{id}/workflowdependencies", [](Call& call) -> std::optional<Reply> {
    auto body = call.Json();
    bool valid = body && body->is_object() && body->value("Version", json()).is_string() &&
                 body->value("Dependencies", json()).is_array();
    if (valid) {
      // Runs only once "Dependencies" is known to be an array; after the first bad record the rest
      // are skipped.
      for (const auto& d : (*body)["Dependencies"]) valid = valid && ValidDependency(d);
    }
    if (!valid) return Fail(call, 400, "BadRequest", "Dependencies must be complete dependency records");
    call.store->PutDocument(call.path, *body);
    return Ok(call, *body);
  });
}

}  // namespace cav::emulator
