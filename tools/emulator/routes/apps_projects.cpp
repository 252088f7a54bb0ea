// Applications, app sessions, app results, projects and samples: launches,
// stops, children, creation of projects and of what lives in them, and the
// child collections (files, properties, ...) of entities that have none in
// the fixture yet. Seed data: fixtures/apps_projects.json on top of demo.json.
#include "../emulator.h"
#include "datasets.h"

namespace cav::emulator {

using nlohmann::json;

namespace {

// The signed-in user as records embed it.
json Owner(const Store& store) {
  json user = store.Get("/v1pre3/users/current").value_or(json::object());
  json out = json::object();
  for (const char* k : {"Id", "Name", "GravatarUrl", "DateLastActive", "DateCreated"}) {
    if (user.contains(k)) out[k] = user[k];
  }
  return out;
}

// Makes the collection childPath (items at itemPattern) when the entity at
// parentPath exists and the collection does not; false when there is no
// such entity.
bool EnsureChildren(Store& store, const std::string& parentPath, const std::string& childPath,
                    const std::string& itemPattern = "") {
  if (store.HasCollection(childPath)) return true;
  if (!store.Get(parentPath)) return false;
  CollectionSpec spec;
  spec.path = childPath;
  spec.itemPattern = itemPattern;
  store.AddCollection(spec);
  return true;
}

// A new app session of an application, as the service opens one for a
// launch or an upload target.
json NewAppSession(Store& store, const json& application, const std::string& name, const std::string& status,
                   const std::string& summary) {
  json s = {{"Name", name},
            {"Application", application},
            {"ExecutionStatus", status},
            {"QcStatus", "Undefined"},
            {"DeliveryStatus", "None"},
            {"UserCreatedBy", Owner(store)},
            {"StatusSummary", summary},
            {"DateCreated", kNow},
            {"DateModified", kNow},
            {"TotalSize", 0}};
  s["Id"] = store.AddRecord("/v2/appsessions", s);
  return s;
}

// The older generation's form of an app session.
json Legacy(const json& s) {
  json out = s;
  out["Status"] = s.value("ExecutionStatus", "");
  out["ModifiedOn"] = s.value("DateModified", "");
  out.erase("ExecutionStatus");
  out.erase("DateModified");
  out.erase("DeliveryStatus");
  return out;
}

json Uploader() {
  return {{"Id", "15100020"}, {"Name", "Cartavo Upload"}, {"AppFamilySlug", "cartavo-upload"}};
}

Reply MustBeObject(const Call& call) {
  return Fail(call, 400, "BadRequest", "The request body must be a JSON object");
}

}  // namespace

CAV_EMULATOR_ROUTES(apps_projects) {
  // Launch: a new app session of the application.
  router.Add("POST", "/v1pre3/applications/{id}/appsessions", [](Call& call) -> std::optional<Reply> {
    auto app = call.store->Get("/v1pre3/applications/" + EscapeSegment(call.vars["id"]));
    if (!app) return Fail(call, 404, "NotFound", "Application not found: " + call.vars["id"]);
    auto body = call.Json();
    if (!body || !body->is_object()) return MustBeObject(call);
    std::string name = body->value("Name", "");
    if (name.empty()) {
      Reply r = Fail(call, 400, "BadRequest", "The launch request is not valid");
      json j = json::parse(r.body);
      j["FormValidationErrors"] = {{{"Type", "Required"}, {"ControlId", "Name"}, {"Message", "A name is required"}}};
      r.body = j.dump();
      return r;
    }
    if (body->contains("Properties") && !(*body)["Properties"].is_array() && !(*body)["Properties"].is_null()) {
      return Fail(call, 400, "BadRequest", "Properties must be a list");
    }
    bool start = body->value("AutoStart", false);
    json s = NewAppSession(*call.store, *app, name, start ? "Running" : "New", body->value("StatusSummary", ""));
    return Ok(call, s, 201);
  });

  router.Add("POST", "/v2/appsessions/{id}/stop", [](Call& call) -> std::optional<Reply> {
    std::string path = "/v2/appsessions/" + EscapeSegment(call.vars["id"]);
    if (!call.store->Get(path)) return Fail(call, 404, "NotFound", "AppSession not found: " + call.vars["id"]);
    call.store->Merge(path, {{"ExecutionStatus", "Aborted"}, {"StatusSummary", "Stopped by user"}});
    return Ok(call, *call.store->Get(path));
  });

  // "include=children" adds the app session's children (one level).
  router.Add("GET", "/v2/appsessions/{id}", [](Call& call) -> std::optional<Reply> {
    auto include = call.params.find("include");
    if (include == call.params.end() || include->second.empty() || include->second.back() != "children") {
      return std::nullopt;
    }
    auto s = call.store->Get(call.path);
    if (!s) return std::nullopt;
    (*s)["Children"] = call.store->Get(call.path + "/children").value_or(json::array());
    return Ok(call, *s);
  });

  // Creation of projects and of the samples and app results in them; the
  // service opens an upload app session for each new sample or app result
  // and makes a dataset of it (datasets.h).
  router.Add("POST", "/v1pre3/projects", [](Call& call) -> std::optional<Reply> {
    auto body = call.Json();
    if (!body || !body->is_object()) return MustBeObject(call);
    if (body->value("Name", "").empty()) return Fail(call, 400, "BadRequest", "A project needs a name");
    json p = {{"Name", body->value("Name", "")}, {"UserOwnedBy", Owner(*call.store)},
              {"DateCreated", kNow},             {"DateModified", kNow},
              {"Description", body->value("Description", "")}, {"TotalSize", 0}};
    p["Id"] = call.store->AddRecord("/v1pre3/users/current/projects", p);
    return Ok(call, p, 201);
  });
  for (std::string kind : {"samples", "appresults"}) {
    router.Add("POST", "/v1pre3/projects/{id}/" + kind, [kind](Call& call) -> std::optional<Reply> {
      std::string project = "/v1pre3/projects/" + EscapeSegment(call.vars["id"]);
      std::string item = kind == "samples" ? "/v1pre3/samples/{Id}" : "/v1pre3/appresults/{Id}";
      if (!EnsureChildren(*call.store, project, call.path, item)) {
        return Fail(call, 404, "NotFound", "Project not found: " + call.vars["id"]);
      }
      auto body = call.Json();
      if (!body || !body->is_object()) return MustBeObject(call);
      json r = *body;
      json session = NewAppSession(*call.store, Uploader(), r.value("Name", ""), "Running", "");
      r["UserOwnedBy"] = Owner(*call.store);
      r["Status"] = "Running";
      r["DateCreated"] = kNow;
      r["AppSession"] = kind == "samples" ? session : Legacy(session);
      if (kind == "samples") r["DateModified"] = kNow;
      r["Id"] = call.store->AddRecord(call.path, r);
      r["HrefFiles"] = "v1pre3/" + kind + "/" + r["Id"].get<std::string>() + "/files";
      call.store->Merge((kind == "samples" ? "/v1pre3/samples/" : "/v1pre3/appresults/") +
                            EscapeSegment(r["Id"].get<std::string>()),
                        r);
      AddDatasetOf(*call.store, call.store->Get(project).value_or(json::object()), kind, r, session);
      return Ok(call, r, 201);
    });
  }

  // A new dataset in a project.
  router.Add("POST", "/v2/projects/{id}/datasets", [](Call& call) -> std::optional<Reply> {
    auto project = call.store->Get("/v1pre3/projects/" + EscapeSegment(call.vars["id"]));
    if (!project) return Fail(call, 404, "NotFound", "Project not found: " + call.vars["id"]);
    auto body = call.Json();
    if (!body || !body->is_object()) return MustBeObject(call);
    std::string type = body->value("DatasetTypeId", "");
    if (type.empty()) return Fail(call, 400, "BadRequest", "DatasetTypeId is required");
    json d = {{"Name", body->value("Name", "")},
              {"DateCreated", kNow},
              {"DateModified", kNow},
              {"UserOwnedBy", Owner(*call.store)},
              {"DataSetType", {{"Id", type}, {"Name", type}}},
              {"QcStatus", "Undefined"},
              {"UploadStatus", "Pending"},
              {"ValidationStatus", "Unknown"},
              {"TotalSize", 0},
              {"IsFileDataDeleted", false},
              {"IsArchived", false}};
    if (body->contains("Attributes")) d["Attributes"] = (*body)["Attributes"];
    if (auto s = body->find("AppSessionId"); s != body->end() && s->is_string()) {
      if (auto session = call.store->Get("/v2/appsessions/" + EscapeSegment(s->get<std::string>()))) {
        d["AppSession"] = *session;
      }
    }
    return Ok(call, AddDataset(*call.store, *project, std::move(d)), 201);
  });

  // A project's datasets in the newer generation.
  router.Add("GET", "/v2/projects/{id}/datasets", [](Call& call) -> std::optional<Reply> {
    if (call.store->Get("/v1pre3/projects/" + EscapeSegment(call.vars["id"]))) {
      EnsureProjectDatasets(*call.store, call.vars["id"]);
    }
    return std::nullopt;
  });

  // Child collections of existing entities read as empty until filled; what
  // is added to one later is served at its item path too: a property under
  // its entity, the rest at the path of its own kind. Properties are set by
  // name (a property's record Id is its name).
  struct Root {
    std::string path;
    std::vector<std::string> children;
  };
  const std::vector<Root> roots = {
      {"/v1pre3/appresults", {"files", "properties"}},
      {"/v1pre3/samples", {"files", "properties"}},
      {"/v1pre3/projects", {"appresults", "samples", "properties"}},
      {"/v1pre3/appsessions", {"properties"}},
      {"/v2/appsessions", {"logfiles", "properties"}},
  };
  for (const auto& root : roots) {
    for (const auto& child : root.children) {
      router.Add("GET", root.path + "/{id}/" + child, [root, child](Call& call) -> std::optional<Reply> {
        std::string parent = root.path + "/" + EscapeSegment(call.vars["id"]);
        std::string items = child == "properties"                           ? parent + "/properties/{Id}"
                            : child == "appresults" || child == "samples" ? "/v1pre3/" + child + "/{Id}"
                                                                          : "/v1pre3/files/{Id}";
        EnsureChildren(*call.store, parent, call.path, items);
        return std::nullopt;
      });
    }
    router.Add("POST", root.path + "/{id}/properties", [root](Call& call) -> std::optional<Reply> {
      std::string parent = root.path + "/" + EscapeSegment(call.vars["id"]);
      if (!EnsureChildren(*call.store, parent, call.path, parent + "/properties/{Id}")) {
        return Fail(call, 404, "NotFound", "The requested resource was not found: " + parent);
      }
      auto body = call.Json();
      if (!body || !body->is_object() || !body->contains("Properties") || !(*body)["Properties"].is_array()) {
        return Fail(call, 400, "BadRequest", "The request needs a list of Properties");
      }
      json set = json::array();
      for (json p : (*body)["Properties"]) {
        if (!p.is_object() || !p.value("Name", "").size()) {
          return Fail(call, 400, "BadRequest", "Every property needs a Name");
        }
        std::string name = p["Name"].get<std::string>();
        call.store->Remove(parent + "/properties/" + EscapeSegment(name));
        p["Id"] = name;
        p["HrefItems"] = parent.substr(1) + "/properties/" + EscapeSegment(name) + "/items";
        call.store->AddRecord(call.path, p);
        set.push_back(p);
      }
      return Ok(call, {{"Items", set}});
    });
  }
}

}  // namespace cav::emulator
