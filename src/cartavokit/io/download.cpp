/*
 * Lists an entity's files and opens them for download. Listing builds a pager whose records
 * ConstructFile turns into GetFile objects, and the containers hand these out one at a time
 * through NextFile until the end-of-data error. A GetFile resolves its content link, opens a
 * ranged reader on it through s3io::PreSigned, and ReadChecked drains that reader, compares the
 * MD5 where the store gave one and closes it. Containers and readers keep a position, so a second
 * pass needs a new one.
 */
#include "cartavokit/io/download.h"

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/url.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/s3io/getter.h"

namespace cav::cartavokit::io {

using base::Error;
using base::Result;
using connector::Url;

namespace {

// The listing query: "include=TotalCount", the content-resolution flag and
// the extensions, added to what the URL already has.
Error AddListingQuery(Url& url, bool resolve, const std::vector<std::string>& extensions,
                      const connector::Query& extra = {}) {
  CAV_ASSIGN_OR_RETURN(connector::Query q, url.query());
  // Values are appended, so an "include" already in the href stays beside this one.
  q["include"].push_back("TotalCount");
  if (resolve) q["FileHrefContentResolution"].push_back("true");
  if (!extensions.empty()) {
    // The list travels as one parameter value: {".bam", ".bai"} becomes ".bam,.bai".
    std::string joined;
    for (const auto& e : extensions) {
      if (!joined.empty()) joined += ",";
      joined += e;
    }
    q["Extensions"].push_back(joined);
  }
  // Unlike the appends above, this replaces what the URL had under the name: an href with
  // "SortBy=Size" is still sorted by "Name" when LogFiles asks for it.
  for (const auto& [k, v] : extra) q[k] = v;
  url.SetQuery(q);
  return Error();
}

// Checks the entity and its href before building the pager, so a bad one comes back as an error
// that ListingContainer can hold until it is read. ConstructFile is passed as the item constructor
// because AsFile expects the type it makes.
Result<connector::PaginatorPtr> Listing(const ConnectorPtr& connector, const EntityPtr& entity,
                                        std::string_view suffix, bool resolve,
                                        const std::vector<std::string>& extensions,
                                        const connector::Query& extra = {}) {
  if (!entity) return Error::New("no entity to list files of");
  CAV_ASSIGN_OR_RETURN(Url url, entity::HrefURL(connector, entity->Href(), suffix));
  CAV_RETURN_IF_ERROR(AddListingQuery(url, resolve, extensions, extra));
  return connector::NewPaginator(connector, std::move(url), ConstructFile);
}

// Passes the pager's error on unchanged, end of data included, since MultiContainer tests for that
// error to move to its next listing. The cast matches the exact type GetFilePtr and no other
// pointer to a file.
Result<GetterPtr> AsFile(Result<connector::Item> item) {
  if (!item.ok()) return item.error();
  if (const auto* f = std::any_cast<GetFilePtr>(&item.value())) return GetterPtr(*f);
  return Error::New("cannot download this object");
}

// The files of one entity over an offset pager. A listing that could not be
// built (a bad href) reports that failure when read.
class ListingContainer : public GetterContainer {
 public:
  ListingContainer(EntityPtr entity, Result<connector::PaginatorPtr> pager)
      : entity_(std::move(entity)), pager_(std::move(pager)) {}

  EntityPtr Entity() override { return entity_; }
  Result<GetterPtr> NextFile() override {
    if (!pager_.ok()) return pager_.error();
    return AsFile((*pager_)->Next());
  }
  Result<std::int64_t> Total() override {
    if (!pager_.ok()) return pager_.error();
    return (*pager_)->Total();
  }

 private:
  EntityPtr entity_;
  Result<connector::PaginatorPtr> pager_;
};

// Files already in memory.
class FixedContainer : public GetterContainer {
 public:
  FixedContainer(EntityPtr entity, std::vector<GetterPtr> files)
      : entity_(std::move(entity)), files_(std::move(files)) {}

