#include "handlers/transfer/run_upload.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/http.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "handlers/args.h"
#include "handlers/input_file.h"
#include "handlers/values.h"

namespace cav::handlers::transfer {

namespace fs = std::filesystem;
namespace models = cartavokit::entity::models;
using cli::logger::Log;

namespace {

constexpr const char* kInvalidInstrument = "CARTAVO.INSTRUMENTS.INVALID_INSTRUMENT_TYPE";

// Paths and values in messages: printable text as it is, the rest escaped.
using base::Quote;

// The run's files read whole: only regular files of bounded size, so that a
// named pipe or a device given or found there never blocks the command and
// a huge file never fills its memory.
using handlers::ReadInputFile;

}  // namespace

const std::vector<std::string>& KnownInstrumentTypes() {
  static const std::vector<std::string> kTypes = {
      "NV-Mini",     "NV-Mini Dx",  "NV-Midi",     "NV-Midi Dx",   "NV-Maxi",   "NV-Maxi X",  "NV-Strata 1",
      "NV-Strata 2", "NV-Strata 2 Plus", "NV-Strata 4", "NV-Lumen", "NV-Lumen Dx", "NV-Lumen Pro", "NV-Core 100",
      "NV-Core 200", "NV-Core 400", "NV-Arc",      "NV-Arc S",     "NV-Arc XL", "NV-Quill"};
  return kTypes;
}

base::Result<RunInfoXMLModel> RunInfoHandler(const std::string& path) {
  auto text = ReadInputFile(path);
  if (!text.ok()) return base::Errorf("Expected file {} not found: {}", Quote(path), text.error().message());
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(text->data(), text->size());
  if (!parsed) {
    return base::Errorf("Failed to parse file {}: {} at offset {}", Quote(path), parsed.description(), parsed.offset);
  }
  // The parser takes bytes of a UTF-8 document as they are; an XML document
  // in UTF-8 holds no invalid sequence, and its values go into requests.
  if (parsed.encoding == pugi::encoding_utf8) {
    if (auto bad = base::utf8::FirstInvalid(*text)) {
      return base::Errorf("Failed to parse file {}: the text is not valid UTF-8 at offset {}", Quote(path), *bad);
    }
  }
  pugi::xml_node root = doc.document_element();
  pugi::xml_node run = root.child("Run");
  RunInfoXMLModel m;
  m.Id = run.attribute("Id").value();
  std::string number = run.attribute("Number").value();
  if (!number.empty()) {
    try {
      size_t used = 0;
      m.Number = std::stoll(number, &used);
      if (used != number.size()) throw std::invalid_argument(number);
    } catch (const std::exception&) {
      return base::Errorf("Failed to parse file {}: run number {} is not an integer", Quote(path), Quote(number));
    }
  }
  m.Flowcell = run.child("Flowcell").text().get();
  // A character reference may name what no UTF-8 text can hold (beyond
  // U+10FFFF, a surrogate), which the parser writes out as it is.
  for (const std::string* value : {&m.Id, &m.Flowcell}) {
    if (base::utf8::FirstInvalid(*value)) {
      return base::Errorf("Failed to parse file {}: {} is not valid UTF-8", Quote(path),
                          value == &m.Id ? "the run's id" : "the flow cell");
    }
  }
  return m;
}

base::Result<std::string> BasicRunFormat::AbsoluteDataPath(const std::string& name) const {
  std::error_code ec;
  fs::directory_iterator it(Folder, ec);
  if (ec) return base::Errorf("reading folder {}: {}", Folder, ec.message());
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::Errorf("reading folder {}: {}", Folder, ec.message());
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (base::EqualFold(n, name)) return Folder + "/" + n;
  }
  return base::Errorf("failed finding required file '{}' in run folder", name);
}

base::Error RunUploader::Upload(const UploadSettings& settings) {
  return UploadUnits(units_, std::make_shared<EntityPutter<types::V2Run>>(run_), settings);
}

base::Error RunUploader::Finalise(const base::Error& uploadError) {
  models::RunUpdateRequest update;
  update.UploadStatus = uploadError ? "Failed" : "Completed";
  auto updated = types::setter::UpdateRun(run_->connector(), run_->ID(), update);
  if (uploadError) return uploadError;
  return updated.ok() ? base::Error() : updated.error();
}

