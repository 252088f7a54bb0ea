// App results of the older API generation: files, upload target, the app
// session that produced them, properties and deletion.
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

class AppResult : public Wrapper<models::AppResult>,
                  public connector::Entity,
                  public Deleter,
                  public PutterEntity,
                  public GetterEntity,
                  public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/appresults/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // The files under the app result; never fails when called.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
  // The upload target "/v1pre3/appresults/{Id}".
  base::Result<io::PutterContainerPtr> Putter() const override;
  // The embedded older-generation app session as a newer-generation one,
  // over a copy, on this connector.
  types::AppSession AppSession() const;
  base::Error Delete() const override;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;
};

// The app results under an entity's href ("{href}/appresults"), each status
// one "Statuses" condition. Read lazily.
connector::PaginatorPtr EntityAppResults(const ConnectorPtr& connector, const connector::Linker& entity,
                                         const std::vector<connector::filter::ExecutionStatus>& statuses = {});

namespace constructor {
extern const connector::ConstructorFn AppResult;
}  // namespace constructor

namespace getter {
// GET "/v1pre3/appresults/{id}".
base::Result<types::AppResult> AppResult(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace creator {
// POST "/v1pre3/projects/{projectId}/appresults" with "Name" and "Description".
base::Result<types::AppResult> AppResult(const ConnectorPtr& connector, const std::string& projectId,
                                         const std::string& name, const std::string& description);
}  // namespace creator

}  // namespace cav::cartavokit::entity::types