  EntityPtr Entity() override { return entity_; }
  Result<GetterPtr> NextFile() override {
    // The end is reported again on further calls, as next_ stays at the size of the list.
    if (next_ >= files_.size()) return connector::EndOfData();
    return files_[next_++];
  }
  Result<std::int64_t> Total() override { return static_cast<std::int64_t>(files_.size()); }

 private:
  EntityPtr entity_;
  std::vector<GetterPtr> files_;
  size_t next_ = 0;
};

// The listings of several entities, read one after the other.
class MultiContainer : public GetterContainer {
 public:
  explicit MultiContainer(std::vector<GetterContainerPtr> parts) : parts_(std::move(parts)) {}

  // NextFile leaves current_ on the listing it took a file from, so this entity belongs to the
  // file just returned. It is null once the listings have run out.
  EntityPtr Entity() override { return current_ < parts_.size() ? parts_[current_]->Entity() : nullptr; }

  Result<GetterPtr> NextFile() override {
    while (current_ < parts_.size()) {
      Result<GetterPtr> f = parts_[current_]->NextFile();
      if (f.ok()) return f;
      // Another failure leaves current_ where it is, so the next call asks the same listing again
      // instead of silently skipping its remaining files.
      if (!connector::IsEndOfData(f.error())) return f.error();
      ++current_;  // listings without files are passed over
    }
    return connector::EndOfData();
  }

  // Sums every listing's total without moving the reading position.
  Result<std::int64_t> Total() override {
    std::int64_t sum = 0;
    for (const auto& part : parts_) {
      // The first listing that cannot give its total fails the whole sum, so a partial figure is
      // not passed off as the total.
      CAV_ASSIGN_OR_RETURN(std::int64_t n, part->Total());
      sum += n;
    }
    return sum;
  }

 private:
  std::vector<GetterContainerPtr> parts_;
  size_t current_ = 0;
};

// Presents the store's s3io::Getter, which it owns, as the ReadSumCloser that this package's
// callers read from. Calls are forwarded, except that StoreMD5 answers from a copy taken at
// construction.
class RangedReader : public ReadSumCloser {
 public:
  // Moving out the reader leaves the header of the opened reply in place, so the MD5 can still be
  // read from it afterwards.
  explicit RangedReader(s3io::OpenedReader opened)
      : reader_(std::move(opened.reader)), storeMD5_(s3io::ReplyMD5(opened.header)) {}
  Error Close() override { return reader_->Close(); }
  Result<size_t> Read(char* buf, size_t len) override { return reader_->Read(buf, len); }
  std::string Sum(std::string prefix) const override { return reader_->Sum(std::move(prefix)); }
  std::string StoreMD5() const override { return storeMD5_; }
  Result<std::int64_t> ReadAllAt(const WriteAt& writeAt, bool digest,
                                 const std::function<void(std::int64_t)>& progress) override {
    return reader_->Drain(writeAt, digest, progress);
  }

