/*
 * Creates biosamples through the bulk import, and unlocks existing ones. For an import, the
 * options become a request of one or two manifest rows, which is first sent as a preview. The
 * preview's warnings are written out, and unless --preview was given the request is built again
 * and sent as the commit. The reply received last is encoded as JSON. Unlocking walks the given
 * IDs in order and stops at the first error. The field tables tie command-line options to the
 * members that Execute reads.
 */
#include "commands/entities/biosample.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/outside.h"
#include "cartavokit/entity/bulkimport.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "handlers/args.h"
#include "schema/schema.h"

namespace cav::commands::entities {

using base::Error;
using base::Errorf;
using base::Result;
namespace entity = cartavokit::entity;
namespace types = cartavokit::entity::types;

// Both matched sample rows belong to one analysis group of this name.
constexpr const char* kAnalysisGroup = "group";

Result<BioSampleImportRequest> BuildBioSampleImport(const handlers::BioSampleImportHandler& manifest,
                                                    const handlers::MatchedBioSampleImportHandler& matched,
                                                    bool allowExisting) {
  // A yield without a prep request passes; the reverse is refused here, before any request is
  // built.
  if (!manifest.PrepRequest.empty() && !manifest.RequiredYield) {
    return Error::New("prep request set but no required yield provided");
  }
  const bool paired = !matched.MatchedSample.empty();
  // With a matched sample, an empty label of either kind fails. Without one, a matched-sample
  // label fails but a sample label alone passes.
  if ((!matched.MatchedSampleLabel.empty() && !paired) ||
      (paired && (matched.MatchedSampleLabel.empty() || matched.SampleLabel.empty()))) {
    return Error::New(
        "must provide matched-sample, matched-sample-label and sample-label to create a paired analysis workflow");
  }

  BioSampleImportRequest request;
  // The flag makes existing biosamples an error, so it is the absence of --allow-existing that
  // adds it.
  if (!allowExisting) request.flags.push_back(entity::kExistingBioSamplesAsError);
  // For a matched sample S2 labelled normal and an own sample S1 labelled tumor, the rows are
  // S2/normal, then S1/tumor, in the same analysis group. This first row carries just name,
  // project, group and label; container, workflow, prep request, yield, metadata and delivery mode
  // go on the biosample's own row.
  if (paired) {
    entity::BioSampleImportManifest row;
    row.BioSampleName = matched.MatchedSample;
    row.DefaultProjectName = manifest.Project;
    row.AnalysisGroup = kAnalysisGroup;
    row.SampleLabel = matched.MatchedSampleLabel;
    request.rows.push_back(std::move(row));
  }
  entity::BioSampleImportManifest row;
  row.BioSampleName = manifest.Name;
  row.DefaultProjectName = manifest.Project;
  row.ContainerName = manifest.ContainerName;
  row.ContainerPosition = manifest.ContainerPosition;
  row.AnalysisWorkflow = manifest.AnalysisWorkflow;
  row.PrepRequest = manifest.PrepRequest;
  // The yield is optional and must be tested before it is dereferenced; when unset, the row keeps
  // its default.
  if (manifest.RequiredYield) row.RequiredYieldGb = manifest.RequiredYield->Value;
  if (!manifest.Metadata.empty()) row.Properties = manifest.Metadata;
  row.DeliveryMode = manifest.DeliveryMode;
  if (paired) {
    // A sample label without a matched sample is accepted and not sent.
    row.AnalysisGroup = kAnalysisGroup;
    row.SampleLabel = matched.SampleLabel;
  }
  request.rows.push_back(std::move(row));
  return request;
}

Error BioSampleImportCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);

  CAV_ASSIGN_OR_RETURN(BioSampleImportRequest request, BuildBioSampleImport(Manifest, Matched, AllowExisting));
  // The output is opened before the first import call, so a destination that cannot be opened
  // fails the command while nothing has been created.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<handlers::JSONFile> out, Exporter.Open());
  // The preview's warnings go where the command's own --stderr says.
  const std::shared_ptr<cli::streams::WriteCloser>& warnings = out->Messages;

  entity::BulkImportResult preview = v2.ImportBioSamples(true, request.rows, request.flags);
  if (preview.error) return preview.error;
  // Each warning carries the reply's texts: it is one message line, shown
  // as every console line is, and an entry of the log file.
  for (const Error& warning : preview.reply->Warnings()) {
    // A warning that cannot be written ends the command here, ahead of the commit. The console
    // text goes through ForLine, while the log file gets the message as it came.
    auto written = warnings->Write(base::ForLine(warning.message()) + "\n");
    if (!written.ok()) return written.error();
    if (auto log = cli::logger::Log().Logfile) log->Log(cli::logger::Level::Warning, warning.message());
  }

  // The warnings have to be read before this move takes the reply's content. With --preview this
  // reply is the one printed; otherwise the commit's replaces it.
  entity::BulkImportResponse reply = std::move(*preview.reply);
  if (!Preview) {
    // The same options give the same rows and flags again, so the commit sends what the preview
    // validated, whatever became of the first request.
    CAV_ASSIGN_OR_RETURN(request, BuildBioSampleImport(Manifest, Matched, AllowExisting));
    entity::BulkImportResult commit = v2.ImportBioSamples(false, request.rows, request.flags);
    if (commit.error) return commit.error;
    // A reply that reports nothing committed created nothing, whatever else
    // it says.
    if (!commit.reply->Committed) return Error::New("the biosample import was not committed");
    reply = std::move(*commit.reply);
  }

  // A commit has already taken effect by now, so an encoding error returned here does not mean
  // that nothing was created.
  return out->Encode(schema::Encode(schema::Ref(reply)));
}

