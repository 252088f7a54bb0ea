// Test helpers: gzip members written with zlib, the reference codec, and
// FASTQ records to fill them.
#pragma once

#include <string>
#include <vector>

#include "handlers/vfastq/gzip.h"

namespace cav::handlers::vfastq::testing {

// One gzip member holding text.
std::string Gzip(const std::string& text, int level = 6);
// One gzip member whose header carries a file name, a comment, an extra
// field and the header's own check value.
std::string GzipWithFullHeader(const std::string& text);
// One gzip member whose deflate stream breaks right after text: the text
// ends in a full flush, so every decoder has produced exactly text when it
// meets the next block, which is of the reserved type 3. Eight bytes of a
// trailer follow, so the break is no truncation.
std::string GzipBrokenAfter(const std::string& text);
// Each text its own member, joined.
std::string GzipMembers(const std::vector<std::string>& texts);
// zlib's inflate of every member of data; "ERROR" when zlib refuses it.
std::string ZlibInflate(const std::string& data);
// A source handing out data at most chunk bytes per read.
ByteSource StringSource(std::string data, size_t chunk = 1 << 20);

// n FASTQ records of mate read (1 or 2), each with a sequence and quality
// of len characters, numbered by tile from 1101.
inline std::string Reads(int n, int read, size_t len) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += "@NV7001:12:FCX01:1:" + std::to_string(1101 + i) + ":1000:2000 " + std::to_string(read) + ":N:0:ACGTAC\n" +
         std::string(len, 'A') + "\n+\n" + std::string(len, 'F') + "\n";
  }
  return s;
}

}  // namespace cav::handlers::vfastq::testing
