/*
 * Splits CSV text into records in one forward pass, with no copy of the whole text, so the viewed
 * text must outlive the reader. Read() takes one record from the shared position and leaves it at
 * the start of the next; ReadAll() repeats that until the end marker comes back. The line count
 * and the expected field count carry over between calls.
 */
#include "handlers/csvreader.h"

namespace cav::handlers {

namespace {

// One shared instance, so that IsEnd() can tell the normal end from a syntax error by comparison.
const base::Error& EndOfText() {
  static const base::Error end = base::Error::New("end of CSV input");
  return end;
}

}  // namespace

bool CSVReader::IsEnd(const base::Error& err) { return err == EndOfText(); }

base::Result<std::vector<std::string>> CSVReader::Read() {
  // Skip lines that hold nothing.
  while (pos_ < text_.size() && (text_[pos_] == '\n' || (text_[pos_] == '\r' && pos_ + 1 < text_.size() &&
                                                          text_[pos_ + 1] == '\n'))) {
    pos_ += text_[pos_] == '\r' ? 2 : 1;
    ++line_;
  }
  if (pos_ >= text_.size()) return EndOfText();
  // Kept apart from line_, which moves on when a quoted field spans lines.
  recordLine_ = line_;
  std::vector<std::string> record;
  std::string field;
  std::size_t lineStart = pos_;
  // Columns count bytes from 1.
  auto column = [&](std::size_t at) { return at - lineStart + 1; };
  while (true) {
    field.clear();
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) {
          return base::Errorf("line {}: quoted field not closed before the end of input", recordLine_);
        }
        char c = text_[pos_];
        if (c == '"') {
          // A doubled quote is tested before a closing one: "a""b" gives a"b.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            field += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        if (c == '\n') {
          ++line_;
          lineStart = pos_ + 1;
        }
        field += c;
        ++pos_;
      }
      if (pos_ < text_.size() && text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
      if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') {
        return base::Errorf("line {}, column {}: extraneous or missing \" in quoted field", line_, column(pos_));
      }
    } else {
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') {
        if (text_[pos_] == '"') {
          return base::Errorf("line {}, column {}: bare \" in non-quoted field", line_, column(pos_));
        }
        field += text_[pos_++];
      }
      // Only a carriage return at the line's end goes; one before a comma stays in the field.
      if (!field.empty() && field.back() == '\r' && (pos_ >= text_.size() || text_[pos_] == '\n')) field.pop_back();
    }
    record.push_back(field);
    // After a comma another field always follows, even at the end of the text: "a," gives "a" and
    // "".
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (pos_ < text_.size()) {
      ++pos_;  // the line feed
      ++line_;
    }
    break;
  }
  // With 0, the first record fixes the count for later calls too; a negative value skips the check
  // below.
  if (fieldsPerRecord_ == 0) fieldsPerRecord_ = static_cast<int>(record.size());
  if (fieldsPerRecord_ > 0 && record.size() != static_cast<std::size_t>(fieldsPerRecord_)) {
    return base::Errorf("record on line {}: wrong number of fields (expected {}, got {})", recordLine_,
                        fieldsPerRecord_, record.size());
  }
  return record;
}

base::Result<std::vector<std::vector<std::string>>> CSVReader::ReadAll() {
  std::vector<std::vector<std::string>> records;
  while (true) {
    auto r = Read();
    // A failure discards the records gathered so far.
    if (!r.ok()) {
      if (IsEnd(r.error())) return records;
      return r.error();
    }
    records.push_back(std::move(*r));
  }
}

}  // namespace cav::handlers