const flags::FieldTable& BioSampleImportCommand::FlagFields() {
  using Self = BioSampleImportCommand;
  // The static table is built once, on the first call, so the returned reference stays valid for
  // later callers.
  static const auto table = flags::Table<Self>(
      flags::Field("Preview", &Self::Preview,
                   R"d(long:"preview" description:"Validate import without actually doing anything")d"),
      flags::Field("AllowExisting", &Self::AllowExisting,
                   R"d(long:"allow-existing" description:"Allow existing BioSamples with the same name")d"),
      flags::Field("Manifest", &Self::Manifest, R"d(group:"BioSample Options")d"),
      flags::Field("Matched", &Self::Matched, R"d(group:"Matched BioSample options")d"),
      flags::Field("Exporter", &Self::Exporter, R"d(group:"JSON Options")d"));
  return table;
}

// ---- unlock ----

Error BioSampleUnlockCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);
  // Each ID is fetched, checked and unlocked before the next is looked at, so biosamples unlocked
  // ahead of a failure stay unlocked.
  for (const std::string& id : Positional.Ids) {
    CAV_ASSIGN_OR_RETURN(types::BioSample bioSample, v2.BioSample(id));
    // With --ignore-unlocked the lock check is skipped altogether, and Unlock is called whatever
    // the current state is.
    if (!IgnoreUnlocked) {
      // A lock check that failed says nothing about the lock: its failure is
      // the command's.
      CAV_ASSIGN_OR_RETURN(bool locked, bioSample.Locked());
      if (!locked) {
        return Errorf("biosample '{}' (ID: {}) is already unlocked!",
                      base::http::CapReplyText(bioSample.record().BioSampleName),
                      base::http::CapReplyText(bioSample.record().Id));
      }
    }
    CAV_RETURN_IF_ERROR(bioSample.Unlock());
  }
  // Reached only when no ID failed; the count is the number of IDs given.
  cli::logger::Log().Infof("Unlocked {} biosample(s)", Positional.Ids.size());
  return {};
}

const flags::FieldTable& BioSampleUnlockCommand::Arguments::FlagFields() {
  using Self = BioSampleUnlockCommand::Arguments;
  static const auto table = flags::Table<Self>(flags::Field(
      "Ids", &Self::Ids,
      R"d(positional-arg-name:"ID" required:"1" description:"ID(s) of the biosamples to unlock (multiple positional arguments)")d"));
  return table;
}

const flags::FieldTable& BioSampleUnlockCommand::FlagFields() {
  using Self = BioSampleUnlockCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"),
      flags::Field("IgnoreUnlocked", &Self::IgnoreUnlocked,
                   R"d(long:"ignore-unlocked" description:"prevents errors if a given biosample is already unlocked")d"));
  return table;
}

}  // namespace cav::commands::entities
