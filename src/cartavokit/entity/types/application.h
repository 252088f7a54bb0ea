// Applications of the older API generation: their app sessions, renames and
// launches. The wrapper holds the service's complete set of these operations,
// whether or not a command of this program uses them.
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

namespace cav::cartavokit::entity::types {

class AppSession;  // appsession.h

class Application : public Wrapper<models::Application>, public connector::Entity, public Renamer {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/applications/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // The version and family slugs.
  const std::string& AppVersionSlug() const { return record().AppVersionSlug; }
  const std::string& AppFamilySlug() const { return record().AppFamilySlug; }

  // The application's app sessions; each status becomes one "Statuses"
  // condition, none sends no "Statuses" key. Read lazily.
  connector::PaginatorPtr AppSessions(const std::vector<connector::filter::ExecutionStatus>& statuses = {}) const;
  // Value update of "Name" to "/v1pre3/applications/{Id}".
  base::Error Rename(const std::string& name) const override;
  // Launch of this application (the package operation Launch).
  base::Result<types::AppSession> Launch(const models::LaunchSpec& spec) const;
};

// POST "/v1pre3/applications/{applicationId}/appsessions" with the launch
// request; the reply as a new app session on the connector.
base::Result<AppSession> Launch(const ConnectorPtr& connector, const std::string& applicationId,
                                const models::LaunchSpec& spec);

// Each status as one generic "Statuses" condition, in order.
std::vector<connector::filter::Filter> StatusesQuery(const std::vector<connector::filter::ExecutionStatus>& statuses);

namespace constructor {
extern const connector::ConstructorFn Application;
}  // namespace constructor

namespace getter {
// GET "/v1pre3/applications/{id}".
base::Result<types::Application> Application(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace filters {
// GET "v1pre3/applications" with one "category" condition per name.
base::Result<connector::PaginatorPtr> Applications(const ConnectorPtr& connector,
                                                   const std::vector<std::string>& categories = {});
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
