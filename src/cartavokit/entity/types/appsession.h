// App sessions of both API generations: the newer one's listings through
// properties, state changes, field updates, stop, close, children, log files
// and downloads of its output datasets; the older one's properties and
// outputs. The wrappers hold the service's complete set of these operations,
// whether or not a command of this program uses them.
#pragma once

#include <any>
#include <map>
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

class Application;  // application.h

class AppSession : public Wrapper<models::AppSession>,
                   public connector::Entity,
                   public Deleter,
                   public Renamer,
                   public Updater,
                   public GetterEntity,
                   public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/appsessions/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  // The record's dates and total size.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  const schema::Date& DateCompleted() const { return record().DateCompleted; }
  std::int64_t Size() const { return record().TotalSize; }
  // A wrapper over a copy of the record's application, on this connector.
  types::Application Application() const;

  // The files of the output datasets (property "Output.Datasets" read with
  // "Exclude=NonAccessible"), read now.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
  // The log files under the app session, by name ascending.
  io::GetterContainerPtr LogFiles(bool resolve, const std::vector<std::string>& extensions = {}) const;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  // Property read with those query keys, also when its items are paged.
  base::Result<PropertyPtr> PropertyWithParams(const std::string& name,
                                               const std::map<std::string, std::string>& params) const;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;

  // Items of the properties "Input.Biosamples" (BioSample), "Input.Datasets"
  // and "Output.Datasets" (DataSet); the property is read now, further
  // pages of its items when read.
  base::Result<connector::PaginatorPtr> InputBioSamples() const;
  base::Result<connector::PaginatorPtr> InputDataSets() const;
  base::Result<connector::PaginatorPtr> OutputDataSets() const;
  // True exactly when "Cartavo.Private.IsMultiNode" holds the text "True".
  base::Result<bool> IsMultiNode() const;

  // Value updates to "/v2/appsessions/{Id}"; the record takes the reply. An
  // empty summary is left out.
  base::Error Rename(const std::string& name) const override;
  base::Error SetDeliveryState(const std::string& status) const;
  base::Error SetQcState(const std::string& status, const std::string& summary) const;
  base::Error SetExecutionState(const std::string& status, const std::string& summary) const;
  // Field names: "name", "exec-status", "qc-status", "delivery-status".
  base::Error Update(const std::string& field, const std::string& value) const override;
  // POST "/v2/appsessions/{Id}/stop" without a body.
  base::Error Stop() const;
  // With a failure: "Aborted" and the failure's text (summary unused);
  // without: "Complete" and the summary. Bytes of that text that are not
  // UTF-8 are sent escaped ("\xff"), so that the session is closed whatever
  // the text holds.
  base::Error Close(const base::Error& failure, const std::string& summary) const;
  base::Error Delete() const override;
  // One level of children ("include=children"), each on this connector.
  base::Result<std::vector<AppSession>> Children() const;
};

class V1AppSession : public Wrapper<models::V1Pre3AppSession>,
                     public connector::Entity,
                     public PropertyLister,
                     public PropertyGetter {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/appsessions/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  // Items of "Output.AppResults" (AppResult) and "Output.Samples" (Sample).
  base::Result<connector::PaginatorPtr> OutputAppResults() const;
  base::Result<connector::PaginatorPtr> OutputSamples() const;
};

namespace constructor {
extern const connector::ConstructorFn AppSession;
extern const connector::ConstructorFn V1AppSession;
}  // namespace constructor

namespace getter {
// GET "/v2/appsessions/{id}".
base::Result<types::AppSession> AppSession(const ConnectorPtr& connector, const std::string& id);
// GET "/v1pre3/appsessions/{id}".
base::Result<types::V1AppSession> V1AppSession(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace filters {
// GET "/v2/appsessions" with the filters.
base::Result<connector::PaginatorPtr> AppSessions(const ConnectorPtr& connector,
                                                  const std::vector<connector::filter::Filter>& filters = {});
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
