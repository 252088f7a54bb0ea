#include "handlers/vfastq/filename.h"

#include <re2/re2.h>

namespace cav::handlers::vfastq {

std::optional<FileNameParts> ParseFileName(const std::string& name) {
  // The dot before "fastq" matches any character, as the convention has
  // always been read.
  static const RE2 pattern("(?i)^([A-Za-z0-9-]+)_S([0-9]+)_L([0-9]{3})_R([0-9])_([0-9]{3}).fastq.gz$");
  FileNameParts parts;
  if (!RE2::FullMatch(name, pattern, &parts.SampleName, &parts.SampleNumber, &parts.Lane, &parts.Read,
                      &parts.FileNumber)) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace cav::handlers::vfastq