namespace {

// What the run folder holds for the run's creation, read before anything
// exists on the platform.
struct RunFolderFiles {
  std::string paramsPath;  // the run parameters file, absolute
  std::string paramsText;
  RunInfoXMLModel info;
};

base::Result<std::string> AbsoluteClean(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return base::Errorf("{}: {}", path, ec.message());
  return p.lexically_normal().generic_string();
}

base::Result<RunFolderFiles> ReadRunFolder(const std::string& runFolder, const RunImportOptions& options) {
  CAV_ASSIGN_OR_RETURN(std::string folder, AbsoluteClean(runFolder));
  BasicRunFormat format{folder};
  if (format.Folder.size() > 1 && format.Folder.back() == '/') format.Folder.pop_back();
  RunFolderFiles files;
  if (!options.RunParameters.empty()) {
    CAV_ASSIGN_OR_RETURN(files.paramsPath, AbsoluteClean(options.RunParameters));
  } else {
    CAV_ASSIGN_OR_RETURN(files.paramsPath, format.AbsoluteDataPath("RunParameters.xml"));
  }
  auto paramsText = ReadInputFile(files.paramsPath);
  if (!paramsText.ok()) {
    return base::Errorf("failed reading {}: {}", Quote(files.paramsPath), paramsText.error().message());
  }
  // The text goes into the run's update as it is, after the run is created:
  // text that cannot be sent is refused before that.
  if (auto bad = base::utf8::FirstInvalid(*paramsText)) {
    return base::Errorf("failed reading {}: the text is not valid UTF-8 at offset {}", Quote(files.paramsPath), *bad);
  }
  files.paramsText = std::move(paramsText).value();
  CAV_ASSIGN_OR_RETURN(std::string infoPath, format.AbsoluteDataPath("RunInfo.xml"));
  CAV_ASSIGN_OR_RETURN(files.info, RunInfoHandler(infoPath));
  return files;
}

// A new run; an instrument the platform does not know is named with the
// known ones.
base::Result<std::shared_ptr<types::V2Run>> CreateRun(const cartavokit::connector::ConnectorPtr& connector,
                                                      const RunImportOptions& options) {
  models::RunCreateRequest create;
  create.ExperimentName = options.ExperimentName;
  create.InstrumentType = options.InstrumentType;
  create.SampleSheetName = options.SampleSheetName;
  auto created = types::creator::Run(connector, create);
  if (!created.ok()) {
    if (created.error().message().rfind(kInvalidInstrument, 0) == 0) {
      std::string known;
      for (const auto& t : KnownInstrumentTypes()) known += (known.empty() ? "" : ", ") + t;
      return base::Errorf("unrecognised instrument type '{}', known instruments include: {}", options.InstrumentType,
                          known);
    }
    return created.error();
  }
  return std::make_shared<types::V2Run>(std::move(created).value());
}

// Gives the run its identifiers (the options', else the run information's)
// and its run parameters, and marks it "Uploading".
base::Error MarkUploading(const cartavokit::connector::ConnectorPtr& connector, const types::V2Run& run,
                          const RunImportOptions& options, const RunFolderFiles& files) {
  models::RunUpdateRequest update;
  update.InstrumentRunID = options.RunID.empty() ? files.info.Id : options.RunID;
  if (update.InstrumentRunID.empty()) {
    Log().Warn("failed parsing run ID from RunInfo.xml, this can be supplied with --run-id");
  }
  update.FlowcellBarcode = options.FlowcellBarcode.empty() ? files.info.Flowcell : options.FlowcellBarcode;
  if (update.FlowcellBarcode.empty()) {
    Log().Warn("failed parsing flowcell barcode from RunInfo.xml, this can be supplied with --flowcell");
  }
  update.InstrumentRunNumber = files.info.Number;
  update.UploadStatus = "Uploading";
  update.RunParametersXML = files.paramsText;
  auto marked = types::setter::UpdateRun(connector, run.ID(), update);
  return marked.ok() ? base::Error() : marked.error();
}

// The folder's files; a run parameters file given by option replaces the
// folder's file of its name.
base::Result<std::vector<UploadSourcePtr>> RunUnits(RunFileGatherer& gatherer, const RunImportOptions& options,
                                                  const std::string& paramsPath) {
  CAV_ASSIGN_OR_RETURN(auto units, gatherer.Gather());
  if (!options.RunParameters.empty()) {
    std::string own = fs::path(paramsPath).filename().string();
    units.erase(std::remove_if(units.begin(), units.end(), [&](const UploadSourcePtr& u) { return u->Name() == own; }),
                units.end());
    units.push_back(std::make_shared<FileUnit>(paramsPath, own));
  }
  if (units.empty()) return base::Error::New("nothing found to upload");
  CAV_RETURN_IF_ERROR(CheckTargetPaths(units));
  return units;
}

}  // namespace

