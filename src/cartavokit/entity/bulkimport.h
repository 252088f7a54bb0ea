// The bulk biosample import: the manifest of biosamples to create, the
// service's reply with its findings, and the request that sends one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/models/lab.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity {

// Text kinds of the import, sent and read unchanged.
using StatusType = std::string;
using ValidationFlag = std::string;
using BioSampleDeliveryMode = std::string;

// The status types the program tells apart.
inline constexpr const char* kStatusError = "Error";
inline constexpr const char* kStatusWarning = "Warning";
// Reports biosamples that already exist as errors instead of warnings.
inline constexpr const char* kExistingBioSamplesAsError = "ExistingBioSamplesAsError";

// One biosample to create. Every member but the two names is left out when
// empty.
struct BioSampleImportManifest {
  std::string BioSampleName;
  std::string DefaultProjectName;
  std::string ContainerName;
  std::string ContainerPosition;
  std::string AnalysisWorkflow;
  std::string AnalysisGroup;
  std::string SampleLabel;
  std::string PrepRequest;
  std::optional<double> RequiredYieldGb;
  schema::TextMap Properties;
  BioSampleDeliveryMode DeliveryMode;
  static const schema::RecordSchema& schema();
};

// The request. With Preview set the service validates and commits nothing.
struct BulkImportManifest {
  bool Preview = false;
  schema::List<ValidationFlag> ValidationFlags;
  schema::List<BioSampleImportManifest> BioSamples;
  static const schema::RecordSchema& schema();
};

// One finding of the service.
struct BulkImportStatus {
  std::string StatusMessage;
  std::int64_t Line = 0;
  std::string Column;
  StatusType Type;

  // "<Type> in <Column>: <StatusMessage>".
  std::string Text() const;
  // The finding as an error with Text() as its message; the finding itself
  // is recoverable with As<BulkImportStatusError>().
  base::Error AsError() const;
  static const schema::RecordSchema& schema();
};

struct BulkImportStatusError : base::ErrorDetail {
  BulkImportStatus Status;
};

// Findings on the manifest as a whole.
struct BulkImportManifestStatuses {
  schema::List<BulkImportStatus> Statuses;
  bool NewEntityCreated = false;
  static const schema::RecordSchema& schema();
};

// One biosample of the reply with the findings on it.
struct BulkImportBioSample {
  models::BioSample BioSample;
  schema::List<BulkImportStatus> Statuses;
  static const schema::RecordSchema& schema();
};

struct BulkImportResponse {
  bool Committed = false;
  std::int64_t TotalErrors = 0;
  std::int64_t TotalWarnings = 0;
  BulkImportManifestStatuses ManifestStatuses;
  schema::List<BulkImportBioSample> BioSamples;
  schema::List<std::string> Subjects;

  // Every finding: the manifest's in order, then each biosample's in the
  // order of BioSamples.
  std::vector<BulkImportStatus> Statuses() const;
  // The findings of type exactly "Error" (Errors) or "Warning" (Warnings),
  // as errors, in the order of Statuses().
  std::vector<base::Error> Errors() const;
  std::vector<base::Error> Warnings() const;
  static const schema::RecordSchema& schema();
};

// What the import gives back: the reply when one was read, and the error.
// A reply that holds "Error" findings comes with the first of them as the
// error; warnings alone never fail it.
struct BulkImportResult {
  std::optional<BulkImportResponse> reply;
  base::Error error;
};

namespace creator {
// POST "/v2/biosamples/bulkimport" with the manifest as compact JSON. A
// failed request or an undecodable reply fails with no reply; so does a
// success without content, which would leave the outcome unknown.
BulkImportResult BulkImportBioSample(const connector::ConnectorPtr& connector,
                                     const BulkImportManifest& manifest);
}  // namespace creator

}  // namespace cav::cartavokit::entity
