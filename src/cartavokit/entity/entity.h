// The entity framework: the shape every entity wrapper shares and the
// stateless operations through which wrappers, views and commands reach the
// service: constructors (a raw JSON item to a wrapper), getters (one entity by
// identifier), listers (offset pagers with query filters), creators, field
// updates by name, and deletes.
//
// A wrapper pairs one record of entity/models with the connector it came
// from; follow-up requests go through that connector. A wrapper is written:
//
//   class Project : public entity::Wrapper<models::Project>, public connector::Entity {
//    public:
//     using Wrapper::Wrapper;
//     std::string Href() const override { return entity::Path("/v1pre3/projects/%s", record().Id); }
//     std::string ID() const override { return record().Id; }
//     std::string Name() const override { return record().Name; }
//     std::any Model() const override { return ModelValue(); }
//   };
//
// and its constructor and getter are one line each:
//
//   connector::ConstructorFn constructor::Project = entity::Construct<Project>();
//   entity::GetOne<Project>(conn, "/v1pre3/projects/%s", id);
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/pager.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity {

using connector::ConnectorPtr;

// What Entity::Model() holds: the wrapper's record seen through its schema,
// kept alive by `keep`. Flatten or encode it with schema::Encode(ref).
struct ModelRef {
  std::shared_ptr<const void> keep;
  schema::ConstRecordRef ref;
};

// The record a Model() value refers to, or an empty ref when the value holds
// no ModelRef.
schema::ConstRecordRef RecordOf(const std::any& model);

// A text in double quotes with backslash escapes (the "%q" of messages).
using base::Quote;

// The shared part of every wrapper: the connector and the record. The record
// is held by reference: copies of a wrapper share it, so a change decoded
// into it (a rename, an update) reaches every holder.
template <class R>
class Wrapper {
 public:
  using Record = R;

  Wrapper() : record_(std::make_shared<R>()) {}
  Wrapper(ConnectorPtr connector, R record)
      : connector_(std::move(connector)), record_(std::make_shared<R>(std::move(record))) {}
  Wrapper(ConnectorPtr connector, std::shared_ptr<R> record)
      : connector_(std::move(connector)), record_(std::move(record)) {}

  const ConnectorPtr& connector() const { return connector_; }
  R& record() const { return *record_; }
  const std::shared_ptr<R>& recordPtr() const { return record_; }

  // The value Entity::Model() answers.
  std::any ModelValue() const { return ModelRef{record_, schema::Ref(*record_)}; }

 private:
  ConnectorPtr connector_;
  std::shared_ptr<R> record_;
};

// An href: the format's "%s" filled with the values, each escaped as one path
// segment, so the text is an escaped absolute path. Requests to an href
// check it first (HrefURL): an empty value, "." or ".." never reaches the
// service.
std::string Path(std::string_view format, const std::vector<std::string>& values);
inline std::string Path(std::string_view format, const std::string& value) {
  return Path(format, std::vector<std::string>{value});
}

// Decodes a payload into a record in place: members the payload carries
// overwrite fields, the others keep their values. An absent payload (204,
// 205) leaves the record unchanged and is success.
base::Error DecodePayload(schema::RecordRef record, const connector::Payload& payload);
// The same for a reply of Connector::Do, Get or Post.
base::Error DecodeReplyInto(schema::RecordRef record, const base::Result<connector::Payload>& reply);

// A wrapper of type W bound to the connector over a new empty record into
// which item was decoded, and the decoding error (the wrapper then holds what
// the decoding filled). `after` runs on a successful decoding (e.g. type
// inference).
template <class W>
struct Made {
  W value;
  base::Error error;
};
template <class W>
Made<W> Make(const ConnectorPtr& connector, const nlohmann::json& item) {
  W w(connector, std::make_shared<typename W::Record>());
  base::Error err = schema::DecodeInto(schema::MutRef(w.record()), item);
  return {std::move(w), std::move(err)};
}

// The ConstructorFn of wrapper W: the item is a W, or the decoding error.
template <class W>
connector::ConstructorFn Construct() {
  return [](const ConnectorPtr& c, const nlohmann::json& item) -> base::Result<connector::Item> {
    Made<W> m = Make<W>(c, item);
    if (m.error) return m.error;
    return connector::Item(std::move(m.value));
  };
}

// The generic getter: GET of the path made from format and values, the
// payload decoded into a new W bound to the connector (GetInto decodes into
// a record in place). The connector's error is returned unchanged; so is a
// decoding error. A reply without a record (204, 205, null) fails with
// "GET <path>: the reply holds no record" (connector::RequireGotRecord).
base::Error GetInto(const ConnectorPtr& connector, schema::RecordRef record,
                    std::string_view format, const connector::PathArgs& values = {});
template <class W>
base::Result<W> GetOne(const ConnectorPtr& connector, std::string_view format,
                       const connector::PathArgs& values = {}) {
  W w(connector, std::make_shared<typename W::Record>());
  CAV_RETURN_IF_ERROR(GetInto(connector, schema::MutRef(w.record()), format, values));
  return w;
}
// A getter that decodes the payload into a plain record (no wrapper).
template <class R>
base::Result<R> GetRecord(const ConnectorPtr& connector, std::string_view format,
                          const connector::PathArgs& values = {}) {
  R r;
  CAV_RETURN_IF_ERROR(GetInto(connector, schema::MutRef(r), format, values));
  return r;
}

// A lister: the offset pager over the collection at format (values escaped
// as segments) with the filters merged into its query. Nothing is requested
// until the pager is read.
base::Result<connector::PaginatorPtr> List(const ConnectorPtr& connector, std::string_view format,
                                           const connector::PathArgs& values,
                                           const std::vector<connector::filter::Filter>& filters,
                                           connector::ConstructorFn constructor);

// Generic filters of keys of one's own ("Statuses", "BioSampleName", ...).
std::vector<connector::filter::Filter> Generic(std::string_view key,
                                               const std::vector<std::string>& values);

// A request with a compact JSON body ("<", ">" and "&" written as Unicode
// escapes, no trailing line break) sent with the connector's Do, which adds
// the default headers. Members are written in the body's own order, so a
// body made with schema::Encode keeps its record's member order byte for
// byte. Used by the bulk import, workflow creation and the setters' PUTs. An
// empty method means POST. A body that connector::BodyJson cannot encode
// fails with its error and nothing is sent.
base::Result<connector::Payload> SendJson(const ConnectorPtr& connector, std::string method,
                                          const nlohmann::ordered_json& body, std::string_view format,
                                          const connector::PathArgs& values = {});

// A value update: SetValues of the connector (one string member per key with
// a non-empty value) posted to the path made from format, the reply decoded
// into the record in place.
base::Error UpdateValues(const ConnectorPtr& connector, schema::RecordRef record,
                         std::string_view format, const connector::PathArgs& values,
                         const std::vector<connector::filter::Filter>& members);

// A field update by the command layer's field name: fields maps names to the
// service's JSON keys and is matched exactly. An unknown name fails with
// "unknown field '%s', available options are: %s" (the names sorted and
// joined by ", ") before any request; else a value update of that one key.
using FieldMap = std::map<std::string, std::string>;
// The failure of a field name outside fields.
base::Error UnknownField(const FieldMap& fields, const std::string& name);
base::Error UpdateField(const ConnectorPtr& connector, schema::RecordRef record,
                        std::string_view format, const connector::PathArgs& values,
                        const FieldMap& fields, const std::string& name, const std::string& value);

// The URL of an href on the connector's host, followed by the path made from
// suffixFormat and values (escaped as segments): "%s/properties/%s" becomes
// HrefURL(c, href, "/properties/%s", {name}). The href must be an absolute
// escaped path without query, and none of its segments empty, "." or ".."
// (also when escaped); a segment holding an escaped "/" is one segment.
base::Result<connector::Url> HrefURL(const ConnectorPtr& connector, std::string_view href,
                                     std::string_view suffixFormat = "",
                                     const connector::PathArgs& values = {});

// DELETE of the linker's href (checked as by HrefURL); "Unable to delete %q:
// <error>" on failure.
base::Error Delete(const ConnectorPtr& connector, const connector::Linker& linker);
// The same with the query "preserve=metadata".
base::Error DeletePreserveMetadata(const ConnectorPtr& connector, const connector::Linker& linker);

}  // namespace cav::cartavokit::entity
