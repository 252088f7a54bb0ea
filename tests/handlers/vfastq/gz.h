// Test helpers: gzip members written with zlib, the reference codec.
#pragma once

#include <string>
#include <vector>

#include "handlers/vfastq/gzip.h"

namespace cav::handlers::vfastq::testing {

// One gzip member holding text.
std::string Gzip(const std::string& text, int level = 6);
// Each text its own member, joined.
std::string GzipMembers(const std::vector<std::string>& texts);
// zlib's inflate of every member of data; "ERROR" when zlib refuses it.
std::string ZlibInflate(const std::string& data);
// A source handing out data at most chunk bytes per read.
ByteSource StringSource(std::string data, size_t chunk = 1 << 20);

}  // namespace cav::handlers::vfastq::testing
