// Datasets of the newer API generation: field updates, QC and upload states,
// attributes, copies, archive and restore, properties, the file listing and
// the upload target; and the pieces the other wrappers share with them (the
// archive reply, the listings that fail when read rather than when made).
// The wrapper holds the service's complete set of these operations, whether or
// not a command of this program uses them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/entity/types/capabilities.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/io/transfer.h"

namespace cav::cartavokit::entity::types {

class AppSession;  // appsession.h
class Project;     // project.h

using connector::filter::Filter;

struct ArchiveSuccessItem {
  std::string Id;
  std::string ResourceType;
  std::int64_t Status = 0;
  std::string Message;
  static const schema::RecordSchema& schema();
};

struct ArchiveFailureItem {
  std::string Id;
  std::string ErrorCode;
  std::string ErrorMessage;
  static const schema::RecordSchema& schema();
};

// The reply of archive and restore.
struct ArchiveResponse {
  schema::List<ArchiveSuccessItem> SuccessItems;
  std::int64_t TotalSuccessCount = 0;
  schema::List<ArchiveFailureItem> FailureItems;
  std::int64_t TotalFailureCount = 0;
  static const schema::RecordSchema& schema();
};

class DataSet : public Wrapper<models::DataSet>,
                public connector::Entity,
                public Archiver,
                public Unarchiver,
                public Deleter,
                public PreserveMetadataDeleter,
                public Updater,
                public PutterEntity,
                public GetterEntity,
                public AttributeLister,
                public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/datasets/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // The record's dates and total size.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  std::int64_t Size() const { return record().TotalSize; }
  // The record's attribute groups (each an object of names and values).
  AttributeMap Attributes() const override;
  // Wrappers over copies of the embedded records, on this connector.
  types::AppSession AppSession() const;
  types::Project Project() const;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;

  // Field names: "qc-status".
  base::Error Update(const std::string& field, const std::string& value) const override;
  // The files under the dataset; never fails when called.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
  // The upload target "/v2/datasets/{Id}".
  base::Result<io::PutterContainerPtr> Putter() const override;
  base::Error Delete() const override;
  base::Error DeletePreserveMetadata() const override;
  // A copy in the destination project, optionally keeping the parent app
  // session; this wrapper stays as it was.
  base::Result<DataSet> Copy(const std::string& destinationProjectId, bool keepParent) const;
  // Fail when the service lists any failure for the dataset.
  base::Error Archive() const override;
  base::Error Unarchive() const override;
  // Value updates; an empty summary is left out.
  base::Error SetQcState(const std::string& status, const std::string& summary) const;
  base::Error SetUploadState(const std::string& status, const std::string& summary) const;
  // Each group's value is an object of attribute names and values.
  base::Error SetAttributes(const AttributeMap& attributes) const;
};

// The datasets under an entity's href ("{href}/datasets"), filters merged.
connector::PaginatorPtr EntityDataSets(const ConnectorPtr& connector, const connector::Linker& entity,
                                       const std::vector<Filter>& filters = {});

namespace constructor {
extern const connector::ConstructorFn DataSet;
}  // namespace constructor

namespace getter {
// GET "/v2/datasets/{id}".
base::Result<types::DataSet> DataSet(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace filters {
// GET "/v2/datasets" with the filters.
base::Result<connector::PaginatorPtr> DataSets(const ConnectorPtr& connector,
                                               const std::vector<Filter>& filters = {});
}  // namespace filters

namespace detail {

// A collection that reports why it could not be listed on every read.
connector::PaginatorPtr FailingPager(base::Error why);
// The offset pager over the path made from format and values, with the
// filters merged; a path that cannot be made (an empty id) fails on read.
connector::PaginatorPtr Listing(const ConnectorPtr& connector, std::string_view format,
                                const connector::PathArgs& values, const std::vector<Filter>& filters,
                                connector::ConstructorFn constructor);
// The same under an href: "{href}{suffix}".
connector::PaginatorPtr HrefListing(const ConnectorPtr& connector, const std::string& href,
                                    std::string_view suffix, const std::vector<Filter>& filters,
                                    connector::ConstructorFn constructor);

// Every property of the entity, read to the end.
base::Result<std::vector<PropertyPtr>> AllProperties(const ConnectorPtr& connector,
                                                     const connector::Linker& entity);

// POST of a body whose members keep their order, sent as Connector::Post
// sends bodies (JSON and a line feed).
base::Result<connector::Payload> PostOrdered(const ConnectorPtr& connector,
                                             const nlohmann::ordered_json& body,
                                             std::string_view format, const connector::PathArgs& values = {});

// Archive ("/v2/archive") or restore ("/v2/restore") of one entity, the id
// sent in a list under idsKey. Any failure the reply lists fails with
// "Error archiving <kind> <id>: <message>" ("restoring" for restore).
base::Error ArchiveOrRestore(const ConnectorPtr& connector, bool archive, std::string_view idsKey,
                             std::string_view kind, const std::string& id);

}  // namespace detail

}  // namespace cav::cartavokit::entity::types
