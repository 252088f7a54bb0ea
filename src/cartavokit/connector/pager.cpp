#include "cartavokit/connector/pager.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "cartavokit/connector/json_util.h"

namespace cav::cartavokit::connector {

using nlohmann::json;

const base::Error& StopWalk() { return EndOfData(); }

const base::Error& NoItemFound() {
  static const base::Error kNone = base::Error::New("no item found");
  return kNone;
}

namespace {

struct PageInfo {
  std::optional<int64_t> total;
  std::optional<int64_t> displayed;
  std::optional<int64_t> offset;
  std::optional<int64_t> limit;
  std::vector<json> items;
};

base::Error IntMember(const json& obj, std::string_view key, std::optional<int64_t>& out) {
  const json* v = FindMember(obj, key);
  if (v == nullptr || v->is_null()) return base::Error();
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return base::Error();
  }
  if (v->is_number_unsigned()) return base::Errorf("{} is out of range", key);
  return base::Errorf("cannot decode {} into integer field {}", KindName(*v), key);
}

base::Error TextMember(const json& obj, std::string_view key) {
  const json* v = FindMember(obj, key);
  if (v == nullptr || v->is_null() || v->is_string()) return base::Error();
  return base::Errorf("cannot decode {} into text field {}", KindName(*v), key);
}

base::Error DecodePage(json& payload, PageInfo& page) {
  if (payload.is_null()) return base::Error();
  if (!payload.is_object()) return base::Errorf("cannot decode {} as a page", KindName(payload));
  const json* paging = &payload;
  if (const json* pg = FindMember(payload, "Paging"); pg != nullptr && !pg->is_null()) {
    if (!pg->is_object()) return base::Errorf("cannot decode {} into Paging", KindName(*pg));
    paging = pg;
  }
  for (auto key : {"SortDir", "SortBy", "After"}) CAV_RETURN_IF_ERROR(TextMember(*paging, key));
  CAV_RETURN_IF_ERROR(IntMember(*paging, "TotalCount", page.total));
  CAV_RETURN_IF_ERROR(IntMember(*paging, "DisplayedCount", page.displayed));
  CAV_RETURN_IF_ERROR(IntMember(*paging, "Offset", page.offset));
  CAV_RETURN_IF_ERROR(IntMember(*paging, "Limit", page.limit));
  if (json* items = FindMember(payload, "Items"); items != nullptr && !items->is_null()) {
    if (!items->is_array()) return base::Errorf("cannot decode {} into Items", KindName(*items));
    page.items = std::move(items->get_ref<json::array_t&>());
  }
  return base::Error();
}

class OffsetPager final : public Paginator {
 public:
  OffsetPager(ConnectorPtr connector, Url url, ConstructorFn constructor)
      : url_(std::move(url)), connector_(std::move(connector)), constructor_(std::move(constructor)) {}

  base::Result<Item> Next() override {
    if (failed_) return failed_;
    if (!firstRead_) CAV_RETURN_IF_ERROR(ReadPage());
    if (next_ == items_.size()) {
      if (Exhausted()) return EndOfData();
      CAV_RETURN_IF_ERROR(ReadPage());
    }
    if (next_ == items_.size()) {
      done_ = true;  // a page without items ends the collection
      return EndOfData();
    }
    json item = std::move(items_[next_++]);
    if (next_ == items_.size()) {
      items_.clear();
      next_ = 0;
    }
    if (!constructor_) return Item(std::move(item));
    return constructor_(connector_, item);
  }

  base::Result<int64_t> Total() override {
    if (failed_) return failed_;
    if (!firstRead_) CAV_RETURN_IF_ERROR(ReadPage());
    return total_.value_or(reported_);
  }

 private:
  // True when no further page is asked for: the offset reached or passed the
  // service's total, or a page came back short or empty.
  bool Exhausted() const {
    if (done_) return true;
    return total_.has_value() && reported_ >= *total_;
  }

  // One digest per item, enough to tell a page sent again from the next one
  // without keeping the page: of its "Id" where it has one, so that an item
  // sent again with a field changed is still the same item, else of the
  // whole item.
  static std::vector<size_t> Digests(const std::vector<json>& items) {
    std::vector<size_t> out;
    out.reserve(items.size());
    for (const json& item : items) {
      const json* id = item.is_object() ? FindMember(item, "Id") : nullptr;
      std::string key = id != nullptr && !id->is_null()
                            ? "Id " + id->dump(-1, ' ', false, json::error_handler_t::replace)
                            : item.dump(-1, ' ', false, json::error_handler_t::replace);
      out.push_back(std::hash<std::string>{}(key));
    }
    return out;
  }

  // How many of digests were among the previous page's.
  size_t Repeated(const std::vector<size_t>& digests) const {
    if (previous_.empty()) return 0;
    std::unordered_set<size_t> seen(previous_.begin(), previous_.end());
    size_t n = 0;
    for (size_t d : digests) n += seen.count(d);
    return n;
  }

