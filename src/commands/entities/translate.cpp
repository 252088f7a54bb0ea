/*
 * Finds the counterpart of an app result or a dataset in the other API generation, using the older
 * id stored on each dataset. From an app result, the output datasets of its session are searched
 * for exactly one that names it. From a dataset, the older id is split into kind and id, and the
 * kind decides whether an app result or a sample is fetched. The two directions parse the id
 * differently: the search accepts further pieces after the second, while the split insists on a
 * single dot.
 */
#include "commands/entities/translate.h"

#include <algorithm>
#include <memory>

#include "base/http.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "handlers/args.h"
#include "handlers/values.h"

namespace cav::commands::entities {

using base::Error;
using base::Errorf;
using base::http::CapReplyText;
using base::Result;
namespace connector = cartavokit::connector;
namespace types = cartavokit::entity::types;

namespace {

// Keeps empty pieces: "ar.12.x" gives "ar", "12" and "x", "ar." gives "ar" and an empty piece, and
// an empty text gives one empty piece. The result therefore has one piece more than the text has
// dots.
std::vector<std::string> SplitDots(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return pieces;
    start = dot + 1;
  }
}

Error NotInFormat(const std::string& v1pre3Id) {
  return Errorf("V1Pre3ID not in proper format ({})", CapReplyText(v1pre3Id));
}

}  // namespace

Result<bool> NamesAppResult(const std::string& v1pre3Id, const std::string& appResultId) {
  // At least one dot guarantees a second piece, which makes the index below valid.
  if (v1pre3Id.find('.') == std::string::npos) return NotInFormat(v1pre3Id);
  return SplitDots(v1pre3Id)[1] == appResultId;
}

Result<V1Pre3Reference> SplitV1Pre3Id(const std::string& v1pre3Id) {
  // Tested before the dots are counted, since an empty id has none and would otherwise be reported
  // as badly formed.
  if (v1pre3Id.empty()) return Error::New("Could not find V1Pre3ID in dataset");
  if (std::count(v1pre3Id.begin(), v1pre3Id.end(), '.') != 1) return NotInFormat(v1pre3Id);
  const std::size_t dot = v1pre3Id.find('.');
  // "ar.123" becomes kind "ar" and id "123". Either part may be empty, as in ".5"; an empty kind
  // then ends in the unknown-type error of the dataset command.
  return V1Pre3Reference{v1pre3Id.substr(0, dot), v1pre3Id.substr(dot + 1)};
}

// ---- appresult translate ----

Error TranslateAppresultCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V1 v1 = cartavokit::NewV1(instance);
  CAV_ASSIGN_OR_RETURN(types::AppResult appResult, v1.AppResult(Id));
  // The session that produced the result, in the newer generation's form.
  types::AppSession session = appResult.AppSession();
  CAV_ASSIGN_OR_RETURN(connector::PaginatorPtr datasets, session.OutputDataSets());

  std::shared_ptr<types::DataSet> match;
  // The loop goes on after a match, because only reading to the end can show that no second
  // dataset names the same app result.
  while (true) {
    Result<connector::Item> item = datasets->Next();
    if (!item.ok()) {
      // The pager reports its normal end as an error value, so that one has to be told apart from
      // real failures.
      if (connector::IsEndOfData(item.error())) break;
      return item.error();
    }
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto* dataset = std::any_cast<types::DataSet>(&item.value());
    if (dataset == nullptr) {
      return Errorf("unexpected item in the output datasets of appsession {}", CapReplyText(session.ID()));
    }
    // A dataset whose older id is empty or has no dot ends the whole search with an error; it is
    // not passed over.
    CAV_ASSIGN_OR_RETURN(bool names, NamesAppResult(dataset->record().V1pre3Id, appResult.ID()));
    if (!names) continue;
    if (match) return Errorf("Found more than one dataset with matching name ({})", CapReplyText(appResult.Name()));
    // The dataset is copied because the item it lives in goes away at the end of this pass.
    match = std::make_shared<types::DataSet>(*dataset);
  }
  if (!match) return Errorf("Found no datasets with matching name ({})", CapReplyText(appResult.Name()));
  return Encoder.EncodeHorizontal(handlers::EntityValue(match), {"Name", "Id", "Project.Name", "DataSetType.Id"});
}

const flags::FieldTable& TranslateAppresultCommand::FlagFields() {
  using Self = TranslateAppresultCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("Id", &Self::Id, R"d(short:"i" long:"id" required:"true" description:"appresult ID")d"));
  return table;
}

// ---- dataset translate ----

Error TranslateDatasetCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);
  CAV_ASSIGN_OR_RETURN(types::DataSet dataset, v2.DataSet(Id));
  CAV_ASSIGN_OR_RETURN(V1Pre3Reference ref, SplitV1Pre3Id(dataset.record().V1pre3Id));
  // The newer view also serves as the older one, so the lookups below need no NewV1 call.
  const cartavokit::V1& v1 = v2;
  if (ref.kind == "ar") {
    CAV_ASSIGN_OR_RETURN(types::AppResult appResult, v1.AppResult(ref.id));
    return Encoder.EncodeHorizontal(handlers::EntityValue(std::make_shared<types::AppResult>(std::move(appResult))),
                                    {"Id", "Name", "AppSession.Name"});
  }
  if (ref.kind == "sample") {
    CAV_ASSIGN_OR_RETURN(types::Sample sample, v1.Sample(ref.id));
    return Encoder.EncodeHorizontal(handlers::EntityValue(std::make_shared<types::Sample>(std::move(sample))),
                                    {"Id", "Name", "SampleMetadata.Name", "SampleMetadata.SampleId", "TotalSize"});
  }
  // The comparison is exact and case-sensitive: "run.5" ends here with "Unknown V1 type: run".
  return Errorf("Unknown V1 type: {}", ref.kind);
}

const flags::FieldTable& TranslateDatasetCommand::FlagFields() {
  using Self = TranslateDatasetCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("Id", &Self::Id, R"d(short:"i" long:"id" required:"true" description:"dataset ID")d"));
  return table;
}

}  // namespace cav::commands::entities
