// Where a FASTQ parser's bytes come from: the decompressed stream, chunk
// after chunk, in order.
//
// DirectFeed reads its source on the caller's thread. InflateFeed inflates a
// gzip stream on a thread of its own into a small ring of buffers, while the
// caller computes each member's CRC-32 and scans the chunks before them: the
// inflating thread does nothing else, so the scan costs no wall time of its
// own beside the inflate. Either way the compressed source is read once, in
// order, and by one thread at a time, and a wrong check value fails after
// the member's last byte and before any byte after it.
//
// A file's source is its FastQFile::Reader (sample.h): in an upload, a read
// of it also hands the bytes to the upload and returns once the upload took
// them, so the thread that reads the source (InflateFeed's own) advances as
// fast as the upload does.
//
// Threads: a feed is used by one thread. InflateFeed's thread runs from the
// feed's making to its end; the end stops it at its next buffer and joins
// it (a read of the source in progress is waited for).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "handlers/vfastq/gzip.h"

namespace cav::handlers::vfastq {

class Feed {
 public:
  virtual ~Feed() = default;
  // The next chunk, valid until the next call or the feed's end; empty at
  // the end of the stream. A failure of the stream comes after every byte
  // that was read before it, and again at every later call.
  virtual base::Result<std::string_view> Next() = 0;
};

// The ring of InflateFeed: slots of chunk bytes each, 6 MiB in all. Slots
// larger than what one input buffer inflates to (about 1 MiB) let the
// inflater's calls end on their input rather than on a full output; with
// 512 KiB slots the same file inflated about 20 % slower (bench/upload).
inline constexpr std::size_t kFeedSlots = 3;
inline constexpr std::size_t kFeedChunk = 2 * 1024 * 1024;

// Reads source on the caller's thread into one buffer of chunk bytes.
std::unique_ptr<Feed> DirectFeed(ByteSource source, std::size_t chunk = kFeedChunk);

// Inflates reader on a thread of the feed's own, at most slots chunks ahead
// of the caller, and hands each chunk on in pieces of at most 256 KiB. Where
// no thread can be started, it inflates on the caller's thread instead, as
// DirectFeed does, and the reader compares the check values itself.
std::unique_ptr<Feed> InflateFeed(std::unique_ptr<GzipReader> reader, std::size_t slots = kFeedSlots,
                                  std::size_t chunk = kFeedChunk);

}  // namespace cav::handlers::vfastq
