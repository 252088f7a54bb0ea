// Biosamples of the newer API generation: renames and field updates, status,
// lane summaries, libraries, preparation requests, requeues, yields, the
// aggregation lock, their app sessions and datasets, and their files (those
// of their datasets). The wrapper holds the service's complete set of these
// operations, whether or not a command of this program uses them.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/entity/types/capabilities.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/property.h"

namespace cav::cartavokit::entity::types {

class Project;  // project.h

// The kind of a laboratory requeue, sent unchanged as a query value.
using LabQueueType = std::string;

class BioSample : public Wrapper<models::BioSample>,
                  public connector::Entity,
                  public Renamer,
                  public Updater,
                  public GetterEntity,
                  public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/biosamples/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().BioSampleName; }
  std::any Model() const override { return ModelValue(); }

  // The record's dates.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  // A wrapper over a copy of the record's default project, on this connector.
  types::Project Project() const;

  // Collections read lazily; a path that cannot be made fails on read.
  connector::PaginatorPtr RunLaneSummaries() const;  // RunLaneSummary
  connector::PaginatorPtr LabRequeues(const LabQueueType& type) const;  // models::LabRequeue
  connector::PaginatorPtr Libraries() const;  // Library
  connector::PaginatorPtr PrepRequests() const;  // PrepRequest
  // The app sessions and datasets that take this biosample as input.
  connector::PaginatorPtr AppSessions(const std::vector<Filter>& filters = {}) const;
  connector::PaginatorPtr DataSets(const std::vector<Filter>& filters = {}) const;

  base::Result<std::vector<models::BioSampleYield>> Yields() const;
  // True when the biosample's FASTQ datasets come from several sources and
  // the user has not unlocked it for aggregation.
  base::Result<bool> Locked() const;
  base::Error Unlock() const;

  base::Error Rename(const std::string& name) const override;
  // Field names: "project", "name", "status".
  base::Error Update(const std::string& field, const std::string& value) const override;
  base::Error SetStatus(const std::string& status) const;

  // The files of every dataset of the biosample; reads the datasets first.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;
};

namespace constructor {
extern const connector::ConstructorFn BioSample;
// A models::LabRequeue record, not a wrapper; no value on a decoding error.
extern const connector::ConstructorFn LabRequeueModel;
}  // namespace constructor

namespace getter {
// GET "/v2/biosamples/{id}".
base::Result<types::BioSample> BioSample(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace filters {
// GET "/v2/biosamples" with the filters.
base::Result<connector::PaginatorPtr> BioSamples(const ConnectorPtr& connector,
                                                 const std::vector<Filter>& filters = {});
}  // namespace filters

}  // namespace cav::cartavokit::entity::types
