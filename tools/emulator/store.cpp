/*
 * Keeps the emulator's resources in memory as JSON and answers paged, filtered and sorted list
 * requests over them. One map holds collections with their records in stored order, another maps
 * escaped paths to single items. Both hold shared pointers to the same JSON objects, so a merge
 * through a path also shows in the lists. A fixture or a route fills the maps, and pages are then
 * built from them as copies. One mutex guards both maps and the Id counter.
 */
#include "store.h"

#include "base/percent.h"

#include <algorithm>
#include <cctype>

namespace cav::emulator {

using nlohmann::json;

namespace {

// The cast to unsigned char matters: std::tolower has undefined behaviour for negative values,
// which bytes above 127 can be where char is signed.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Non-string values become their JSON text, so the number 42 compares as "42" and true as "true".
// A null counts as the empty string.
std::string ScalarText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// Values of a field as texts; a list gives each element.
std::vector<std::string> FieldTexts(const json* v) {
  std::vector<std::string> out;
  // A missing field gives no texts at all, so no filter value can hit it, while a field holding
  // null gives one empty text that an empty filter value does match.
  if (v == nullptr) return out;
  if (v->is_array()) {
    for (const auto& e : *v) out.push_back(Lower(ScalarText(e)));
  } else {
    out.push_back(Lower(ScalarText(*v)));
  }
  return out;
}

// Tests one field against a comma-separated list. Plain values are alternatives, of which one must
// hit; a value with a leading "-" excludes the record as soon as it hits, and "~" asks for a
// substring instead of equality. With the field ["Red","Blue"], "~re" hits "red", but "~re,-blue"
// still rejects the record. A list of exclusions alone keeps whatever none of them hits, including
// records without the field.
bool Matches(const json& record, const std::string& field, const std::string& list) {
  std::vector<std::string> texts = FieldTexts(FieldAt(record, field));
  bool anyPositive = false, positiveHit = false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string value = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Moving past the end, not to it, ends the loop after the last value. An empty list or a
    // trailing comma still yields one empty value.
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    bool negate = false, like = false;
    // The two-character prefix has to be tested first, or "-~x" would be taken as an exact
    // exclusion of "~x".
    if (value.rfind("-~", 0) == 0) {
      negate = like = true;
      value = value.substr(2);
    } else if (value.rfind("-", 0) == 0) {
      negate = true;
      value = value.substr(1);
    } else if (value.rfind("~", 0) == 0) {
      like = true;
      value = value.substr(1);
    }
    value = Lower(value);
    bool hit = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
      return like ? t.find(value) != std::string::npos : t == value;
    });
    if (negate) {
      if (hit) return false;
    } else {
      anyPositive = true;
      positiveHit = positiveHit || hit;
    }
  }
  return !anyPositive || positiveHit;
}

// Orders missing fields before present ones. Two numbers compare by value, so 9 comes before 10;
// other pairs compare as lower-case text, where "10" comes before "9".
bool Less(const json* a, const json* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
  if (a->is_number() && b->is_number()) return a->get<double>() < b->get<double>();
  return Lower(ScalarText(*a)) < Lower(ScalarText(*b));
}

// Leaves out untouched when the key is absent, so the caller's preset default stands. Signs,
// blanks and an empty value are refused, and the limit of 12 digits keeps std::stoll from
// overflowing and throwing.
bool ParseCount(const Params& params, const char* key, int64_t& out) {
  auto it = params.find(key);
  if (it == params.end() || it->second.empty()) return true;
  const std::string& v = it->second.front();
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }) ||
      v.size() > 12) {
    return false;
  }
  out = std::stoll(v);
  return true;
}

// Query keys that are no filters: paging, sorting, the token, and the
// directives of what a reply holds ("include") and how it writes file links.
const std::vector<std::string> kReserved = {"Offset",  "Limit",        "SortBy",
                                            "SortDir", "access_token", "include",
                                            "FileHrefContentResolution"};

}  // namespace

// Item keys hold escaped Ids, so a lookup path has to be built with this same function to find
// what AddRecord stored.
std::string EscapeSegment(const std::string& s) { return cav::base::PercentEncodeBlank20(s); }

// Walks one name per turn: "Instrument.Name" first finds the member "Instrument", then "Name"
// inside it. A step into anything but an object, lists included, gives null. The result points
// into record and lasts only as long as that value is left unchanged.
const json* FieldAt(const json& record, const std::string& dotted) {
  const json* cur = &record;
  size_t start = 0;
  while (cur != nullptr && start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    std::string part = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    start = dot == std::string::npos ? dotted.size() + 1 : dot + 1;
    if (!cur->is_object()) return nullptr;
    const json* found = nullptr;
    // An exact key wins; only without one are the keys scanned for a match that ignores case.
    if (auto it = cur->find(part); it != cur->end()) {
      found = &*it;
    } else {
      std::string lp = Lower(part);
      for (auto it2 = cur->begin(); it2 != cur->end(); ++it2) {
        if (Lower(it2.key()) == lp) {
          found = &it2.value();
          break;
        }
      }
    }
    cur = found;
  }
  return cur;
}

