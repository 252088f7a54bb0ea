#include "handlers/vfastq/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace cav::handlers::vfastq {

int Read::GetReverseIndexForReadNum() const {
  size_t blank = Identifier.find(' ');
  if (blank == std::string_view::npos || Identifier.find(' ', blank + 1) != std::string_view::npos) return -1;
  return static_cast<int>(Identifier.size() - blank - 1);
}

namespace {

// An empty line, also as the carriage return of a CRLF line end.
bool IsEmptyLine(std::string_view line) { return line.empty() || (line.size() == 1 && line[0] == '\r'); }

}  // namespace

base::Error ParserError::Make(std::int64_t index, int line, std::string reason, bool readFailure) {
  auto detail = std::make_shared<ParserError>();
  detail->ReadFailure = readFailure;
  detail->Index = index;
  detail->Line = line;
  detail->Reason = std::move(reason);
  std::string text = fmt::format("Index({}): Line({}): {}", index, line, detail->Reason);
  return base::Error::WithDetail(std::move(text), std::move(detail));
}

const base::Error& EndOfData() {
  static const base::Error kEnd = base::Error::New("EOF");
  return kEnd;
}

FastQParser::~FastQParser() = default;

base::Error FastQParser::Open(ByteSource stream) {
  if (zipped_) {
    // The header is read here, so that a stream that is not gzip fails at
    // once; the rest is inflated ahead of the scan.
    auto reader = GzipReader::Open(std::move(stream));
    if (!reader.ok()) return reader.error();
    feed_ = InflateFeed(std::move(reader).value());
  } else {
    feed_ = DirectFeed(std::move(stream));
  }
  opened_ = true;
  return base::Error();
}

base::Result<bool> FastQParser::Refill() {
  if (inputEnded_) return false;
  CAV_ASSIGN_OR_RETURN(std::string_view chunk, feed_->Next());
  if (chunk.empty()) {
    inputEnded_ = true;
    return false;
  }
  pos_ = chunk.data();
  end_ = chunk.data() + chunk.size();
  return true;
}

void FastQParser::KeepLinesBefore(int i) {
  for (int j = 0; j < i; ++j) {
    if (line_[j].data() == own_[j].data()) continue;
    own_[j].assign(line_[j]);
    line_[j] = own_[j];
  }
}

base::Result<int> FastQParser::ReadLine(int i) {
  // A line inside the chunk is a view of it; one that runs on into the next
  // chunk is put together from its pieces.
  bool pieces = false;
  for (;;) {
    const size_t avail = static_cast<size_t>(end_ - pos_);
    const char* lf = avail > 0 ? static_cast<const char*>(std::memchr(pos_, '\n', avail)) : nullptr;
    if (lf != nullptr) {
      const size_t len = static_cast<size_t>(lf - pos_);
      if (pieces) {
        own_[i].append(pos_, len);
        line_[i] = own_[i];
      } else {
        line_[i] = std::string_view(pos_, len);
      }
      pos_ = lf + 1;
      CountRead(len + 1);
      return 1;
    }
    if (!pieces) {
      KeepLinesBefore(i);
      own_[i].clear();
      pieces = true;
    }
    own_[i].append(pos_, avail);
    line_[i] = own_[i];
    pos_ = end_;
    CountRead(avail);
    CAV_ASSIGN_OR_RETURN(bool more, Refill());
    if (!more) return own_[i].empty() ? 0 : 2;
  }
}

base::Error FastQParser::EndOrFail(std::int64_t index, int read, base::Error due) {
  // Line 3 is free: no record's line 3 was read when this is called.
  for (;;) {
    auto got = ReadLine(3);
    if (!got.ok()) {
      line_[3] = std::string_view();
      // Where the failure lies, counting the empty lines as lines of the
      // records that follow.
      return ParserError::Make(index + read / 4, read % 4, got.error().message(), true);
    }
    const bool empty = *got == 0 || IsEmptyLine(line_[3]);
    line_[3] = std::string_view();
    if (*got == 0) return EndOfData();
    if (!empty) return due;
    ++read;
  }
}

base::Error FastQParser::Scan(Read& record) {
  if (!opened_) return ParserError::Make(index_, -1, "scan on unopened scanner");
  record.Index = ++index_;
  for (std::string_view& line : line_) line = std::string_view();
  // The record as far as it was read, whatever the outcome.
  struct Publish {
    Read& record;
    const std::string_view* lines;
    ~Publish() {
      record.Identifier = lines[0];
      record.Sequence = lines[1];
      record.QualityScore = lines[3];
    }
  } publish{record, line_};
  const std::string_view& id = line_[0];
  const std::string_view& plus = line_[2];
  int read = 0;
  // Every line of the record so far is empty: they may be the empty lines
  // that end the file. Without airn an empty identifier is refused at once,
  // so only with airn does a record get past it.
  bool blank = false;
  for (int i = 0; i < 4; ++i) {
    auto got = ReadLine(i);
    if (!got.ok()) return ParserError::Make(record.Index, read, got.error().message(), true);
    if (*got == 0) {
      if (read == 0 || blank) return EndOfData();
      return ParserError::Make(record.Index, read,
                               fmt::format("Record cut short at end of file: {} of 4 lines", read));
    }
    ++read;
    switch (i) {
      case 0:
        if (airn_) {
          blank = IsEmptyLine(id);
        } else if (id.empty() || id[0] != '@') {
          // The first character, whole; a byte that is no UTF-8 shows escaped.
          std::size_t len = base::utf8::Decode(id).second;
          std::string first = base::ForTerminal(id.substr(0, len));
          base::Error err = ParserError::Make(record.Index, 1, fmt::format("Invalid identifier '{}' != @", first));
          return IsEmptyLine(id) ? EndOrFail(record.Index, read, std::move(err)) : err;
        }
        break;
      case 1:
        if (blank) blank = IsEmptyLine(line_[1]);
        break;
      case 2:
        if (plus.empty() || plus[0] != '+') {
          base::Error err = ParserError::Make(record.Index, 3, "Invalid read: missing +");
          return blank && IsEmptyLine(plus) ? EndOrFail(record.Index, read, std::move(err)) : err;
        }
        // A "+" line is no empty line: a file that ends after it ends a
        // record cut short.
        blank = false;
        break;
      case 3:
        if (line_[3].size() != line_[1].size()) {
          return ParserError::Make(record.Index, 4,
                                   fmt::format("Sequence len({}) does not match QualityScore len({})",
                                               line_[1].size(), line_[3].size()));
        }
        break;
      default:
        break;
    }
  }
  return base::Error();
}

}  // namespace cav::handlers::vfastq
