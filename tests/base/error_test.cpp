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

TEST(ErrorTest, ResultPropagates) {
  EXPECT_EQ(Quarter(8).value(), 2);
  auto r = Quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "odd value 3");
}

}  // namespace
}  // namespace cav::base
