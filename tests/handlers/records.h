// Small records for encoder tests, with schemas of their own.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cli/fields/fields.h"
#include "cli/streams/streams.h"
#include "schema/date.h"
#include "schema/schema.h"
#include "schema/values.h"

namespace cav::handlers::testing {

struct Owner {
  std::string Id;
  std::string Name;
  static const schema::RecordSchema& schema();
};

struct Specimen {
  std::string Name;
  std::string Id;
  std::int64_t Size = 0;
  double Score = 0;
  bool Active = false;
  schema::Date DateCreated;
  std::optional<schema::Date> DateFinished;
  Owner UserOwnedBy;
  std::optional<Owner> Reviewer;
  schema::List<std::string> Tags;
  schema::TextMap Labels;
  static const schema::RecordSchema& schema();
};

// A record without an Id.
struct Note {
  std::string Text;
  static const schema::RecordSchema& schema();
};

// A specimen decoded from JSON text (the test fails on a decoding error).
Specimen MakeSpecimen(const std::string& json);
cli::fields::Value V(const Specimen& s);

// Keeps what it is given; fails every write when fail is set.
class MemoryWriter : public cli::streams::WriteCloser {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    if (fail) return base::Error::New("disk full");
    text_.append(data);
    ++writes_;
    return data.size();
  }
  base::Error Close() override { return {}; }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  int writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  bool fail = false;

 private:
  mutable std::mutex mu_;
  std::string text_;
  int writes_ = 0;
};

}  // namespace cav::handlers::testing