  base::Error ReadPage() {
    Url u = url_;
    auto q = u.query();
    if (!q.ok()) return q.error().Wrap("reading the collection's query");
    (*q)["Offset"] = {std::to_string(reported_)};
    (*q)["Limit"] = {std::to_string(Limit)};
    u.SetQuery(*q);
    base::http::Request r;
    r.method = "GET";
    r.url = u.String();
    auto payload = connector_->Do(std::move(r));
    if (!payload.ok()) return payload.error();
    CAV_RETURN_IF_ERROR(RequireRecord(*payload, "GET", u));
    PageInfo page;
    if (!payload->has_value()) {
      if (!firstRead_) total_ = 0;
      done_ = true;
    } else if (base::Error err = DecodePage(**payload, page)) {
      return err.Wrap(fmt::format("Unpack page at offset {}", reported_));
    }
    std::vector<size_t> digests = Digests(page.items);
    // A service that ignores "Offset" sends the first page again for every
    // offset; reading on would repeat items until a total that may be
    // anything, or forever without one.
    if (page.offset && *page.offset != reported_) {
      failed_ = base::Errorf(
          "listing {}: the service ignored the offset (asked for offset {}, the reply is for offset {})", url_.path,
          reported_, *page.offset);
      return failed_;
    }
    // A page most of whose items were on the previous one is the same page
    // again, even with an item or a field changed: a live collection shifts
    // by the few items added or removed meanwhile, never by most of a page.
    if (size_t repeated = Repeated(digests); repeated * 2 > digests.size()) {
      if (repeated == digests.size() && digests == previous_) {
        failed_ = base::Errorf(
            "listing {}: the service ignored the offset (the page at offset {} repeats the previous page)", url_.path,
            reported_);
      } else {
        failed_ = base::Errorf(
            "listing {}: the service ignored the offset (the page at offset {} repeats {} of its {} items from the "
            "previous page)",
            url_.path, reported_, repeated, digests.size());
      }
      return failed_;
    }
    previous_ = std::move(digests);
    if (!firstRead_ && page.total) total_ = page.total;
    firstRead_ = true;
    int64_t received = static_cast<int64_t>(page.items.size());
    // A page that reports no displayed count still moves the offset by what
    // it carried, so the same page is never asked for again.
    reported_ += page.displayed.value_or(0) > 0 ? *page.displayed : received;
    int64_t asked = page.limit.value_or(0) > 0 ? std::min(*page.limit, Limit) : Limit;
    if (received < asked) done_ = true;
    items_ = std::move(page.items);
    next_ = 0;
    return base::Error();
  }

  Url url_;
  std::vector<json> items_;
  size_t next_ = 0;
  std::optional<int64_t> total_;  // the first page's "TotalCount"
  int64_t reported_ = 0;          // items reported so far: the next offset
  bool firstRead_ = false;
  bool done_ = false;
  std::vector<size_t> previous_;  // digests of the last page's items
  base::Error failed_;            // set once the service was caught ignoring the offset
  ConnectorPtr connector_;
  ConstructorFn constructor_;
};

class VirtualPager final : public StatefulPaginator {
 public:
  explicit VirtualPager(std::vector<Item> values) : values_(std::move(values)) {}
  base::Result<Item> Next() override {
    if (idx_ >= values_.size()) return EndOfData();
    return values_[idx_++];
  }
  base::Result<Item> Current() override {
    if (idx_ >= values_.size()) return EndOfData();
    return values_[idx_];
  }
  void Reset() override { idx_ = 0; }
  base::Result<int64_t> Total() override { return static_cast<int64_t>(values_.size()); }

 private:
  std::vector<Item> values_;
  size_t idx_ = 0;
};

}  // namespace

PaginatorPtr NewPaginator(ConnectorPtr connector, Url url, ConstructorFn constructor) {
  return std::make_shared<OffsetPager>(std::move(connector), std::move(url), std::move(constructor));
}

StatefulPaginatorPtr NewVirtualPager(std::vector<Item> values) {
  return std::make_shared<VirtualPager>(std::move(values));
}

base::Error Walk(Paginator& p, const std::function<base::Error(Item&)>& fn) {
  for (;;) {
    auto item = p.Next();
    if (!item.ok()) return IsEndOfData(item.error()) ? base::Error() : item.error();
    base::Error err = fn(*item);
    if (IsEndOfData(err)) return base::Error();
    if (err) return err;
  }
}

base::Result<Item> First(Paginator& p) {
  auto item = p.Next();
  if (item.ok()) return item;
  // A failed request is reported as itself, so that "no item found" always
  // means the collection is empty.
  if (IsEndOfData(item.error())) return NoItemFound();
  return item.error();
}

base::Error Expand(Paginator& p, std::vector<Item>& out) {
  return Walk(p, [&](Item& item) {
    out.push_back(std::move(item));
    return base::Error();
  });
}

base::Error ApplyFilterURL(Url& url, const std::vector<filter::Filter>& filters) {
  if (filters.empty()) return base::Error();
  Query grouped;
  for (const auto& f : filters) grouped[f.Key()].push_back(f.String());
  auto q = url.query();
  if (!q.ok()) return q.error();
  for (const auto& [key, values] : grouped) {
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) joined.push_back(',');
      joined += values[i];
    }
    (*q)[key] = {std::move(joined)};
  }
  url.SetQuery(*q);
  return base::Error();
}

}  // namespace cav::cartavokit::connector
