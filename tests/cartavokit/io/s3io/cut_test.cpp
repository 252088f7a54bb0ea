// Replies cut or lost inside their headers, through a proxy on plain sockets
// between the engine and the signature gate: a head that ends early is a
// transport failure, retried like any cut reply, never a reply of the
// headers that came.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cartavokit/io/s3io/harness.h"
#include "support/cutting_proxy.h"

namespace cav::s3test {
namespace {

using Fault = testing::CuttingProxy::Fault;

using CutHeadTest = StoreTest;

TEST_F(CutHeadTest, AnObjectCheckedAfterALostCompletionStillCompletes) {
  // The completion's reply is cut after the store completed the upload; the
  // next completion finds no upload, and the writer asks whether the object
  // is there (HEAD), whose reply is then cut or lost in turn.
  std::string data = Bytes(100000, 21);
  for (Fault head : {Fault::kHeadCut, Fault::kReplyReset, Fault::kUnanswered}) {
    SCOPED_TRACE(static_cast<int>(head));
    // The first attempt of each: initiation, the part, the completion, the check.
    testing::CuttingProxy proxy(peers_->gatePort(), {Fault::kNone, Fault::kNone, Fault::kReplyCut, head}, 0);
    auto cfg = TestConfig(env_, 1);
    std::string key = "lost-completion-" + std::to_string(static_cast<int>(head));
    auto w = TestBucket(proxy.domain(), cfg).PutWriter(key, nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    base::Error err = Upload(**w, data);
    ASSERT_FALSE(err) << err.message() << "\n" << proxy.log();
    EXPECT_EQ(proxy.done()[head], 1) << proxy.log();
    auto r = TestBucket(peers_->gateDomain(), cfg).GetReader(key);
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto got = ReadAll(*r->reader);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(*got == data);
  }
}

TEST_F(CutHeadTest, RangedRepliesCutInsideTheirHeadsAreRetried) {
  // A cut head lacks its Content-Range: taken as a reply, it would look like
  // a store that ignores ranges, which fails the download at once.
  auto cfg = TestConfig(env_, 3);
  std::string data = Bytes(5 * 64 * 1024 + 77, 22);
  {
    auto w = TestBucket(peers_->gateDomain(), cfg).PutWriter("ranged", nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    ASSERT_FALSE(Upload(**w, data));
  }
  testing::CuttingProxy proxy(peers_->gatePort(), {Fault::kHeadCut}, 0);
  auto r = TestBucket(proxy.domain(), cfg).GetReader("ranged");
  ASSERT_TRUE(r.ok()) << r.error().message() << "\n" << proxy.log();
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message() << "\n" << proxy.log();
  EXPECT_TRUE(*got == data);
  EXPECT_GE(proxy.done()[Fault::kHeadCut], 6) << proxy.log();
}

}  // namespace
}  // namespace cav::s3test
