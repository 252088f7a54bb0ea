// Streaming gzip decompression over ISA-L's inflater.
//
// A gzip file may hold several members one after another (files joined with
// cat, block-compressed output); the reader inflates every member to the true
// end of its source. A source that ends inside a member, a member whose
// check value or length is wrong, and data that is not a gzip member where a
// member should begin are errors, never a clean end.
//
// Each member's check value (the CRC-32 and the length in its trailer) is
// compared by the reader, unless the caller takes the CRC-32 over: then the
// reader hands over where each member ended and what CRC-32 its bytes must
// have, and the caller computes it on its own thread (MemberCrc), so that the
// inflating thread does nothing but inflate.
//
// Threads: a GzipReader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"

namespace cav::handlers::vfastq {

// Copies up to len bytes into buf; 0 at the end of the stream.
using ByteSource = std::function<base::Result<size_t>(char* buf, size_t len)>;

// The end of a member: the offset in the decompressed stream after its last
// byte, and the CRC-32 its trailer gives for its bytes.
struct MemberEnd {
  std::uint64_t at = 0;
  std::uint32_t crc = 0;
};

// The CRC-32 of gzip over len more bytes, after crc (0 to begin a member).
std::uint32_t MemberCrc(std::uint32_t crc, const char* data, size_t len);

// The failure of a member whose bytes do not give its check value.
base::Error CheckValueMismatch();

class GzipReader {
 public:
  // Reads the first member's magic number; a source that is not gzip (or
  // is empty) fails here with "not in gzip format". The header itself is
  // read by the first Read.
  static base::Result<std::unique_ptr<GzipReader>> Open(ByteSource source);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Copies up to len decompressed bytes into buf; 0 only at the true end of
  // the last member, when the source has ended too. A failure (damaged
  // data, a wrong trailer) comes after every byte decoded before it, and
  // again at every later call.
  base::Result<size_t> Read(char* buf, size_t len);

  // While set, the caller compares each member's CRC-32 (the length is
  // still compared here); set it before the first Read.
  void LeaveCrcToCaller(bool byCaller) { crcByCaller_ = byCaller; }
  // The members that ended since the last call, in order, when the caller
  // compares their CRC-32.
  std::vector<MemberEnd> TakeMemberEnds() { return std::exchange(ends_, {}); }
  // The decompressed bytes handed out so far: the offset that MemberEnd
  // counts in.
  std::uint64_t Produced() const { return produced_; }

 private:
  struct State;
  explicit GzipReader(ByteSource source);
  // Refills the input buffer; false at the end of the source.
  base::Result<bool> Fill();
  // At a member boundary: whether another member follows, with its header
  // read; false at the end of the source.
  base::Result<bool> StartMember();
  // Reads the trailer of the member just inflated and compares it.
  base::Error EndMember();
  // Counts len bytes handed out of the current member.
  void Count(const char* data, size_t len);
  // After the inflater failed: copies into buf what it had decoded before
  // the damage and not yet handed out; 0 once nothing is left.
  size_t TakeHeldBack(char* buf, size_t len);

  ByteSource source_;
  std::unique_ptr<State> state_;
  std::vector<unsigned char> inputBuffer_;
  bool sourceEnded_ = false;
  bool finished_ = false;
  bool inMember_ = false;       // a member's header is read, its trailer not yet
  bool crcByCaller_ = false;
  bool heldBack_ = false;       // the inflater failed: what it holds is handed out before the failure
  std::uint32_t crc_ = 0;         // of the member's bytes so far, when compared here
  std::uint32_t memberSize_ = 0;  // its length so far, modulo 2^32 as in the trailer
  std::uint64_t produced_ = 0;    // bytes handed out from the whole stream
  std::vector<MemberEnd> ends_;   // not yet taken by the caller
  base::Error pending_;           // a failure found after the bytes last handed out
};

}  // namespace cav::handlers::vfastq
