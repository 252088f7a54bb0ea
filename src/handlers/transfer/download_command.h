// download: the files of one entity into a folder or one archive.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "flags/record.h"
#include "handlers/args.h"
#include "handlers/transfer/download.h"
#include "handlers/entity.h"
#include "handlers/patterns.h"
#include "handlers/transfer/transfer_options.h"

namespace cav::handlers::transfer {

struct ExportFilesCommand : flags::Commander {
  EntityHandler Entity;                   // "Entity Options"
  FileOutputHandler File;                 // "Filesystem Options"
  IncludeExcludeHandler IncludeExclude;   // "File Filtering"
  bool Compress = false;                  // -z, --compress
  bool NoMetadata = false;                // --no-metadata
  bool NoPB = false;                      // --no-progress-bars
  bool Summary = false;                   // --summary
  ConcurrencyOptions Concurrency;         // "Concurrency Options"
  AdvancedDownloadOptions Advanced;       // "Advanced Options"
  EntityPtr kind;                            // the kind, set by the builder

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::handlers::transfer
