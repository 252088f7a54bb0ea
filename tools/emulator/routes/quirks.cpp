// Services that misbehave in ways clients must survive, at paths of their own
// so that the well-behaved resources stay as they are:
//
// GET /v2/quirks/ignores-offset?Total=N answers every request with a full
//   page of "Limit" items (Ids "q0", "q1", ...) whatever its "Offset", and
//   reports "TotalCount" N (default 450; "Total=none" leaves it out). The
//   page's own "Offset" is 0 by default; "Report=asked" echoes the offset
//   asked for (so only the repeated items give the service away) and
//   "Report=none" leaves it out. After 100 requests it answers empty pages,
//   so a client that never stops by itself still ends and the test sees how
//   much it read.
// GET /v2/quirks/repeating-cursor is an activity feed whose every page names
//   the cursor "cursor-loop" as the next one. Each page holds one record, Id
//   "f<n>" for the n-th request; after 100 requests the cursor is empty.
#include "../emulator.h"

namespace cav::emulator {

namespace {

constexpr size_t kRequestBound = 100;

size_t RequestsSoFar(const Call& call) {
  return call.emulator == nullptr ? 0 : call.emulator->RequestsTo(call.path).size();
}

int64_t IntParam(const Call& call, const std::string& key, int64_t fallback) {
  std::string v = call.Param(key);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 18) return fallback;
  return std::stoll(v);
}

std::optional<Reply> IgnoresOffset(Call& call) {
  int64_t limit = IntParam(call, "Limit", 10);
  nlohmann::json items = nlohmann::json::array();
  if (RequestsSoFar(call) <= kRequestBound) {
    for (int64_t i = 0; i < limit; ++i) items.push_back({{"Id", "q" + std::to_string(i)}});
  }
  nlohmann::json paging = {{"DisplayedCount", items.size()}, {"Limit", limit}};
  if (call.Param("Total") != "none") paging["TotalCount"] = IntParam(call, "Total", 450);
  std::string report = call.Param("Report");
  if (report == "asked") {
    paging["Offset"] = IntParam(call, "Offset", 0);
  } else if (report != "none") {
    paging["Offset"] = 0;
  }
  return Ok(call, {{"Items", items}, {"Paging", paging}});
}

std::optional<Reply> RepeatingCursor(Call& call) {
  size_t n = RequestsSoFar(call);
  std::string next = n < kRequestBound ? "cursor-loop" : "";
  nlohmann::json items = nlohmann::json::array();
  items.push_back({{"Id", "f" + std::to_string(n)}, {"DateCreated", "2026-01-01T00:00:00Z"}, {"EventType", "Update"}});
  return Ok(call, {{"Items", items}, {"Paging", {{"TotalCount", kRequestBound}, {"After", next}}}});
}

}  // namespace

CAV_EMULATOR_ROUTES(quirks) {
  router.Add("GET", "/v2/quirks/ignores-offset", IgnoresOffset);
  router.Add("GET", "/v2/quirks/repeating-cursor", RepeatingCursor);
}

}  // namespace cav::emulator