// The methods called here take the mutex themselves, and it is not recursive, so Load must not
// hold it. Loading is therefore not atomic: on an error, whatever was added before it stays.
std::string Store::Load(const json& fixture) {
  if (!fixture.is_object()) return "fixture must be a JSON object";
  if (auto docs = fixture.find("documents"); docs != fixture.end()) {
    if (!docs->is_object()) return "\"documents\" must be an object";
    for (auto it = docs->begin(); it != docs->end(); ++it) PutDocument(it.key(), it.value());
  }
  if (auto cols = fixture.find("collections"); cols != fixture.end()) {
    if (!cols->is_array()) return "\"collections\" must be a list";
    for (const auto& c : *cols) {
      if (!c.is_object() || !c.contains("path")) return "every collection needs a \"path\"";
      CollectionSpec spec;
      spec.path = c.at("path").get<std::string>();
      spec.itemPattern = c.value("item", "");
      spec.defaultLimit = c.value("defaultLimit", int64_t{10});
      spec.maxLimit = c.value("maxLimit", int64_t{1024});
      if (auto f = c.find("filters"); f != c.end() && f->is_object()) {
        for (auto it = f->begin(); it != f->end(); ++it) spec.filterFields[it.key()] = it.value().get<std::string>();
      }
      AddCollection(spec);
      if (auto recs = c.find("records"); recs != c.end()) {
        for (const auto& r : *recs) AddRecord(spec.path, r);
      }
      // References resolve at once, so they can name documents, items of earlier collections or
      // this collection's own records, but not items of a later one.
      if (auto refs = c.find("refs"); refs != c.end()) {
        for (const auto& r : *refs) {
          if (!AddRef(spec.path, r.get<std::string>())) return "unknown item " + r.get<std::string>();
        }
      }
    }
  }
  return "";
}

// The Id counter runs on, so made Ids are not reused after a clear.
void Store::Clear() {
  std::lock_guard lock(mu_);
  collections_.clear();
  items_.clear();
}

void Store::AddCollection(CollectionSpec spec) {
  std::lock_guard lock(mu_);
  // For a known path this replaces the whole spec, quirks included, but keeps the records; quirks
  // therefore have to be set after the collection is added.
  auto& c = collections_[spec.path];
  c.spec = std::move(spec);
}

std::string Store::AddRecord(const std::string& collection, json record) {
  std::lock_guard lock(mu_);
  auto& c = collections_[collection];
  // A collection first met here gets its path but no item pattern, so its records can be listed
  // but not fetched by path.
  if (c.spec.path.empty()) c.spec.path = collection;
  std::string id;
  if (auto it = record.find("Id"); it != record.end() && it->is_string()) {
    id = it->get<std::string>();
  } else if (it != record.end() && it->is_number()) {
    // A numeric Id stays a number in the record; only the returned text and the item path use its
    // digits. An Id of another type, such as null, is replaced by a made one.
    id = it->dump();
  } else {
    id = std::to_string(nextId_++);
    record["Id"] = id;
  }
  auto shared = std::make_shared<json>(std::move(record));
  c.records.push_back(shared);
  if (!c.spec.itemPattern.empty()) {
    std::string path = c.spec.itemPattern;
    if (auto at = path.find("{Id}"); at != std::string::npos) path.replace(at, 4, EscapeSegment(id));
    // With a repeated Id the path leads to the newest record, while the list keeps both.
    items_[path] = shared;
  }
  return id;
}

bool Store::AddRef(const std::string& collection, const std::string& itemPath) {
  std::lock_guard lock(mu_);
  auto it = items_.find(itemPath);
  if (it == items_.end()) return false;
  auto& c = collections_[collection];
  if (c.spec.path.empty()) c.spec.path = collection;
  // Shares the pointer instead of copying, so later merges show in both lists.
  c.records.push_back(it->second);
  return true;
}

void Store::SetQuirks(const std::string& collection, PagingQuirks quirks) {
  std::lock_guard lock(mu_);
  collections_[collection].spec.quirks = quirks;
}

void Store::PutDocument(const std::string& path, json doc) {
  std::lock_guard lock(mu_);
  // Puts a new object at the path instead of changing the old one, so a list holding the former
  // record keeps showing that; Merge is the way to change a listed record.
  items_[path] = std::make_shared<json>(std::move(doc));
}

bool Store::HasCollection(const std::string& path) const {
  std::lock_guard lock(mu_);
  return collections_.count(path) > 0;
}

std::optional<json> Store::Get(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(path);
  if (it == items_.end()) return std::nullopt;
  // Returns a copy made under the lock; changing it does not touch the store.
  return *it->second;
}

bool Store::Merge(const std::string& path, const json& patch) {
  std::lock_guard lock(mu_);
  auto it = items_.find(path);
  if (it == items_.end() || !patch.is_object()) return false;
  // The merge is shallow: a nested object in patch replaces the old one whole, and a null is
  // stored as null instead of deleting the member.
  for (auto m = patch.begin(); m != patch.end(); ++m) (*it->second)[m.key()] = m.value();
  return true;
}

