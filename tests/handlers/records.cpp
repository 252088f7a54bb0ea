/*
 * Builds the field schemas of three small test records and turns JSON text into specimens for
 * encoder tests. Each schema is a function-local static, created on the first call and returned by
 * reference to later callers.
 */
#include "records.h"

#include <gtest/gtest.h>

#include "schema/schema_builder.h"
#include "support/record_text.h"

namespace cav::handlers::testing {

const schema::RecordSchema& Owner::schema() {
  using Self = Owner;
  static const schema::RecordSchema s("Owner", {CAV_FIELD(Id), CAV_FIELD(Name)});
  return s;
}

const schema::RecordSchema& Specimen::schema() {
  using Self = Specimen;
  static const schema::RecordSchema s(
      "Specimen", {CAV_FIELD(Name), CAV_FIELD(Id), CAV_FIELD(Size), CAV_FIELD(Score), CAV_FIELD(Active),
                   CAV_FIELD(DateCreated), CAV_FIELD(DateFinished), CAV_FIELD(UserOwnedBy), CAV_FIELD(Reviewer),
                   CAV_FIELD(Tags), CAV_FIELD(Labels)});
  return s;
}

const schema::RecordSchema& Note::schema() {
  using Self = Note;
  static const schema::RecordSchema s("Note", {CAV_FIELD(Text)});
  return s;
}

Specimen MakeSpecimen(const std::string& json) {
  auto r = schema::DecodeFromText<Specimen>(json);
  EXPECT_TRUE(r.ok()) << r.error().message();
  // The expectation above records a failure without stopping, so a default Specimen goes back and
  // the calling test runs on.
  return r.ok() ? *r : Specimen{};
}

cli::fields::Value V(const Specimen& s) { return cli::fields::Value::Own(s); }

}  // namespace cav::handlers::testing
