// In-memory resources of the platform emulator, keyed by their escaped URL
// paths. A collection lists records and serves pages; each record of a
// collection is also an item at the collection's item path ("{Id}" replaced
// by the record's escaped Id). Thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cav::emulator {

using Params = std::map<std::string, std::vector<std::string>>;

// Deliberate paging faults of one collection, for clients that must survive
// them.
struct PagingQuirks {
  std::optional<int64_t> totalCount;  // reported instead of the true total
  bool omitTotal = false;             // leave "TotalCount" out
  bool omitDisplayed = false;         // leave "DisplayedCount" out
  bool zeroDisplayed = false;         // report "DisplayedCount" 0
};

struct CollectionSpec {
  std::string path;         // "/v2/runs"
  std::string itemPattern;  // "/v2/runs/{Id}"; empty: items are not addressable
  // Query key -> dotted record field ("DatasetTypes" -> "DataSetType.Id").
  // Keys not listed filter on the record field of the same name.
  std::map<std::string, std::string> filterFields;
  int64_t defaultLimit = 10;
  int64_t maxLimit = 1024;
  PagingQuirks quirks;
};

class Store {
 public:
  // Adds what a fixture document holds (see fixtures/demo.json): "documents"
  // (path -> object) and "collections" (each a CollectionSpec's fields with "records" and "refs").
  // Returns an error text, empty on success.
  std::string Load(const nlohmann::json& fixture);
  void Clear();

  void AddCollection(CollectionSpec spec);
  // Appends a record (an "Id" is made when it has none) and returns its Id.
  std::string AddRecord(const std::string& collection, nlohmann::json record);
  // Lists an existing item in another collection too.
  bool AddRef(const std::string& collection, const std::string& itemPath);
  void SetQuirks(const std::string& collection, PagingQuirks quirks);
  void PutDocument(const std::string& path, nlohmann::json doc);

  bool HasCollection(const std::string& path) const;
  std::optional<nlohmann::json> Get(const std::string& path) const;
  // Merges the members of patch into the item; false when there is none.
  bool Merge(const std::string& path, const nlohmann::json& patch);
  // Removes an item from every collection; false when there is none.
  bool Remove(const std::string& path);
  // Empties a collection; its items go too.
  void ClearCollection(const std::string& path);

  // One page of a collection honouring Offset, Limit, SortBy, SortDir and
  // filters, in the newer bare form ({"Items", "Paging"}) or, with legacy,
  // the older flat form. An error text on bad paging parameters.
  struct PageResult {
    nlohmann::json payload;
    std::string error;
  };
  PageResult Page(const std::string& path, const Params& params, bool legacy) const;

 private:
  struct Collection {
    CollectionSpec spec;
    std::vector<std::shared_ptr<nlohmann::json>> records;
  };
  mutable std::mutex mu_;
  std::map<std::string, Collection> collections_;
  std::map<std::string, std::shared_ptr<nlohmann::json>> items_;
  int64_t nextId_ = 1000;
};

// The record member at a dotted path, keys matched without regard to case.
const nlohmann::json* FieldAt(const nlohmann::json& record, const std::string& dotted);
// Percent-escapes one path segment.
std::string EscapeSegment(const std::string& s);

}  // namespace cav::emulator
