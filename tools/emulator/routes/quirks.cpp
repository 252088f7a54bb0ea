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
// GET /v2/quirks/long-history?Records=N is an activity feed of N records
//   (default 1000) made up as they are asked for, "Limit" (default 10) to a
//   page, so that a feed far larger than anything kept costs the emulator
//   nothing: record k has Id "h<k>", a long acting user name and a date in
//   2026; the cursor is "at-<k>".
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

std::optional<Reply> LongHistory(Call& call) {
  const int64_t records = IntParam(call, "Records", 1000);
  const int64_t limit = std::max<int64_t>(1, IntParam(call, "Limit", 10));
  int64_t start = 0;
  std::string after = call.Param("After");
  if (!after.empty()) {
    if (after.rfind("at-", 0) != 0) return Fail(call, 400, "BadRequest", "invalid cursor");
    start = std::stoll(after.substr(3));
  }
  nlohmann::json items = nlohmann::json::array();
  const std::string user = "Acting user of a very long feed, with a name that takes room";
  for (int64_t k = start; k < records && k < start + limit; ++k) {
    items.push_back({{"Id", "h" + std::to_string(k)},
                     {"DateCreated", "2026-06-01T00:00:00Z"},
                     {"ResourceType", "Project"},
                     {"ResourceId", "project-" + std::to_string(k) + "-of-the-long-feed"},
                     {"ActingUserName", user},
                     {"LoggedInUserName", user},
                     {"EventType", "Update"}});
  }
  int64_t end = start + static_cast<int64_t>(items.size());
  std::string next = end < records ? "at-" + std::to_string(end) : "";
  return Ok(call, {{"Items", items}, {"Paging", {{"TotalCount", records}, {"After", next}}}});
}

}  // namespace

CAV_EMULATOR_ROUTES(quirks) {
  router.Add("GET", "/v2/quirks/long-history", LongHistory);
  router.Add("GET", "/v2/quirks/ignores-offset", IgnoresOffset);
  router.Add("GET", "/v2/quirks/repeating-cursor", RepeatingCursor);
}

}  // namespace cav::emulator
