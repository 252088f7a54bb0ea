// Lazily paged collections of the platform and the walks over them.
//
// A Paginator hands out one item per Next and signals the end with
// EndOfData(). The offset pager asks the service for pages of Limit items
// ("Offset", "Limit" in the query) only as its caller reads; it stops when
// the service's total is reached or a page comes back short or empty, and a
// page that reports no displayed count or no total never makes it ask for
// the same page again or stop before the data ends. A reply whose "Offset"
// is not the one asked for, or most of whose items were on the previous page
// (items compared by "Id" where they carry one, else whole), ends the listing
// with an error saying that the service ignored the offset; every later Next
// and Total returns that error again.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/url.h"

namespace cav::cartavokit::connector {

// One handed-out item: a raw JSON item (nlohmann::json) when the pager has
// no constructor, else whatever the constructor made.
using Item = std::any;

// Turns one raw JSON item into an entity value bound to the connector.
using ConstructorFn = std::function<base::Result<Item>(const ConnectorPtr&, const nlohmann::json& item)>;

class Paginator {
 public:
  virtual ~Paginator() = default;
  // The next item; EndOfData() after the last one, any other error a failure.
  virtual base::Result<Item> Next() = 0;
  // The number of items of the whole collection.
  virtual base::Result<int64_t> Total() = 0;
};
using PaginatorPtr = std::shared_ptr<Paginator>;

// A pager that can also look without moving and rewind; no caller in the
// program uses Current or Reset.
class StatefulPaginator : public Paginator {
 public:
  // The item at the current position without moving, or EndOfData().
  virtual base::Result<Item> Current() = 0;
  // Back to the first item.
  virtual void Reset() = 0;
};
using StatefulPaginatorPtr = std::shared_ptr<StatefulPaginator>;

// The page size of the offset pager.
inline constexpr int64_t Limit = 200;

// An offset pager over GET url (its query, filters included, kept). Nothing
// is requested until the first Next or Total. Total is the first page's
// "TotalCount"; when the service gives none, it is the number of items
// reported so far.
PaginatorPtr NewPaginator(ConnectorPtr connector, Url url, ConstructorFn constructor = nullptr);

// A rewindable pager over items already in memory.
StatefulPaginatorPtr NewVirtualPager(std::vector<Item> values);

// Ends a walk quietly when the walk function returns it; it is EndOfData().
const base::Error& StopWalk();
// The error First returns for an empty collection.
const base::Error& NoItemFound();

// Calls fn with every item; fn returning StopWalk() ends the walk with
// success, another error ends it and is returned.
base::Error Walk(Paginator& p, const std::function<base::Error(Item&)>& fn);
// The first item, or NoItemFound() when Next gave none.
base::Result<Item> First(Paginator& p);
// Appends every item to out; returns the walk's error, so a failing page
// leaves the items read before it in out.
base::Error Expand(Paginator& p, std::vector<Item>& out);

// Merges filters into url's query: values of one key joined by "," replace
// that key's value, other keys stay; keys end up in ascending order.
base::Error ApplyFilterURL(Url& url, const std::vector<filter::Filter>& filters);

}  // namespace cav::cartavokit::connector
