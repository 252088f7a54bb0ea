// Samples of the older API generation: files, upload target, metadata
// updates, the app session that made them, properties and deletion. The
// wrapper holds the service's complete set of these operations, whether or not
// a command of this program uses them.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/apps.h"
#include "cartavokit/entity/types/capabilities.h"
#include "cartavokit/io/transfer.h"

namespace cav::cartavokit::entity::types {

class AppSession;  // appsession.h

class Sample : public Wrapper<models::Sample>,
               public connector::Entity,
               public Deleter,
               public PutterEntity,
               public GetterEntity,
               public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/samples/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // The record's dates and total size.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  std::int64_t Size() const { return record().TotalSize; }

  // The files under the sample; never fails when called.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
  // The upload target "/v1pre3/samples/{Id}".
  base::Result<io::PutterContainerPtr> Putter() const override;
  // A wrapper over a copy of the record's app session, on this connector.
  types::AppSession AppSession() const;
  base::Error Delete() const override;
  // POST "/v1pre3/samples/{Id}" with the metadata; the record takes the reply.
  base::Error UpdateMetadata(const models::SampleMetadata& metadata) const;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;
};

// The samples under an entity's href ("{href}/samples"), each status one
// "Statuses" condition. Read lazily.
connector::PaginatorPtr EntitySamples(const ConnectorPtr& connector, const connector::Linker& entity,
                                      const std::vector<connector::filter::ExecutionStatus>& statuses = {});

namespace constructor {
extern const connector::ConstructorFn Sample;
}  // namespace constructor

namespace getter {
// GET "/v1pre3/samples/{id}".
base::Result<types::Sample> Sample(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace creator {
// POST "/v1pre3/projects/{projectId}/samples" with the metadata.
base::Result<types::Sample> Sample(const ConnectorPtr& connector, const std::string& projectId,
                                   const models::SampleMetadata& metadata);
}  // namespace creator

}  // namespace cav::cartavokit::entity::types
