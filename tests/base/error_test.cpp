#include "base/error.h"

#include <gtest/gtest.h>

namespace cav::base {
namespace {

struct CodeDetail : ErrorDetail {
  explicit CodeDetail(int c) : code(c) {}
  int code;
};

Result<int> Half(int v) {
  if (v % 2 != 0) return Errorf("odd value {}", v);
  return v / 2;
}

Result<int> Quarter(int v) {
  CAV_ASSIGN_OR_RETURN(int h, Half(v));
  return Half(h);
}

TEST(ErrorTest, SuccessIsEmpty) {
  Error e;
  EXPECT_TRUE(e.ok());
  EXPECT_FALSE(e);
  EXPECT_EQ(e.message(), "");
  EXPECT_TRUE(e.Wrap("context").ok());
}

TEST(ErrorTest, WrapPutsContextInFrontAndKeepsDetail) {
  Error inner = Error::WithDetail("E1: broken", std::make_shared<CodeDetail>(7));
  Error outer = inner.Wrap("reading runs").Wrap("list");
  EXPECT_EQ(outer.message(), "list: reading runs: E1: broken");
  EXPECT_EQ(outer.root(), inner);
  ASSERT_NE(outer.As<CodeDetail>(), nullptr);
  EXPECT_EQ(outer.As<CodeDetail>()->code, 7);
  EXPECT_NE(outer.origin().find("error_test.cpp"), std::string::npos);
}

// ok() reads the same way on both types: true on success. Their conversions
// to bool read opposite ways (an Error is true when something failed, a
// Result when it holds a value), so conditions are spelled with ok().
TEST(ErrorTest, OkMeansSuccessForErrorAndResultAlike) {
  const Error none;
  const Error failed = Error::New("broken");
  const Result<int> value = 3;
  const Result<int> failedResult = failed;
  struct Row {
    const char* name;
    bool ok;
    bool asBool;
    bool wantOk;
  } rows[] = {
      {"success Error", none.ok(), static_cast<bool>(none), true},
      {"failed Error", failed.ok(), static_cast<bool>(failed), false},
      {"Result with a value", value.ok(), static_cast<bool>(value), true},
      {"Result with an error", failedResult.ok(), static_cast<bool>(failedResult), false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.ok, r.wantOk) << r.name;
  EXPECT_EQ(rows[0].asBool, !rows[0].ok) << "an Error converts to true on failure";
  EXPECT_EQ(rows[1].asBool, !rows[1].ok) << "an Error converts to true on failure";
  EXPECT_EQ(rows[2].asBool, rows[2].ok) << "a Result converts to true on success";
  EXPECT_EQ(rows[3].asBool, rows[3].ok) << "a Result converts to true on success";
  EXPECT_TRUE(value.error().ok()) << "a Result with a value reports a success error";
  EXPECT_EQ(failedResult.error(), failed);
}

TEST(ErrorTest, ResultPropagates) {
  EXPECT_EQ(Quarter(8).value(), 2);
  auto r = Quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "odd value 3");
}

}  // namespace
}  // namespace cav::base
