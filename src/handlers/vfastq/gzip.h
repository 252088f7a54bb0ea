// Streaming gzip decompression over ISA-L's inflater.
//
// A gzip file may hold several members one after another (files joined with
// cat, block-compressed output); the reader inflates every member to the true
// end of its source. A source that ends inside a member, a member whose
// check value or length is wrong, and data that is not a gzip member where a
// member should begin are errors, never a clean end.
//
// Threads: a GzipReader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"

namespace cav::handlers::vfastq {

// Copies up to len bytes into buf; 0 at the end of the stream.
using ByteSource = std::function<base::Result<size_t>(char* buf, size_t len)>;

class GzipReader {
 public:
  // Reads the first member's header; a source that is not gzip (or is
  // empty) fails here with "not in gzip format".
  static base::Result<std::unique_ptr<GzipReader>> Open(ByteSource source);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Copies up to len decompressed bytes into buf; 0 only at the true end of
  // the last member, when the source has ended too.
  base::Result<size_t> Read(char* buf, size_t len);

 private:
  struct State;
  explicit GzipReader(ByteSource source);
  // Refills the input buffer; false at the end of the source.
  base::Result<bool> Fill();
  // At a member boundary: whether another member follows (its first bytes
  // checked), false at the end of the source.
  base::Result<bool> NextMember();

  ByteSource source_;
  std::unique_ptr<State> state_;
  std::vector<unsigned char> inputBuffer_;
  bool sourceEnded_ = false;
  bool finished_ = false;
};

}  // namespace cav::handlers::vfastq
