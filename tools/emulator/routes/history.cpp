// The activity feeds of the current user and of domains, paged by cursor.
// Records come from the document "/_emulator/history" (a JSON array, oldest
// first); "SortDir" "desc" reverses them, "Limit" (default 10) sizes a page
// and "After" is the cursor the previous page returned ("" on the last page).
#include "../emulator.h"

namespace cav::emulator {

namespace {
std::optional<Reply> Feed(Call& call) {
  auto doc = call.store->Get("/_emulator/history");
  nlohmann::json records = doc && doc->is_array() ? *doc : nlohmann::json::array();
  if (call.Param("SortDir") == "desc") std::reverse(records.begin(), records.end());
  size_t limit = 10;
  if (!call.Param("Limit").empty()) limit = std::max(1, std::stoi(call.Param("Limit")));
  size_t start = 0;
  std::string after = call.Param("After");
  if (!after.empty()) {
    if (after.rfind("cursor-", 0) != 0) return Fail(call, 400, "BadRequest", "invalid cursor");
    start = std::stoul(after.substr(7));
  }
  nlohmann::json items = nlohmann::json::array();
  for (size_t i = start; i < records.size() && i < start + limit; ++i) items.push_back(records[i]);
  size_t end = start + items.size();
  std::string next = end < records.size() ? "cursor-" + std::to_string(end) : "";
  nlohmann::json page = {{"Items", items},
                         {"Paging", {{"TotalCount", records.size()}, {"After", next}, {"Before", after}}}};
  return Ok(call, page);
}
}  // namespace

CAV_EMULATOR_ROUTES(history) {
  router.Add("GET", "/v2/users/current/history", Feed);
  router.Add("GET", "/v2/domains/{id}/history", Feed);
}

}  // namespace cav::emulator
