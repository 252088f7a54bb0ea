// Properties of the kinds whose property records the other route files do
// not keep: datasets, biosamples and runs of both generations. A property's
// record Id is its name, so it is read back by name.
#include "../emulator.h"

namespace cav::emulator {

namespace {

using nlohmann::json;

Handler SetProperties(std::string root) {
  return [root](Call& call) -> std::optional<Reply> {
    std::string parent = root + "/" + EscapeSegment(call.vars["id"]);
    if (!call.store->Get(parent)) return Fail(call, 404, "NotFound", "The requested resource was not found: " + parent);
    if (!call.store->HasCollection(call.path)) {
      CollectionSpec spec;
      spec.path = call.path;
      spec.itemPattern = parent + "/properties/{Id}";
      call.store->AddCollection(spec);
    }
    auto body = call.Json();
    if (!body || !body->is_object() || !body->contains("Properties") || !(*body)["Properties"].is_array()) {
      return Fail(call, 400, "BadRequest", "The request needs a list of Properties");
    }
    json set = json::array();
    for (json p : (*body)["Properties"]) {
      if (!p.is_object() || p.value("Name", "").empty()) return Fail(call, 400, "BadRequest", "Every property needs a Name");
      std::string name = p["Name"].get<std::string>();
      call.store->Remove(parent + "/properties/" + EscapeSegment(name));
      p["Id"] = name;
      call.store->AddRecord(call.path, p);
      set.push_back(p);
    }
    return Ok(call, {{"Items", set}});
  };
}

}  // namespace

CAV_EMULATOR_ROUTES(commands) {
  for (const char* root : {"/v2/datasets", "/v2/biosamples", "/v1pre3/runs", "/v2/runs"}) {
    router.Add("POST", std::string(root) + "/{id}/properties", SetProperties(root));
  }
}

}  // namespace cav::emulator