 private:
  std::unique_ptr<s3io::Getter> reader_;
  std::string storeMD5_;  // from the store's first reply
};

// Reads the whole of r into writeAt, digesting it only where the store's
// reply gives the MD5 to compare it with, and closes r; the first failure
// of the read, the digest and the close.
Result<std::int64_t> ReadChecked(ReadSumCloser& r, const ReadSumCloser::WriteAt& writeAt,
                                 const std::function<void(std::int64_t)>& progress) {
  const std::string storeMD5 = r.StoreMD5();
  // Without an MD5 from the store there is nothing to compare, so the cost of digesting is saved
  // and the content goes unchecked.
  const bool digest = !storeMD5.empty();
  Result<std::int64_t> n = r.ReadAllAt(writeAt, digest, progress);
  // The sum is taken while the reader is still open. After a failed read it means nothing, but
  // then the read's error is returned before it is looked at.
  std::string sum = digest ? r.Sum() : std::string();
  // Closing joins whatever may still write.
  Error closed = r.Close();
  // Close has already run, so the reader is closed on each of these returns. The read's error
  // comes first because a cut-off read would also fail the MD5 comparison and hide the real cause.
  if (!n.ok()) return n.error();
  if (digest) CAV_RETURN_IF_ERROR(s3io::CheckMD5(storeMD5, sum));
  if (closed) return closed;
  return n;
}

}  // namespace

// The general way to fetch: open a reader, then drain and check it. GetFile overrides it to let
// the first reply deliver the content as well.
Result<std::int64_t> Getter::Fetch(const ReadSumCloser::WriteAt& writeAt,
                                   const std::function<void(std::int64_t)>& progress,
                                   const ReadOptions& options) const {
  CAV_ASSIGN_OR_RETURN(std::unique_ptr<ReadSumCloser> r, Open(options));
  return ReadChecked(*r, writeAt, progress);
}

Result<std::string> GetFile::URL() const {
  CAV_ASSIGN_OR_RETURN(Url u, ContentUrl());
  return u.String();
}

Result<Url> GetFile::ContentUrl() const {
  std::string address = record().HrefContent;
  if (address.empty()) {
    // A record with Id "77" and no HrefContent gets the address for "/v1pre3/files/77/content".
    // Both kinds of address then go through ResolveLink, so they meet the same checks.
    CAV_ASSIGN_OR_RETURN(Url u, connector()->URLf("/v1pre3/files/%s/content", {record().Id}));
    address = u.String();
  }
  return base::ResolveLink(connector()->Host(), "content link", address);
}

Result<std::unique_ptr<ReadSumCloser>> GetFile::Open(const ReadOptions& options) const {
  // Null means that no content is written while opening; the caller reads it from the returned
  // reader.
  return OpenReader(options, nullptr);
}

Result<std::unique_ptr<ReadSumCloser>> GetFile::OpenReader(const ReadOptions& options,
                                                           const s3io::FirstBody* into) const {
  CAV_ASSIGN_OR_RETURN(Url u, ContentUrl());
  s3io::Config config = s3io::Default();
  // Zero or a negative number keeps the value of the s3io default, and so does a null cancel
  // below.
  if (options.concurrency > 0) config.concurrency = options.concurrency;
  if (options.partSize > 0) config.partSize = options.partSize;
  if (options.cancel != nullptr) config.cancel = options.cancel;
  base::http::Headers headers;
  // The origin is compared after the link has been resolved, so a relative HrefContent counts as
  // the API server's own and gets the token, while a link to another scheme, host or port goes
  // without it.
  if (u.SameOrigin(connector()->Host())) headers.Set("X-Access-Token", connector()->AccessToken());
  config.headers = std::move(headers);
  CAV_ASSIGN_OR_RETURN(s3io::OpenedReader opened, s3io::PreSigned(&config, u.String(), into));
  return std::unique_ptr<ReadSumCloser>(std::make_unique<RangedReader>(std::move(opened)));
}

Result<std::int64_t> GetFile::Fetch(const ReadSumCloser::WriteAt& writeAt,
                                    const std::function<void(std::int64_t)>& progress,
                                    const ReadOptions& options) const {
  // Declared before the reader, so it is still alive while the reader is destroyed. The same
  // writeAt and progress serve the first reply and the drain that follows.
  s3io::FirstBody into{writeAt, progress};
  CAV_ASSIGN_OR_RETURN(std::unique_ptr<ReadSumCloser> r, OpenReader(options, &into));
  return ReadChecked(*r, writeAt, progress);
}

Error GetFile::SizeError() const {
  // FileSize returns the record's number whether or not the listing had one, so a caller must ask
  // here before relying on it.
  if (!sizeListed_) return Error::New("the listing gives no size");
  return Getter::SizeError();
}

namespace {

// A file record decoded, bound to the connector.
Result<std::shared_ptr<GetFile>> DecodeFile(const ConnectorPtr& connector, const nlohmann::json& item) {
  auto f = std::make_shared<GetFile>(connector, std::make_shared<entity::models::GetFile>());
  CAV_RETURN_IF_ERROR(schema::DecodeInto(schema::MutRef(f->record()), item));
  // Decoding alone cannot tell a missing size from a real 0, so the JSON is asked: "Size": 0
  // counts as listed, while null or no "Size" does not. A non-object has no members to search and
  // takes the end iterator instead.
  auto size = item.is_object() ? item.find("Size") : item.end();
  f->SetSizeListed(size != item.end() && !size->is_null());
  return f;
}

}  // namespace

Result<connector::Item> ConstructFile(const ConnectorPtr& connector, const nlohmann::json& item) {
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<GetFile> f, DecodeFile(connector, item));
  // The conversion to the pointer-to-const type is needed: std::any remembers the exact type, and
  // AsFile would not find a plain shared_ptr<GetFile>.
  return connector::Item(GetFilePtr(std::move(f)));
}

