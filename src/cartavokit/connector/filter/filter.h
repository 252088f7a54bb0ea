// Typed query filters of the platform's collection listings.
//
// A Filter is one query condition: a key and a value text. The filter kinds
// below are texts whose key is fixed; they convert to Filter implicitly, so a
// lister takes a std::vector<Filter> whatever kinds its caller has.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace cav::cartavokit::connector::filter {

// One query condition. Key() is the query key, String() the query value.
class Filter {
 public:
  Filter() = default;
  Filter(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
  const std::string& Key() const { return key_; }
  const std::string& String() const { return value_; }
  friend bool operator==(const Filter&, const Filter&) = default;

 private:
  std::string key_;
  std::string value_;
};

// A text whose filter key is fixed by Tag::kKey. Distinct tags make distinct
// types even where two kinds share a key ("Status").
template <typename Tag>
class Kind {
 public:
  static constexpr std::string_view kKey = Tag::kKey;
  Kind() = default;
  Kind(std::string value) : value_(std::move(value)) {}  // NOLINT: a kind is its text
  Kind(const char* value) : value_(value) {}             // NOLINT
  std::string Key() const { return std::string(kKey); }
  const std::string& String() const { return value_; }
  bool empty() const { return value_.empty(); }
  operator Filter() const { return Filter(Key(), value_); }  // NOLINT: kinds are filters
  friend bool operator==(const Kind&, const Kind&) = default;

 private:
  std::string value_;
};

#define CAV_FILTER_KIND(Name, key)                       \
  struct Name##Tag {                                     \
    static constexpr std::string_view kKey = key;        \
  };                                                     \
  using Name = Kind<Name##Tag>

CAV_FILTER_KIND(ExecutionStatus, "ExecutionStatus");
CAV_FILTER_KIND(QcStatus, "QcStatus");
CAV_FILTER_KIND(DeliveryStatus, "DeliveryStatus");
CAV_FILTER_KIND(UploadStatus, "UploadStatus");
CAV_FILTER_KIND(BioSampleStatus, "Status");
CAV_FILTER_KIND(ValidationStatus, "ValidationStatus");
CAV_FILTER_KIND(RunStatus, "Status");
CAV_FILTER_KIND(InstrumentType, "InstrumentType");
CAV_FILTER_KIND(InstrumentRunStatus, "SequencingStatus");
CAV_FILTER_KIND(UploadRunStatus, "UploadStatus");
CAV_FILTER_KIND(ProjectName, "name");
CAV_FILTER_KIND(ApplicationCategory, "category");

#undef CAV_FILTER_KIND

// The query key of a dataset-type filter; its value is the type's Id.
inline constexpr std::string_view kDataSetTypeKey = "DatasetTypes";
// The filter of one dataset type (--is-type, and with a flag --like-type and
// --not-type).
inline Filter DataSetTypeFilter(std::string id) { return Filter(std::string(kDataSetTypeKey), std::move(id)); }

// Flag numbers: how a value is compared by the service.
inline constexpr int kPlain = 0;    // no prefix
inline constexpr int kLike = 1;     // "~"
inline constexpr int kNot = 2;      // "-"
inline constexpr int kNotLike = 3;  // "-~"

// The prefix of a flag number; none for 0 or an unlisted number.
std::string_view FlagPrefix(int flag);
// A filter with f's key and its value behind the prefix of flag.
Filter Flag(const Filter& f, int flag);

}  // namespace cav::cartavokit::connector::filter
