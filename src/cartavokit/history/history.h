// The account activity feed: who did what to which resource, and when, read
// page by page with a cursor ("After"), newest or oldest first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/connector/url.h"
#include "schema/schema.h"

namespace cav::cartavokit::history {

// One activity record.
struct Record {
  std::string Id;
  schema::Date DateCreated;
  std::string ResourceType;
  std::string ResourceId;
  std::string ActingUserId;
  std::string ActingUserName;
  std::string LoggedInUserId;
  std::string LoggedInUserName;
  std::string IpAddress;
  std::string EventType;
  schema::JsonValue FieldChanges;  // one object per changed field
  schema::TextMap Metadata;

  static const schema::RecordSchema& schema();
};

// -1 asks for the newest records first, 1 for the oldest first; any other
// value leaves the order to the service.
inline constexpr int kNewestFirst = -1;
inline constexpr int kOldestFirst = 1;

// A Paginator of Record values. The feed ends when a page comes back without
// items or when the page that was read named no cursor to go on with: the
// first page is never asked for again. A page whose cursor was already sent
// (the service goes round in a circle) ends the feed with an error once its
// records are handed out. Every page goes through the connector's Do, so it
// is traced like any request, and the token is sent only when the link
// names the connector's own server; links to other hosts are followed
// without it.
class Feed : public connector::Paginator {
 public:
  // The link is resolved against the connector's server (base::ResolveLink):
  // an absolute link is taken whole, "//host/p" names its own host, a
  // relative one a resource of the server; an empty link, and one that
  // cannot be fetched, are refused before any request. "SortDir"
  // is set by the direction, "Limit" to the page size when it is positive.
  static base::Result<std::shared_ptr<Feed>> New(connector::ConnectorPtr connector,
                                                 const std::string& link, int direction,
                                                 int pageSize);

  base::Result<Record> NextRecord();
  base::Result<connector::Item> Next() override;
  // The total of the last page read, reading the first page if none was.
  base::Result<int64_t> Total() override;
  // The cursor of the page after the last one read, and a cursor to go on
  // from: the next read asks for the page after it; records at hand are
  // dropped. No command resumes a feed from a cursor.
  const std::optional<std::string>& Cursor() const { return cursor_; }
  void SetCursor(std::string cursor);

 private:
  Feed() = default;
  base::Error ReadPage();

  connector::ConnectorPtr connector_;
  connector::Url url_;
  std::optional<int64_t> total_;
  int direction_ = 0;
  std::optional<std::string> cursor_;
  bool read_ = false;       // a page has been read since the cursor was last set
  bool exhausted_ = false;  // the last page named no further cursor
  std::set<std::string> sentCursors_;     // cursors asked for since the cursor was last set
  std::optional<std::string> repeated_;  // a cursor named again by the last page read
  std::deque<Record> records_;
};

}  // namespace cav::cartavokit::history
