#include "base/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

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

// ok() reads the same way on both types: true on success. An Error converts
// to true when something failed; a Result offers no conversion at all, so a
// condition on it cannot read the opposite way round.
TEST(ErrorTest, OkMeansSuccessForErrorAndResultAlike) {
  static_assert(!std::is_constructible_v<bool, Result<int>>, "a Result does not convert to bool");
  const Error none;
  const Error failed = Error::New("broken");
  const Result<int> value = 3;
  const Result<int> failedResult = failed;
  struct Row {
    const char* name;
    bool ok;
    bool wantOk;
  } rows[] = {
      {"success Error", none.ok(), true},
      {"failed Error", failed.ok(), false},
      {"Result with a value", value.ok(), true},
      {"Result with an error", failedResult.ok(), false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.ok, r.wantOk) << r.name;
  EXPECT_FALSE(static_cast<bool>(none)) << "an Error converts to true on failure";
  EXPECT_TRUE(static_cast<bool>(failed)) << "an Error converts to true on failure";
  EXPECT_TRUE(value.error().ok()) << "a Result with a value reports a success error";
  EXPECT_EQ(failedResult.error(), failed);
}

// A Result made from a success has no value to give: it must not pass for a
// failure whose error says success, which a caller's
// "if (!r.ok()) return r.error();" would hand on as success.
TEST(ErrorTest, ResultFromASuccessErrorIsAFailure) {
  auto propagate = []() -> Error {
    Result<int> r = Error();
    if (!r.ok()) return r.error();
    return {};
  };
  Result<int> r = Error();
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(static_cast<bool>(r.error()));
  EXPECT_NE(r.error().message(), "");
  EXPECT_TRUE(static_cast<bool>(propagate())) << "handed on as a failure";
}

TEST(ErrorTest, OneNullPointerWhenAllIsWell) {
  static_assert(sizeof(Error) == sizeof(void*));
  Error e;
  void* raw = nullptr;
  std::memcpy(&raw, &e, sizeof raw);
  EXPECT_EQ(raw, nullptr);
}

// Copies share one record: the last one to go frees it, whichever thread
// that is, and the chain of causes stays readable through every copy.
TEST(ErrorTest, CopiesShareTheFailureAcrossThreads) {
  Error inner = Error::WithDetail("E1: broken", std::make_shared<CodeDetail>(3));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([inner, &good] {
      for (int i = 0; i < 2000; ++i) {
        Error copy = inner;
        Error wrapped = copy.Wrap("step");
        Error moved = std::move(wrapped);
        if (moved.root() == inner && moved.cause() == inner && moved.As<CodeDetail>() != nullptr) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 8 * 2000);
  Error self = inner;
  const Error& same = self;
  self = same;  // assignment to itself keeps the record
  EXPECT_EQ(self.message(), "E1: broken");
}

TEST(ErrorTest, ResultPropagates) {
  EXPECT_EQ(Quarter(8).value(), 2);
  auto r = Quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "odd value 3");
}

}  // namespace
}  // namespace cav::base
