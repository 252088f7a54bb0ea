// The sequencing statistics of a run, with the files listed under them.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "cartavokit/io/transfer.h"

namespace cav::cartavokit::entity::types {

class SeqStatItem : public Wrapper<models::SequencingStats>, public connector::Entity {
 public:
  using Wrapper::Wrapper;

  std::string Href() const override;  // "/v2/runs/{Run.Id}/sequencingstats"
  std::string ID() const override { return record().Run.Id; }
  std::string Name() const override { return record().Run.Name; }
  std::any Model() const override { return ModelValue(); }

  // The files under the href. Unlike the download capability's, this shape
  // has no error: the listing reports its failures when read (the statistics
  // command prints the record instead).
  io::GetterContainerPtr Getter(const std::vector<std::string>& extensions = {}) const;
};

namespace constructor {
extern const connector::ConstructorFn SeqStat;
}  // namespace constructor

namespace getter {
// GET "/v2/runs/{runId}/sequencingstats".
base::Result<types::SeqStatItem> SeqStatItem(const ConnectorPtr& connector, const std::string& runId);
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