GetterContainerPtr NewGetterContainer(const ConnectorPtr& connector, bool resolve, EntityPtr entity,
                                      const std::vector<std::string>& extensions) {
  // This must come before the next statement, which moves the entity away.
  auto pager = Listing(connector, entity, "/files", resolve, extensions);
  return std::make_shared<ListingContainer>(std::move(entity), std::move(pager));
}

GetterContainerPtr LogFiles(const ConnectorPtr& connector, bool resolve, EntityPtr entity,
                            const std::vector<std::string>& extensions) {
  auto pager = Listing(connector, entity, "/logfiles", resolve, extensions,
                       {{"SortBy", {"Name"}}, {"SortDir", {"asc"}}});
  return std::make_shared<ListingContainer>(std::move(entity), std::move(pager));
}

// std::any matches exact types without converting, so pointers to const and to non-const entities
// are tried one after the other.
EntityPtr EntityPointerItem(const connector::Item& item) {
  if (const auto* e = std::any_cast<EntityPtr>(&item)) return *e;
  if (const auto* e = std::any_cast<std::shared_ptr<connector::Entity>>(&item)) return *e;
  return nullptr;
}

Result<GetterContainerPtr> NewMultiGetterContainer(const ConnectorPtr& connector, bool resolve,
                                                   EntityPtr /*entity*/, connector::Paginator& collection,
                                                   const std::vector<std::string>& extensions,
                                                   const EntityOf& entityOf) {
  std::vector<GetterContainerPtr> parts;
  // The collection is read to its end here, but the containers made for its items send nothing
  // until they are read. An item without an entity stops the walk, and the containers gathered so
  // far are dropped.
  Error err = connector::Walk(collection, [&](connector::Item& item) -> Error {
    EntityPtr e = entityOf ? entityOf(item) : EntityPointerItem(item);
    if (!e) return Error::New("entity does not link to files");
    parts.push_back(NewGetterContainer(connector, resolve, std::move(e), extensions));
    return Error();
  });
  if (err) return err;
  return GetterContainerPtr(std::make_shared<MultiContainer>(std::move(parts)));
}

Result<GetFilePtr> File(const ConnectorPtr& connector, bool resolve, const std::string& href) {
  CAV_ASSIGN_OR_RETURN(Url url, entity::HrefURL(connector, href));
  CAV_RETURN_IF_ERROR(AddListingQuery(url, resolve, {}));
  base::http::Request req;
  req.method = "GET";
  req.url = url.String();
  CAV_ASSIGN_OR_RETURN(connector::Payload payload, connector->Do(std::move(req)));
  // A reply without a body and one whose body is JSON null are both refused, as neither holds a
  // record to decode.
  if (!payload.has_value() || payload->is_null()) {
    return base::Errorf("no file record in the reply for {}", base::http::CapReplyText(entity::Quote(href)));
  }
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<GetFile> f, DecodeFile(connector, *payload));
  return GetFilePtr(std::move(f));
}

Result<GetterContainerPtr> NewFileGetterContainer(const ConnectorPtr& connector, bool resolve,
                                                  EntityPtr entity, const std::vector<std::string>&) {
  if (!entity) return Error::New("no entity to list files of");
  CAV_ASSIGN_OR_RETURN(GetFilePtr f, File(connector, resolve, entity->Href()));
  // With the one file already read, Total is 1 and the second NextFile reports the end.
  return GetterContainerPtr(std::make_shared<FixedContainer>(std::move(entity), std::vector<GetterPtr>{f}));
}

}  // namespace cav::cartavokit::io
