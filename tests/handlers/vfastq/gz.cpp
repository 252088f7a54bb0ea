/*
 * Builds gzip data in memory, inflates it with zlib as a yardstick, and feeds bytes out in pieces
 * of a chosen size. Gzip and GzipWithFullHeader both go through Deflate, and GzipMembers joins
 * results of Gzip; GzipBrokenAfter drives zlib itself, because it has to stop before a final block
 * is written. ZlibInflate starts a new zlib stream for each member, so it reads joined members as
 * one text. StringSource keeps its own position, the only state that lasts between calls.
 */
#include "gz.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace cav::handlers::vfastq::testing {

namespace {

// One member of text at level, with header's fields when there is one.
std::string Deflate(const std::string& text, int level, gz_header* header) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (header != nullptr) deflateSetHeader(&zs, header);
  // deflate runs just once, with Z_FINISH, so the whole member must fit here. The bound is taken
  // after the header is set, and the string is later cut to the bytes written.
  std::string out(deflateBound(&zs, text.size()) + 256, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string Gzip(const std::string& text, int level) { return Deflate(text, level, nullptr); }

std::string GzipWithFullHeader(const std::string& text) {
  static char name[] = "SampleQ_S1_L001_R1_001.fastq";
  static char comment[] = "made for a test";
  static unsigned char extra[] = {'C', 'V', 4, 0, 1, 2, 3, 4};
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name);
  header.comment = reinterpret_cast<Bytef*>(comment);
  header.extra = extra;
  header.extra_len = sizeof extra;
  header.hcrc = 1;
  return Deflate(text, 6, &header);
}

std::string GzipBrokenAfter(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()) + 256, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // A full flush writes out all of text but no final block, so zlib adds no trailer of its own.
  deflate(&zs, Z_FULL_FLUSH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // After the flush the stream is at a byte's edge: the next block's header
  // is the low three bits of the next byte, here the last block (1) of type 3.
  out += '\x07';
  out += std::string(8, '\0');
  return out;
}

std::string GzipMembers(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += Gzip(t);
  return out;
}

std::string ZlibInflate(const std::string& data) {
  std::string out;
  size_t pos = 0;
  while (pos < data.size()) {
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
    zs.avail_in = static_cast<uInt>(data.size() - pos);
    char buf[65536];
    int ret = Z_OK;
    while (ret == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      ret = inflate(&zs, Z_NO_FLUSH);
      out.append(buf, sizeof buf - zs.avail_out);
      if (ret == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    // Input that inflate left unread belongs to the next member, so pos advances by the consumed
    // bytes alone.
    size_t used = (data.size() - pos) - zs.avail_in;
    inflateEnd(&zs);
    // A failure in a later member also discards the text of the members before it.
    if (ret != Z_STREAM_END) return "ERROR";
    pos += used;
  }
  return out;
}

ByteSource StringSource(std::string data, size_t chunk) {
  // Copies of the returned lambda share this position: one carries on where another stopped.
  auto state = std::make_shared<std::pair<std::string, size_t>>(std::move(data), 0);
  return [state, chunk](char* buf, size_t len) -> base::Result<size_t> {
    // Ten bytes with a chunk of 4 come out as 4, 4 and 2, then 0 at each later call, which marks
    // the end.
    size_t n = std::min({len, chunk, state->first.size() - state->second});
    std::memcpy(buf, state->first.data() + state->second, n);
    state->second += n;
    return n;
  };
}

}  // namespace cav::handlers::vfastq::testing
