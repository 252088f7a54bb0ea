// libFuzzer target over the run information file that a run upload reads
// from the user's run folder before anything is created.
//
// The input is the file's bytes. Properties beside "no crash":
// - a file that is read gives an id and a flow cell of valid UTF-8, since
//   both go into the run's creation request;
// - a run number is read only from a "Number" attribute that is an integer
//   in full: the number it gives is written back as that attribute's digits;
// - a file that is refused is refused with a message that names the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

#include "base/utf8.h"
#include "handlers/transfer/run_upload.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "runinfo_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

const std::string& Path() {
  static const std::string path = [] {
    char name[] = "/tmp/runinfo_fuzz-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) Fail("no temporary file", name);
    ::close(fd);
    return std::string(name);
  }();
  return path;
}

// The "Number" attribute as pugixml reads it, trimmed as stoll trims it.
std::string NumberText(const std::uint8_t* data, std::size_t size) {
  pugi::xml_document doc;
  if (!doc.load_buffer(data, size)) return "";
  std::string text = doc.document_element().child("Run").attribute("Number").value();
  std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
  return start == std::string::npos ? "" : text.substr(start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write", path);
  if (size > 0 && std::fwrite(data, 1, size, f) != size) Fail("cannot write", path);
  std::fclose(f);
  auto read = cav::handlers::transfer::RunInfoHandler(path);
  if (!read.ok()) {
    if (read.error().message().find(path) == std::string::npos) Fail("a refusal names no file", read.error().message());
    return 0;
  }
  if (cav::base::utf8::FirstInvalid(read->Id)) Fail("an id that is not UTF-8", read->Id);
  if (cav::base::utf8::FirstInvalid(read->Flowcell)) Fail("a flow cell that is not UTF-8", read->Flowcell);
  std::string number = NumberText(data, size);
  if (!number.empty()) {
    std::string digits = number;
    if (digits[0] == '+') digits.erase(0, 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.erase(0, 1);
    std::size_t nonzero = digits.find_first_not_of('0');
    digits = nonzero == std::string::npos ? "0" : digits.substr(nonzero);
    if (negative && digits != "0") digits = "-" + digits;
    if (std::to_string(read->Number) != digits) Fail("a run number read otherwise", number);
  }
  return 0;
}
