#include "handlers/vfastq/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace cav::handlers::vfastq {

int Read::GetReverseIndexForReadNum() const {
  size_t blank = Identifier.find(' ');
  if (blank == std::string::npos || Identifier.find(' ', blank + 1) != std::string::npos) return -1;
  return static_cast<int>(Identifier.size() - blank - 1);
}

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

base::Result<int> FastQParser::ReadLine(std::string& out) {
  // A line inside the chunk is taken in one copy; one that runs on into
  // the next chunk is put together from its pieces.
  out.clear();
  for (;;) {
    const size_t avail = static_cast<size_t>(end_ - pos_);
    if (avail > 0) {
      const char* lf = static_cast<const char*>(std::memchr(pos_, '\n', avail));
      if (lf != nullptr) {
        const size_t len = static_cast<size_t>(lf - pos_);
        out.append(pos_, len);
        pos_ = lf + 1;
        br_.fetch_add(static_cast<std::int64_t>(len + 1), std::memory_order_relaxed);
        return 1;
      }
      out.append(pos_, avail);
      pos_ = end_;
      br_.fetch_add(static_cast<std::int64_t>(avail), std::memory_order_relaxed);
    }
    CAV_ASSIGN_OR_RETURN(bool more, Refill());
    if (!more) return out.empty() ? 0 : 2;
  }
}

base::Error FastQParser::Scan(Read& record) {
  if (!opened_) return ParserError::Make(index_, -1, "scan on unopened scanner");
  record.Index = ++index_;
  std::string* lines[4] = {&record.Identifier, &record.Sequence, nullptr, &record.QualityScore};
  std::string plus;
  lines[2] = &plus;
  int read = 0;
  for (int i = 0; i < 4; ++i) {
    auto got = ReadLine(*lines[i]);
    if (!got.ok()) return ParserError::Make(record.Index, read, got.error().message(), true);
    if (*got == 0) {
      if (read == 0) return EndOfData();
      return ParserError::Make(record.Index, read,
                               fmt::format("Record cut short at end of file: {} of 4 lines", read));
    }
    ++read;
    switch (i) {
      case 0:
        if (!airn_ && (record.Identifier.empty() || record.Identifier[0] != '@')) {
          // The first character, whole; a byte that is no UTF-8 shows escaped.
          std::size_t len = base::utf8::Decode(record.Identifier).second;
          std::string first = base::ForTerminal(std::string_view(record.Identifier).substr(0, len));
          return ParserError::Make(record.Index, 1, fmt::format("Invalid identifier '{}' != @", first));
        }
        break;
      case 2:
        if (plus.empty() || plus[0] != '+') return ParserError::Make(record.Index, 3, "Invalid read: missing +");
        break;
      case 3:
        if (record.QualityScore.size() != record.Sequence.size()) {
          return ParserError::Make(record.Index, 4,
                                   fmt::format("Sequence len({}) does not match QualityScore len({})",
                                               record.Sequence.size(), record.QualityScore.size()));
        }
        break;
      default:
        break;
    }
  }
  return base::Error();
}

}  // namespace cav::handlers::vfastq
