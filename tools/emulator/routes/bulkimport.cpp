// The bulk biosample import: validates a manifest of biosamples, reports
// findings on the manifest and on each biosample, and creates the biosamples
// when nothing is in error and the call is no preview.
#include "../emulator.h"

namespace cav::emulator {

using nlohmann::json;

namespace {

json Status(const std::string& type, const std::string& column, const std::string& message, int64_t line) {
  return {{"StatusMessage", message}, {"Line", line}, {"Column", column}, {"Type", type}};
}

// The first record of the collection whose field equals value, or null.
json FindBy(const Store& store, const std::string& collection, const std::string& field, const std::string& value) {
  // A store that does not have the collection gives null, just like a search that matches nothing,
  // so callers need only one test.
  if (!store.HasCollection(collection)) return nullptr;
  auto page = store.Page(collection, {{field, {value}}}, false);
  if (!page.error.empty() || !page.payload.contains("Items")) return nullptr;
  for (const auto& item : page.payload["Items"]) {
    // The field is compared again for equality, so a hit never depends on how the page filter
    // matches. A record without the field reads as "".
    if (item.value(field, "") == value) return item;
  }
  return nullptr;
}

}  // namespace

CAV_EMULATOR_ROUTES(bulkimport) {
  router.Add("POST", "/v2/biosamples/bulkimport", [](Call& call) -> std::optional<Reply> {
    auto body = call.Json();
    if (!body || !body->is_object()) return Fail(call, 400, "BadRequest", "The manifest is not a JSON object");
    const bool preview = body->value("Preview", false);
    // By default an existing name is only a warning; the flag in ValidationFlags turns it into an
    // error. Other flags are passed over.
    bool existingAsError = false;
    if (body->contains("ValidationFlags") && (*body)["ValidationFlags"].is_array()) {
      for (const auto& f : (*body)["ValidationFlags"]) {
        if (f == "ExistingBioSamplesAsError") existingAsError = true;
      }
    }
    // A missing BioSamples, or one that is not a list, becomes an empty list. It is then reported
    // as a finding on the manifest rather than as a failed request.
    json samples = body->contains("BioSamples") && (*body)["BioSamples"].is_array() ? (*body)["BioSamples"]
                                                                                      : json::array();
    int64_t errors = 0, warnings = 0;
    // Anything that is not "Error" counts as a warning.
    auto count = [&](const json& s) { (s["Type"] == "Error" ? errors : warnings)++; };

    json manifestStatuses = json::array();
    if (samples.empty()) {
      manifestStatuses.push_back(Status("Error", "BioSamples", "The manifest holds no biosamples", 0));
    }
    json entries = json::array();
    int64_t line = 0;
    for (const auto& m : samples) {
      ++line;
      const std::string name = m.value("BioSampleName", "");
      const std::string projectName = m.value("DefaultProjectName", "");
      json statuses = json::array();
      if (name.empty()) {
        statuses.push_back(Status("Error", "BioSampleName", "A biosample name is required", line));
      } else if (!FindBy(*call.store, "/v2/biosamples", "BioSampleName", name).is_null()) {
        // As a warning this leaves the error count alone. A manifest with one existing name, a
        // valid project and no flag ends with 0 errors and 1 warning, and the biosample is still
        // created.
        statuses.push_back(Status(existingAsError ? "Error" : "Warning", "BioSampleName",
                                  "BioSample " + name + " already exists", line));
      }
      // Stays null unless the named project is found, and the record then gets no DefaultProject.
      json project = nullptr;
      if (projectName.empty()) {
        statuses.push_back(Status("Error", "DefaultProjectName", "A default project is required", line));
      } else {
        project = FindBy(*call.store, "/v1pre3/users/current/projects", "Name", projectName);
        if (project.is_null()) {
          statuses.push_back(Status("Error", "DefaultProjectName", "Project " + projectName + " does not exist", line));
        }
      }
      for (const auto& s : statuses) count(s);
      json record = {{"BioSampleName", name},
                     {"ContainerName", m.value("ContainerName", "")},
                     {"ContainerPosition", m.value("ContainerPosition", "")},
                     {"Status", "New"},
                     {"DateCreated", kNow},
                     {"DateModified", kNow}};
      if (!project.is_null()) record["DefaultProject"] = project;
      entries.push_back({{"BioSample", record}, {"Statuses", statuses}});
    }
    // The manifest's own findings must be counted before the decision below, or an empty manifest
    // would be committed.
    for (const auto& s : manifestStatuses) count(s);

    // All or nothing: a single error on one biosample keeps every other one from being created
    // too.
    const bool commit = !preview && errors == 0;
    if (commit) {
      // The new Id is written back into the entry, so the reply shows it. After a preview or an
      // error the entries come back without an Id.
      for (auto& e : entries) e["BioSample"]["Id"] = call.store->AddRecord("/v2/biosamples", e["BioSample"]);
    }
    json reply = {{"Committed", commit},
                  {"TotalErrors", errors},
                  {"TotalWarnings", warnings},
                  {"ManifestStatuses", {{"Statuses", manifestStatuses}, {"NewEntityCreated", commit && !entries.empty()}}},
                  {"BioSamples", entries},
                  {"Subjects", json::array()}};
    return Ok(call, reply);
  });
}

}  // namespace cav::emulator
