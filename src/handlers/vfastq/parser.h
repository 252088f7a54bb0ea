// FASTQ record parsing over a gzip stream.
//
// A record is four lines: the identifier ("@" first), the sequence, a line
// beginning with "+", and the quality line, as long as the sequence. A line
// ends at its line feed; a carriage return before it stays part of the line,
// so CRLF files are judged byte for byte. A complete last record that lacks
// its final line feed is complete; a record cut short by the end of the file
// (lines missing) is a ParserError, never a clean end. Empty lines after the
// last record up to the end of the file ("\n" or "\r\n", any number) end it
// cleanly, as the common FASTQ readers take them; an empty line before a
// record is judged as that record's line.
//
// A gzip stream is inflated on a thread of the parser's own, a few buffers
// ahead of the scan (InflateFeed), so that the two run side by side; the
// stream's bytes are still read once, in order, from one thread at a time.
//
// Threads: a parser is used by one thread; GetBytesRead may be called from
// any thread. The inflating thread, when there is one, runs from Open to the
// parser's end, and the parser's end stops and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "handlers/vfastq/feed.h"
#include "handlers/vfastq/gzip.h"

namespace cav::handlers::vfastq {

// One record. Identifier keeps its leading "@"; no field keeps its line feed.
// The fields are views of the parser's input, valid until its next Scan.
struct Read {
  std::int64_t Index = 0;  // the record's number in its file, from 1
  std::string_view Identifier;
  std::string_view Sequence;
  std::string_view QualityScore;

  // The length of the identifier's second blank-separated part, which puts
  // the read number that many characters before the end of the identifier
  // and the filter flag two fewer; -1 unless there are exactly two parts.
  int GetReverseIndexForReadNum() const;
};

// A failure inside one record: "Index(%v): Line(%d): %s".
struct ParserError : base::ErrorDetail {
  std::int64_t Index = 0;
  std::string Reason;
  int Line = 0;
  // The input could not be read (a damaged gzip stream): no record at all.
  bool ReadFailure = false;
  static base::Error Make(std::int64_t index, int line, std::string reason, bool readFailure = false);
};

// The end of a file's records; Scan returns exactly this value.
const base::Error& EndOfData();

class FastQParser {
 public:
  // zipped clear reads the stream as plain text.
  explicit FastQParser(bool airn, bool zipped = true) : airn_(airn), zipped_(zipped) {}
  ~FastQParser();
  FastQParser(const FastQParser&) = delete;
  FastQParser& operator=(const FastQParser&) = delete;

  // Starts reading the stream; a stream that is not gzip fails here.
  base::Error Open(ByteSource stream);

  // Fills record with the next record. EndOfData() at a clean end; a
  // ParserError otherwise, with the record as far as it was read.
  base::Error Scan(Read& record);

  // Decompressed bytes of the lines consumed so far, for progress reports of
  // a scan; nothing in the program reads it.
  std::int64_t GetBytesRead() const { return br_.load(std::memory_order_relaxed); }

 private:
  // Reads line i of the record into line_[i]: a view of the chunk where the
  // line lies within it, else the line put together in own_[i]. 1: a line
  // ending with a line feed; 2: a last line without one; 0: the end,
  // nothing read.
  base::Result<int> ReadLine(int i);
  // Copies the record's lines before i that are views of the chunk into
  // their own strings, before the chunk is handed back.
  void KeepLinesBefore(int i);
  // After empty lines at a record's start, the first read lines of record
  // index: reads on while the lines are empty; EndOfData() when the input
  // ends with them, else due.
  base::Error EndOrFail(std::int64_t index, int read, base::Error due);
  // Moves on to the feed's next chunk; false at the end of the input.
  base::Result<bool> Refill();
  // Only the parser's thread writes the count: a store, not a locked add.
  void CountRead(std::size_t n) {
    br_.store(br_.load(std::memory_order_relaxed) + static_cast<std::int64_t>(n), std::memory_order_relaxed);
  }

  bool airn_;
  bool zipped_;
  bool opened_ = false;
  std::unique_ptr<Feed> feed_;
  const char* pos_ = nullptr;  // the unread rest of the current chunk
  const char* end_ = nullptr;
  std::string_view line_[4];  // the record's lines so far
  std::string own_[4];        // those that ran over a chunk's end
  bool inputEnded_ = false;
  std::int64_t index_ = 0;
  std::atomic<std::int64_t> br_{0};
};

}  // namespace cav::handlers::vfastq
