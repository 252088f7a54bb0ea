// Sequencing runs of both API generations. Run wraps the older record (the
// one the run kind of the command layer resolves): rename, archive and
// restore, deletes, properties and files. V2Run wraps the newer record (the
// one run creation and lane summaries give): updates, lane mappings and
// index summaries, statistics, deletes, properties, files and the upload
// target. Every "/v1pre3/runs/" path of a V2Run carries the run's
// older-generation id, never its newer one. The wrappers hold the service's
// complete set of these operations, whether or not a command of this program
// uses them.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/entity/types/capabilities.h"
#include "cartavokit/entity/types/property.h"

namespace cav::cartavokit::entity::types {

class Run : public Wrapper<models::V1Pre3Run>,
            public connector::Entity,
            public Archiver,
            public Unarchiver,
            public Deleter,
            public PreserveMetadataDeleter,
            public Renamer,
            public GetterEntity,
            public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v1pre3/runs/{Id}"
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().ExperimentName; }
  std::any Model() const override { return ModelValue(); }
  // The run's link in the platform's web interface.
  const std::string& UIHref() const { return record().UIHref(); }

  // The record's dates and total size.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  std::int64_t Size() const { return record().TotalSize; }

  // Sends "ExperimentName" and "Id".
  base::Error Rename(const std::string& name) const override;
  // The files under the run, content links resolved; never fails when called.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
  base::Error Delete() const override;
  base::Error DeletePreserveMetadata() const override;
  // Fail when the service lists any failure for the run.
  base::Error Archive() const override;
  base::Error Unarchive() const override;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;
};

class V2Run : public Wrapper<models::Run>,
              public connector::Entity,
              public Deleter,
              public PreserveMetadataDeleter,
              public PutterEntity,
              public GetterEntity,
              public PropertyEntity {
 public:
  using Wrapper::Wrapper;

  // "/v1pre3/runs/{V1Pre3Id}": the older generation knows the run only by
  // its older id.
  std::string Href() const override;
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }
  // The run's older-generation id.
  const std::string& V1ID() const { return record().V1Pre3Id; }
  models::V2Instrument Instrument() const { return record().Instrument; }

  // The record's dates and total size.
  const schema::Date& DateCreated() const { return record().DateCreated; }
  const schema::Date& DateModified() const { return record().DateModified; }
  std::int64_t Size() const { return record().TotalSize; }

  // The upload target under the href.
  base::Result<io::PutterContainerPtr> Putter() const override;
  // The files under the href, content links resolved; never fails when called.
  base::Result<io::GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const override;
  base::Error Delete() const override;
  base::Error DeletePreserveMetadata() const override;

  // POST "/v2/runs/{Id}" with the fields given; this record stays as it was
  // (the run upload updates through the setter instead).
  base::Error Update(const models::RunUpdateRequest& request) const;
  // The run's lanes, read lazily.
  connector::PaginatorPtr LaneLibraryMappings() const;  // LaneLibraryMapping
  connector::PaginatorPtr LaneIndexSummaries() const;   // models::LaneIndexSummary
  // GET "{href}/sequencingstats".
  base::Result<models::SequencingStats> SequencingStats() const;

  base::Result<PropertyPtr> Property(const std::string& name) const override;
  base::Result<std::vector<PropertyPtr>> Properties() const override;
  base::Error SetProperties(const std::vector<PropertyPtr>& properties) const override;
};

namespace constructor {
// The older-generation run.
extern const connector::ConstructorFn Run;
extern const connector::ConstructorFn V2Run;
// A models::LaneIndexSummary record, not a wrapper, with the decoding error.
extern const connector::ConstructorFn LaneIndexSummary;
}  // namespace constructor

namespace getter {
// GET "/v2/runs/{id}".
base::Result<types::V2Run> Run(const ConnectorPtr& connector, const std::string& id);
// GET "/v1pre3/runs/{id}".
base::Result<types::Run> V1Pre3Run(const ConnectorPtr& connector, const std::string& id);
}  // namespace getter

namespace filters {
// GET "/v2/runs" with the filters; the items are older-generation runs.
base::Result<connector::PaginatorPtr> Runs(const ConnectorPtr& connector,
                                           const std::vector<connector::filter::Filter>& filters = {});
}  // namespace filters

namespace creator {
// POST "/v2/runs" with the request.
base::Result<types::V2Run> Run(const ConnectorPtr& connector, const models::RunCreateRequest& request);
}  // namespace creator

namespace setter {
// POST "/v2/runs/{runId}" with the fields given; the reply is an
// older-generation run.
base::Result<types::Run> UpdateRun(const ConnectorPtr& connector, const std::string& runId,
                                   const models::RunUpdateRequest& request);
}  // namespace setter

}  // namespace cav::cartavokit::entity::types
