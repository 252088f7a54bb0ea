// A CSV reader: "," separates fields, a field may be quoted with double
// quotes ("" inside stands for one quote), records end at a line feed (a
// carriage return before it is dropped), lines that hold nothing are
// skipped. A quote inside an unquoted field, or a quoted field followed by
// anything but a separator or a line end, is an error naming its line and
// column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cav::handlers {

class CSVReader {
 public:
  // fieldsPerRecord: 0 binds every record to the field count of the first;
  // a negative value lets records differ.
  explicit CSVReader(std::string_view text, int fieldsPerRecord = 0)
      : text_(text), fieldsPerRecord_(fieldsPerRecord) {}

  // The next record; the end of the text is an error with IsEnd() true.
  base::Result<std::vector<std::string>> Read();
  // Every remaining record, or the first failure.
  base::Result<std::vector<std::vector<std::string>>> ReadAll();
  // The line number at which the last record returned began (from 1).
  std::size_t line() const { return recordLine_; }

  static bool IsEnd(const base::Error& err);

 private:
  std::string_view text_;
  int fieldsPerRecord_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t recordLine_ = 0;
};

}  // namespace cav::handlers
