// Download containers: the file listing of one entity, of every entity of a
// collection, of one file, or of an app session's log files, read lazily
// over the entity's connector; and the platform file record that serves as
// a Getter.
//
// Entity hrefs are escaped absolute paths ("/v2/datasets/ds%2F1"); they are
// checked before any request, so an empty id, "." or ".." never reaches the
// service.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/getfile.h"
#include "cartavokit/io/transfer.h"

namespace cav::cartavokit::io {

namespace s3io {
struct FirstBody;
}

using connector::ConnectorPtr;
using EntityPtr = std::shared_ptr<const connector::Entity>;

// One platform file as the transfer package reads it, bound to the connector
// it was read with (the connector is not part of its JSON form).
class GetFile : public entity::Wrapper<entity::models::GetFile>, public Getter {
 public:
  using Wrapper::Wrapper;

  std::string FileName() const override { return record().Name; }
  std::string FilePath() const override { return record().Path; }
  std::int64_t FileSize() const override { return record().Size; }
  // Also when the record gave no size at all (missing or null).
  base::Error SizeError() const override;
  // Whether the record the file was read from gave a size.
  void SetSizeListed(bool listed) { sizeListed_ = listed; }
  // HrefContent, or "/v1pre3/files/{Id}/content" when it is empty, resolved
  // against the connector's server (base::ResolveLink): a path is put on its
  // scheme and host, a network-path reference ("//host:port/p") on its
  // scheme; a link that cannot be fetched is refused.
  base::Result<std::string> URL() const override;
  // A ranged parallel reader on the content URL. The access token goes only
  // to the API server itself, never to another host.
  base::Result<std::unique_ptr<ReadSumCloser>> Open(const ReadOptions& options) const override;
  using Getter::Open;
  // As Getter::Fetch; a file of one range is written from the reply that
  // gives its length, so that it takes one request.
  base::Result<std::int64_t> Fetch(const ReadSumCloser::WriteAt& writeAt,
                                   const std::function<void(std::int64_t)>& progress,
                                   const ReadOptions& options) const override;

 private:
  // URL() as a parsed address.
  base::Result<connector::Url> ContentUrl() const;
  // The reader on the content URL, the object written into when it
  // comes whole with its length (see s3io::FirstBody).
  base::Result<std::unique_ptr<ReadSumCloser>> OpenReader(const ReadOptions& options,
                                                          const s3io::FirstBody* into) const;

  bool sizeListed_ = true;
};
using GetFilePtr = std::shared_ptr<const GetFile>;

// The listing's item constructor: a GetFilePtr bound to the connector, or
// the decoding error.
base::Result<connector::Item> ConstructFile(const ConnectorPtr& connector, const nlohmann::json& item);

// Every file of one entity: an offset pager over GET "{href}/files" with
// "include=TotalCount", "FileHrefContentResolution=true" when resolve is set
// and "Extensions" (joined by ",") when any are given. Building it never
// fails and sends nothing; failures come from NextFile and Total.
GetterContainerPtr NewGetterContainer(const ConnectorPtr& connector, bool resolve, EntityPtr entity,
                                      const std::vector<std::string>& extensions = {});

// As NewGetterContainer over "{href}/logfiles", sorted by name ascending.
GetterContainerPtr LogFiles(const ConnectorPtr& connector, bool resolve, EntityPtr entity,
                            const std::vector<std::string>& extensions = {});

// Turns one item of a collection into the entity it holds, or null when it
// holds none.
using EntityOf = std::function<EntityPtr(const connector::Item&)>;
// Items that hold a shared pointer to an entity.
EntityPtr EntityPointerItem(const connector::Item& item);
// Items that hold wrapper W by value (what entity::Construct<W> makes), or a
// shared pointer to an entity.
template <class W>
EntityOf EntityItem() {
  return [](const connector::Item& item) -> EntityPtr {
    if (const W* w = std::any_cast<W>(&item)) return std::make_shared<W>(*w);
    return EntityPointerItem(item);
  };
}

// The files of every entity of the collection, read to its end now: one
// NewGetterContainer per item with the same flag and extensions. An item
// that is no entity fails with "entity does not link to files"; a failure
// reading the collection is returned. Total is the sum of the per-entity
// totals; NextFile runs through the listings in collection order; Entity is
// the entity of the listing being read.
base::Result<GetterContainerPtr> NewMultiGetterContainer(const ConnectorPtr& connector, bool resolve,
                                                         EntityPtr entity, connector::Paginator& collection,
                                                         const std::vector<std::string>& extensions = {},
                                                         const EntityOf& entityOf = EntityPointerItem);

// The one file at the entity's href, read now ("include=TotalCount" and,
// with resolve, "FileHrefContentResolution=true"; the extensions are not
// sent). A failing read is returned with no container.
base::Result<GetterContainerPtr> NewFileGetterContainer(const ConnectorPtr& connector, bool resolve,
                                                        EntityPtr entity,
                                                        const std::vector<std::string>& extensions = {});

// GET of the file record at href (an escaped path such as
// entity::Path("/v1pre3/files/%s", id)) with the listing query without
// extensions, decoded into a new GetFile bound to the connector.
base::Result<GetFilePtr> File(const ConnectorPtr& connector, bool resolve, const std::string& href);

}  // namespace cav::cartavokit::io