base::Error ImportRunCommand::Execute(const std::vector<std::string>&) {
  UploadSettings settings;
  // Bars only on a terminal: piped, the progress lines are printed instead.
  settings.usebars = !Progress.NoPB && cli::streams::StdoutIsTerminal();
  settings.silent = Progress.Quiet;
  settings.concurrency = Concurrency;
  settings.advanced = Advanced;
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_RETURN_IF_ERROR(Advanced.Check());
  // The identifiers given on the command line are sent only after the run is
  // created: one that cannot be sent is refused before.
  if (!base::utf8::Valid(Run.RunID)) return base::Error::New("the text of --run-id is not valid UTF-8");
  if (!base::utf8::Valid(Run.FlowcellBarcode)) return base::Error::New("the text of --flowcell is not valid UTF-8");
  // A run is found by its experiment name: it must have one.
  if (Run.ExperimentName.empty()) return EmptyOptionValue("--name", "an experiment name");
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, GlobalInstance());

  // Preparation: nothing exists on the platform until every file is read.
  if (Files.Positional.RunFolder.empty()) return base::Error::New("a run folder is required");
  CAV_ASSIGN_OR_RETURN(RunFolderFiles folderFiles, ReadRunFolder(Files.Positional.RunFolder[0], Run));
  // The files are gathered and checked before the run exists, so that a
  // file that cannot go up leaves no run behind.
  CAV_ASSIGN_OR_RETURN(auto units, RunUnits(Files, Run, folderFiles.paramsPath));
  // Every platform and store request from here on ends at an interrupt.
  UploadInterrupt interrupt;
  CAV_RETURN_IF_ERROR(interrupt.watchError());
  settings.interrupt = &interrupt.cancel();
  settings.closing = &interrupt.closingLimit();
  auto connector = interrupt.Connect(instance);
  auto created = CreateRun(connector, Run);
  if (!created.ok()) return interrupt.Reported(created.error());
  std::shared_ptr<types::V2Run> run = std::move(created).value();
  CAV_RETURN_IF_ERROR(interrupt.Reported(MarkUploading(connector, *run, Run, folderFiles)));
  Log().Infof("Successfully created {} run {}.\n", base::http::CapReplyText(run->Instrument().Name),
              base::http::CapReplyText(run->ID()));

  RunUploader uploader(Run.ExperimentName, std::move(units), run);
  types::Project none;
  CAV_RETURN_IF_ERROR(uploader.Init("", none));
  Log().Info("uploading...");
  // An interrupted run is marked failed, in one bounded attempt.
  ClosingSteps closing(interrupt, uploader);
  base::Error uploadErr = uploader.Upload(closing.Settings(settings));
  base::Error finalErr = closing.Finalise(uploadErr);
  if (uploadErr) return uploadErr.Wrap("upload failed");
  Log().Info("Upload complete");
  CAV_RETURN_IF_ERROR(interrupt.Reported(finalErr));

  auto got = types::getter::Run(connector, run->ID());
  if (!got.ok()) return interrupt.Reported(got.error());
  types::V2Run fresh = std::move(got).value();
  return Encoder.EncodeHorizontal(EntityValue(APIEntity(std::make_shared<types::V2Run>(fresh))),
                                  {"Name", "Id", "ExperimentName", "Status"});
}

ImportRunCommand::ImportRunCommand() { Encoder.PrintedRecord = &models::Run::schema(); }

const flags::FieldTable& RunImportOptions::FlagFields() {
  using Self = RunImportOptions;
  static const auto table = flags::Table<Self>(
      flags::Field("ExperimentName", &Self::ExperimentName,
                   R"d(short:"n" long:"name" required:"true" description:"The experiment name of the new run")d"),
      flags::Field("InstrumentType", &Self::InstrumentType,
                   R"d(short:"t" long:"instrument" required:"true" description:"Type of instrument that sequenced the run")d"),
      flags::Field("SampleSheetName", &Self::SampleSheetName,
                   R"d(short:"s" long:"samplesheet" default:"SampleSheet.csv" description:"Name of run samplesheet file")d"),
      flags::Field("RunParameters", &Self::RunParameters,
                   R"d(long:"run-parameters" description:"Path to the RunParameters.xml file for this upload if not in the root of the run directory")d"),
      flags::Field("RunID", &Self::RunID,
                   R"d(long:"run-id" description:"Set the instrument run ID (if not supplied, will be parsed from RunInfo.xml)")d"),
      flags::Field("FlowcellBarcode", &Self::FlowcellBarcode,
                   R"d(long:"flowcell" description:"Set the flowcell barcode (if not supplied, will be parsed from RunInfo.xml)")d"));
  return table;
}

const flags::FieldTable& ImportRunCommand::FlagFields() {
  using Self = ImportRunCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Embedded("Run", &Self::Run),
      flags::Embedded("Files", &Self::Files),
      flags::Field("Progress", &Self::Progress, R"d(group:"Progress Options")d"),
      flags::Field("Concurrency", &Self::Concurrency, R"d(group:"Concurrency Options")d"),
      flags::Field("Advanced", &Self::Advanced, R"d(group:"Advanced Options")d"));
  return table;
}

}  // namespace cav::handlers::transfer
