/*
 * Follows an account's history link page by page and hands out its records one at a time.
 * Feed::New fixes the address, order and page size; NextRecord serves the records at hand and
 * calls ReadPage only when they run out. ReadPage stores the next cursor and the flags by which
 * NextRecord decides between another request, the end of the data and an error. Reading changes
 * this state without a lock, so one feed must not be read from several threads at once.
 */
#include "cartavokit/history/history.h"

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/url.h"
#include "base/utf8.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::history {

using base::Error;
using base::Result;

const schema::RecordSchema& Record::schema() {
  using Self = Record;
  static const schema::RecordSchema s("Record", {
      CAV_FIELD(Id),
      CAV_FIELD(DateCreated),
      CAV_FIELD(ResourceType),
      CAV_FIELD(ResourceId),
      CAV_FIELD(ActingUserId),
      CAV_FIELD(ActingUserName),
      CAV_FIELD(LoggedInUserId),
      CAV_FIELD(LoggedInUserName),
      CAV_FIELD(IpAddress),
      CAV_FIELD(EventType),
      CAV_FIELD(FieldChanges),
      CAV_FIELD(Metadata),
  });
  return s;
}

namespace {

struct CursorPaging {
  std::int64_t TotalCount = 0;
  std::string After;
  std::string Before;
  static const schema::RecordSchema& schema() {
    using Self = CursorPaging;
    static const schema::RecordSchema s("cursorPaging", {
        CAV_FIELD(TotalCount),
        CAV_FIELD(After),
        CAV_FIELD(Before),
    });
    return s;
  }
};

// The envelope of one reply: its records, and the paging that says where to go on.
struct HistoryPage {
  schema::List<Record> Items;
  CursorPaging Paging;
  static const schema::RecordSchema& schema() {
    using Self = HistoryPage;
    static const schema::RecordSchema s("historyPage", {
        CAV_FIELD(Items),
        CAV_FIELD(Paging),
    });
    return s;
  }
};

}  // namespace

Result<std::shared_ptr<Feed>> Feed::New(connector::ConnectorPtr connector, const std::string& link,
                                        int direction, int pageSize) {
  // An empty link would name the API root, which is no feed.
  if (link.empty()) return Error::New("the history link is empty");
  // The link came in the API server's reply: it is resolved against that
  // server, and anything but the web's two schemes with a host is refused
  // here, before it could be sent and retried as a failing transport.
  CAV_ASSIGN_OR_RETURN(connector::Url url, base::ResolveLink(connector->Host(), "history link", link));
  // Starting from the link's own query keeps its other parameters. With a direction of 0 and a
  // page size of 0, the link's own "SortDir" and "Limit" stay as they came.
  CAV_ASSIGN_OR_RETURN(connector::Query q, url.query());
  if (direction == kNewestFirst) q["SortDir"] = {"desc"};
  if (direction == kOldestFirst) q["SortDir"] = {"asc"};
  if (pageSize > 0) q["Limit"] = {std::to_string(pageSize)};
  url.SetQuery(q);
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<Feed> f(new Feed());
  f->connector_ = std::move(connector);
  f->url_ = std::move(url);
  f->direction_ = direction;
  return f;
}

// Forgets the cursors already sent, so going back to an earlier one is not taken for a circle. The
// total is kept from the last page read.
void Feed::SetCursor(std::string cursor) {
  cursor_ = std::move(cursor);
  records_.clear();
  read_ = false;
  exhausted_ = false;
  sentCursors_.clear();
  repeated_.reset();
}

Error Feed::ReadPage() {
  // The first page is asked for without "After", unless SetCursor gave a cursor beforehand.
  if (cursor_.has_value() && !cursor_->empty()) {
    CAV_ASSIGN_OR_RETURN(connector::Query q, url_.query());
    q["After"] = {*cursor_};
    url_.SetQuery(q);
    sentCursors_.insert(*cursor_);
  }
  base::http::Request req;
  req.url = url_.String();
  // The connector traces every request and sends the token only to its own
  // server, so a link to another host is followed without it.
  Result<connector::Payload> payload = connector_->Do(req);
  if (!payload.ok()) return payload.error();
  HistoryPage page;
  // A reply without a payload leaves the page empty, which the next line treats as the end of the
  // data.
  if (payload->has_value()) CAV_RETURN_IF_ERROR(schema::DecodeInto(schema::MutRef(page), **payload));
  if (page.Items.empty()) return connector::EndOfData();
  records_.assign(page.Items.begin(), page.Items.end());
  total_ = page.Paging.TotalCount;
  cursor_ = page.Paging.After;
  read_ = true;
  exhausted_ = page.Paging.After.empty();
  // If page 1 names A, page 2 names B and page 3 names A again, A was already sent for page 2, so
  // it is noted here. An empty cursor is never in the set and cannot match.
  if (sentCursors_.count(page.Paging.After) != 0) repeated_ = page.Paging.After;
  return Error();
}

Result<Record> Feed::NextRecord() {
  // The end and the repeated cursor are looked at only once the records are used up, so the last
  // page is handed out in full first.
  if (records_.empty()) {
    if (repeated_) {
      return base::Errorf("the activity feed names the cursor {} a second time",
                          base::http::CapReplyText(base::Quote(*repeated_)));
    }
    if (exhausted_) return connector::EndOfData();
    if (read_ && (!cursor_.has_value() || cursor_->empty())) return connector::EndOfData();
    CAV_RETURN_IF_ERROR(ReadPage());
  }
  Record r = std::move(records_.front());
  records_.pop_front();
  return r;
}

Result<connector::Item> Feed::Next() {
  CAV_ASSIGN_OR_RETURN(Record r, NextRecord());
  return connector::Item(std::move(r));
}

Result<int64_t> Feed::Total() {
  // Records read here stay queued, so a later NextRecord returns them without a second request.
  if (!total_.has_value()) CAV_RETURN_IF_ERROR(ReadPage());
  return *total_;
}

}  // namespace cav::cartavokit::history
