/*
 * Describes the import records to the schema layer, sends a manifest and turns the findings in the
 * reply into errors. The request encodes the manifest, posts it, decodes the reply and then scans
 * its findings in the order Statuses() gives. That order decides which finding becomes the
 * result's error, and the Errors and Warnings lists follow it too.
 */
#include "cartavokit/entity/bulkimport.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/entity.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::entity {

using schema::OmitEmpty;
using schema::RecordSchema;

const RecordSchema& BioSampleImportManifest::schema() {
  using Self = BioSampleImportManifest;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the other schema() functions work alike.
  static const RecordSchema s("BioSampleImportManifest", {
      CAV_FIELD(BioSampleName),
      CAV_FIELD(DefaultProjectName),
      CAV_FIELD(ContainerName, OmitEmpty),
      CAV_FIELD(ContainerPosition, OmitEmpty),
      CAV_FIELD(AnalysisWorkflow, OmitEmpty),
      CAV_FIELD(AnalysisGroup, OmitEmpty),
      CAV_FIELD(SampleLabel, OmitEmpty),
      CAV_FIELD(PrepRequest, OmitEmpty),
      CAV_FIELD(RequiredYieldGb, OmitEmpty),
      CAV_FIELD(Properties, OmitEmpty),
      CAV_FIELD(DeliveryMode, OmitEmpty),
  });
  return s;
}

const RecordSchema& BulkImportManifest::schema() {
  using Self = BulkImportManifest;
  // No field is marked OmitEmpty, so a Preview of false is written out rather than dropped.
  static const RecordSchema s("BulkImportManifest", {
      CAV_FIELD(Preview),
      CAV_FIELD(ValidationFlags),
      CAV_FIELD(BioSamples),
  });
  return s;
}

const RecordSchema& BulkImportStatus::schema() {
  using Self = BulkImportStatus;
  static const RecordSchema s("BulkImportStatus", {
      CAV_FIELD(StatusMessage),
      CAV_FIELD(Line),
      CAV_FIELD(Column),
      CAV_FIELD(Type),
  });
  return s;
}

// Line is not part of the text; a caller that needs it reads it from the detail of AsError().
std::string BulkImportStatus::Text() const { return Type + " in " + Column + ": " + StatusMessage; }

base::Error BulkImportStatus::AsError() const {
  auto detail = std::make_shared<BulkImportStatusError>();
  // A copy, so the error keeps its finding after the response is gone.
  detail->Status = *this;
  return base::Error::WithDetail(Text(), std::move(detail));
}

const RecordSchema& BulkImportManifestStatuses::schema() {
  using Self = BulkImportManifestStatuses;
  static const RecordSchema s("BulkImportManifestStatuses", {
      CAV_FIELD(Statuses),
      CAV_FIELD(NewEntityCreated),
  });
  return s;
}

const RecordSchema& BulkImportBioSample::schema() {
  using Self = BulkImportBioSample;
  static const RecordSchema s("BulkImportBioSample", {
      CAV_FIELD(BioSample),
      CAV_FIELD(Statuses),
  });
  return s;
}

const RecordSchema& BulkImportResponse::schema() {
  using Self = BulkImportResponse;
  static const RecordSchema s("BulkImportResponse", {
      CAV_FIELD(Committed),
      CAV_FIELD(TotalErrors),
      CAV_FIELD(TotalWarnings),
      CAV_FIELD(ManifestStatuses),
      CAV_FIELD(BioSamples),
      CAV_FIELD(Subjects),
  });
  return s;
}

std::vector<BulkImportStatus> BulkImportResponse::Statuses() const {
  std::vector<BulkImportStatus> all(ManifestStatuses.Statuses.begin(), ManifestStatuses.Statuses.end());
  // Two manifest findings and biosamples with one and three give six entries; the list is a fresh
  // copy on each call.
  for (const auto& b : BioSamples) all.insert(all.end(), b.Statuses.begin(), b.Statuses.end());
  return all;
}

namespace {
std::vector<base::Error> OfType(const BulkImportResponse& r, const std::string& type) {
  std::vector<base::Error> out;
  for (const auto& s : r.Statuses()) {
    // Compared exactly, case included: a finding typed "error" is in neither Errors() nor
    // Warnings(), though Statuses() still lists it.
    if (s.Type == type) out.push_back(s.AsError());
  }
  return out;
}
}  // namespace

std::vector<base::Error> BulkImportResponse::Errors() const { return OfType(*this, kStatusError); }
std::vector<base::Error> BulkImportResponse::Warnings() const { return OfType(*this, kStatusWarning); }

namespace creator {

BulkImportResult BulkImportBioSample(const connector::ConnectorPtr& connector,
                                     const BulkImportManifest& manifest) {
  BulkImportResult out;
  auto reply = SendJson(connector, "POST", schema::Encode(schema::Ref(manifest)), "/v2/biosamples/bulkimport");
  if (!reply.ok()) {
    out.error = reply.error();
    return out;
  }
  if (!reply->has_value()) {
    out.error = base::Error::New("bulk import: the service sent no reply");
    return out;
  }
  BulkImportResponse response;
  // Decoded into a local, so a reply that fails halfway leaves out.reply unset.
  if (base::Error err = schema::DecodeInto(schema::MutRef(response), **reply)) {
    out.error = err;
    return out;
  }
  for (const auto& s : response.Statuses()) {
    if (s.Type == kStatusError) {
      out.error = s.AsError();
      break;
    }
  }
  // Set even when an "Error" finding was stored above, so a present reply does not mean success;
  // callers must check error.
  out.reply = std::move(response);
  return out;
}

}  // namespace creator

}  // namespace cav::cartavokit::entity
