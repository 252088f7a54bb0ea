// The FASTQ file-name convention: SampleName_S1_L001_R1_001.fastq.gz, read
// case-insensitively.
#pragma once

#include <optional>
#include <string>

namespace cav::handlers::vfastq {

struct FileNameParts {
  std::string SampleName;    // letters, digits and hyphens
  std::string SampleNumber;  // digits after "_S"
  std::string Lane;          // three digits after "_L"
  std::string Read;          // one digit after "_R"
  std::string FileNumber;    // three digits
};

// The parts of a file's own name, or nullopt when it does not follow the
// convention.
std::optional<FileNameParts> ParseFileName(const std::string& name);

}  // namespace cav::handlers::vfastq
