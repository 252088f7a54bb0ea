/*
 * Runs the download command by checking its options, asking the entity handler for a container of
 * files, and handing that to one of two writers. The extension filter is applied while listing,
 * the include and exclude patterns later by the writer. Progress output is settled here, so both
 * writers get the final decision.
 */
#include "handlers/transfer/download_command.h"

#include "cli/logger/logger.h"
#include "cli/streams/streams.h"

namespace cav::handlers::transfer {

base::Error ExportFilesCommand::Execute(const std::vector<std::string>&) {
  // kind carries the no-flag tag below and cannot come from the command line, so the code that
  // builds the command must set it before Execute.
  if (!kind) return base::Error::New("no entity kind to download from");
  // The archive's name is asked for: an empty one would write a hidden
  // ".tar.gz" (without -z an empty output is the working folder).
  if (Compress && File.Output.value.empty()) return EmptyOptionValue("--output", "an archive name");
  GetterResult got = Entity.Getter(*kind, File.Ext.Extensions);
  if (got.error) return got.error;
  // Tests the options as given, before a missing terminal clears summary, so the conflict fails in
  // a script just as it does interactively.
  if (NoPB && Summary) return base::Error::New("--no-progress-bars and --summary are mutually exclusive");
  bool terminal = cli::streams::StdoutIsTerminal();
  bool summary = Summary;
  if (!terminal) {
    cli::logger::Log().Debug("non-interactive session detected, switching off all progress bars");
    summary = false;
  }
  bool bars = terminal && !NoPB;
  // WriteArchive takes neither the summary, concurrency, part size nor metadata settings, so those
  // options have no effect together with -z.
  if (Compress) return File.WriteArchive(got.container, got.entity, bars, IncludeExclude);
  return File.WriteFiles(got.container, got.entity, bars, summary, Concurrency, Advanced, NoMetadata, IncludeExclude);
}

const flags::FieldTable& ExportFilesCommand::FlagFields() {
  using Self = ExportFilesCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, R"d(group:"Entity Options")d"),
      flags::Field("File", &Self::File, R"d(group:"Filesystem Options")d"),
      flags::Field("IncludeExclude", &Self::IncludeExclude, R"d(group:"File Filtering")d"),
      flags::Field("Compress", &Self::Compress, R"d(short:"z" long:"compress" description:"Write gzipped tar archive")d"),
      flags::Field("NoMetadata", &Self::NoMetadata,
                   R"d(long:"no-metadata" description:"Do not write JSON metadata about this download")d"),
      flags::Field("NoPB", &Self::NoPB, R"d(long:"no-progress-bars" description:"Do not show progress bars for downloads")d"),
      flags::Field("Summary", &Self::Summary, R"d(long:"summary" description:"Show a single summary progress bar")d"),
      flags::Field("Concurrency", &Self::Concurrency, R"d(group:"Concurrency Options")d"),
      flags::Field("Advanced", &Self::Advanced, R"d(group:"Advanced Options")d"),
      flags::Field("kind", &Self::kind, R"d(no-flag:"true")d"));
  return table;
}

}  // namespace cav::handlers::transfer
