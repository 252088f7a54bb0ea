// Small records for encoder tests, with schemas of their own.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cartavokit/entity/models/date.h"
#include "cartavokit/entity/models/schema.h"
#include "cartavokit/entity/models/values.h"
#include "cli/fields/fields.h"
#include "cli/streams/streams.h"

namespace cav::handlers::testing {

namespace models = cartavokit::entity::models;

struct Owner {
  std::string Id;
  std::string Name;
  static const models::RecordSchema& schema();
};

struct Specimen {
  std::string Name;
  std::string Id;
  std::int64_t Size = 0;
  double Score = 0;
  bool Active = false;
  models::Date DateCreated;
  std::optional<models::Date> DateFinished;
  Owner UserOwnedBy;
  std::optional<Owner> Reviewer;
  models::List<std::string> Tags;
  models::TextMap Labels;
  static const models::RecordSchema& schema();
};

// A record without an Id.
struct Note {
  std::string Text;
  static const models::RecordSchema& schema();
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
