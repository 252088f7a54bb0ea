/*
 * Pins down how ParseStoreUrl splits and normalises an object-store address, which addresses it
 * refuses, and how ResolveStoreUrl holds a redirect target to the same rules. Both return a result
 * that is either a URL or an error, so the tests ask ok() before they look inside. Refusals are
 * judged by their message text, which makes the wording part of what is tested.
 */
#include "cartavokit/io/s3io/url.h"

#include <gtest/gtest.h>

namespace cav::cartavokit::io::s3io {
namespace {

TEST(S3UrlTest, ReadsObjectStoreAddresses) {
  // Scheme and host come back in lower case, while the path and query keep their spelling.
  auto u = ParseStoreUrl("HTTPS://Bucket.store.test:9000/key/a%2Fb?partNumber=2&uploadId=u1#frag");
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->Authority(), "bucket.store.test:9000");
  EXPECT_EQ(u->host, "bucket.store.test");
  EXPECT_EQ(u->path, "/key/a%2Fb");  // an escaped "/" stays inside its segment
  EXPECT_EQ(u->rawQuery, "partNumber=2&uploadId=u1");
  EXPECT_EQ(u->String(), "https://bucket.store.test:9000/key/a%2Fb?partNumber=2&uploadId=u1");

  auto v6 = ParseStoreUrl("http://[::1]:9000/b");
  ASSERT_TRUE(v6.ok()) << v6.error().message();
  EXPECT_EQ(v6->Authority(), "[::1]:9000");
  // The brackets stay in host, which keeps the address's own colons apart from the one before the
  // port.
  EXPECT_EQ(v6->host, "[::1]");
}

TEST(S3UrlTest, RefusesWhatTheStoreCannotTake) {
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"bucket/key?X-Amz-Signature=s", "parse \"bucket/key\": missing scheme"},
      {"ftp://h/x", "unsupported protocol scheme \"ftp\""},
      {"https://user:pw@h/x", "URLs with user information are not supported"},
      {"https:///x", "URL has no host"},
      {"http:bucket/key?x=1", "URL has no host"},
      {"https://h:70000/x", "invalid URL https://h:70000/x: bad port \"70000\": a port is a number from 1 to 65535"},
      {"https://h/x%zz", "invalid URL https://h/x%zz: "},
  };
  for (const auto& c : cases) {
    auto u = ParseStoreUrl(c.url);
    ASSERT_FALSE(u.ok()) << c.url;
    // Only the first want.size() characters are compared, because the "%zz" case leaves the detail
    // after the colon open.
    EXPECT_EQ(u.error().message().substr(0, c.want.size()), c.want) << c.url;
  }
}

TEST(S3UrlTest, ARedirectTargetMeetsTheSameRules) {
  auto from = ParseStoreUrl("https://b.store.test/dir/key?X-Amz-Signature=s");
  ASSERT_TRUE(from.ok());
  auto moved = ResolveStoreUrl(*from, "https://b.elsewhere.test:8443/key#part");
  ASSERT_TRUE(moved.ok()) << moved.error().message();
  EXPECT_EQ(moved->String(), "https://b.elsewhere.test:8443/key");  // no fragment goes to the store
  // The last segment of the base path is replaced, /dir/key becoming /dir/other, and the base's
  // signature query is not carried over.
  auto relative = ResolveStoreUrl(*from, "other?partNumber=1");
  ASSERT_TRUE(relative.ok()) << relative.error().message();
  EXPECT_EQ(relative->String(), "https://b.store.test/dir/other?partNumber=1");
  EXPECT_EQ(ResolveStoreUrl(*from, "ftp://b.store.test/key").error().message(), "unsupported protocol scheme \"ftp\"");
  // A target that starts with "//" takes its scheme from the base but brings its own authority, so
  // user information can arrive this way too.
  EXPECT_EQ(ResolveStoreUrl(*from, "//user@b.store.test/key").error().message(),
            "URLs with user information are not supported");
}

}  // namespace
}  // namespace cav::cartavokit::io::s3io
