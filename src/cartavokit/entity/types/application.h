// Applications of the older API generation: their app sessions, renames and
// launches.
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
// specification; the reply as a new app session on the connector.
base::Result<AppSession> Launch(const ConnectorPtr& connector, const std::string& applicationId,
                                const models::LaunchSpec& spec);

// Each status as one generic "Statuses" condition, in order.
std::vector<connector::filter::Filter> StatusesQuery(const std::vector<connector::filter::ExecutionStatus>& statuses);

namespace detail {
// A value update: POST of an object of the members whose values are not
// empty (a later key replaces an earlier one; members in ascending key
// order) to the path made from format and values, each value escaped as one
// path segment; the reply is decoded into the record in place.
base::Error ValueUpdate(const ConnectorPtr& connector, models::RecordRef record, std::string_view format,
                        const connector::PathArgs& values, const std::vector<connector::filter::Filter>& members);
// A value update of one member chosen by the command layer's field name,
// matched exactly; an unknown name fails with "unknown field '%s', available
// options are: %s" (the names in ascending order, joined by ", ") before any
// request.
base::Error FieldUpdate(const ConnectorPtr& connector, models::RecordRef record, std::string_view format,
                        const connector::PathArgs& values, const FieldMap& fields, const std::string& field,
                        const std::string& value);
// The failure of a field name outside fields.
base::Error UnknownField(const FieldMap& fields, const std::string& field);
}  // namespace detail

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