bool Store::Remove(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = items_.find(path);
  if (it == items_.end()) return false;
  // This copy keeps the object alive after the erase and is what the lists are searched for.
  // Pointers are compared, so another record with equal content stays.
  auto target = it->second;
  items_.erase(it);
  for (auto& [_, c] : collections_) std::erase(c.records, target);
  return true;
}

void Store::ClearCollection(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = collections_.find(path);
  if (it == collections_.end()) return;
  for (const auto& r : it->second.records) {
    // Items are matched by pointer, whatever path they stand under. A record also listed in
    // another collection stays in that list but can no longer be fetched by path.
    std::erase_if(items_, [&](const auto& kv) { return kv.second == r; });
  }
  it->second.records.clear();
}

Store::PageResult Store::Page(const std::string& path, const Params& params, bool legacy) const {
  std::lock_guard lock(mu_);
  PageResult out;
  auto cit = collections_.find(path);
  if (cit == collections_.end()) {
    out.error = "no such collection";
    return out;
  }
  const Collection& c = cit->second;
  int64_t offset = 0, limit = c.spec.defaultLimit;
  if (!ParseCount(params, "Offset", offset) || !ParseCount(params, "Limit", limit)) {
    out.error = "Offset and Limit must be whole numbers";
    return out;
  }
  // A limit that is too large is lowered without an error.
  limit = std::min(limit, c.spec.maxLimit);

  // The filters, each with the record field it reads and whether the
  // collection maps it (an unmapped key that a record lacks is ignored for
  // that record).
  struct Filter {
    std::string field;
    bool mapped;
    const std::string* value;
  };
  std::vector<Filter> filters;
  for (const auto& [key, values] : params) {
    if (std::find(kReserved.begin(), kReserved.end(), key) != kReserved.end() || values.empty()) continue;
    auto mapped = c.spec.filterFields.find(key);
    bool isMapped = mapped != c.spec.filterFields.end();
    // A repeated key filters by its last value, whereas the paging and sorting keys take their
    // first. The pointer leads into params, which outlives this call.
    filters.push_back(Filter{isMapped ? mapped->second : key, isMapped, &values.back()});
  }
  std::string sortBy, sortDir = "Asc";
  if (auto it = params.find("SortBy"); it != params.end() && !it->second.empty()) sortBy = it->second.front();
  if (auto it = params.find("SortDir"); it != params.end() && !it->second.empty()) sortDir = it->second.front();

  // Unfiltered and in stored order, a page costs what it returns; otherwise
  // every record is looked at.
  const bool whole = filters.empty() && sortBy.empty();
  std::vector<const json*> selected;
  if (!whole) {
    selected.reserve(c.records.size());
    for (const auto& r : c.records) {
      bool keep = true;
      for (const Filter& f : filters) {
        if (!f.mapped && FieldAt(*r, f.field) == nullptr) continue;  // unknown keys are ignored
        if (!Matches(*r, f.field, *f.value)) {
          keep = false;
          break;
        }
      }
      if (keep) selected.push_back(r.get());
    }
  }
  if (!sortBy.empty()) {
    std::stable_sort(selected.begin(), selected.end(), [&](const json* a, const json* b) {
      return Less(FieldAt(*a, sortBy), FieldAt(*b, sortBy));
    });
    // Reversing after the stable sort also turns ties round, so records with equal keys come out
    // in reverse stored order.
    if (Lower(sortDir) == "desc") std::reverse(selected.begin(), selected.end());
  }

  // The total counts records after filtering but before paging. With 25 matches, Offset 20 and
  // Limit 10, the page holds 5 items and the total is 25; an offset past the end gives an empty
  // page, not an error.
  int64_t total = static_cast<int64_t>(whole ? c.records.size() : selected.size());
  json items = json::array();
  for (int64_t i = offset; i < total && i < offset + limit; ++i) {
    const auto at = static_cast<size_t>(i);
    items.push_back(whole ? *c.records[at] : *selected[at]);
  }
  json paging = json::object();
  const PagingQuirks& q = c.spec.quirks;
  // Quirks change only the reported counts, not the items. The size has to be read here, before
  // items is moved into the payload below.
  if (!q.omitDisplayed) paging["DisplayedCount"] = q.zeroDisplayed ? 0 : items.size();
  if (!q.omitTotal) paging["TotalCount"] = q.totalCount.value_or(total);
  paging["Offset"] = offset;
  paging["Limit"] = limit;
  paging["SortDir"] = sortDir;
  paging["SortBy"] = sortBy.empty() ? "Id" : sortBy;
  if (legacy) {
    paging["Items"] = std::move(items);
    out.payload = std::move(paging);
  } else {
    out.payload = json{{"Items", std::move(items)}, {"Paging", std::move(paging)}};
  }
  return out;
}

}  // namespace cav::emulator
