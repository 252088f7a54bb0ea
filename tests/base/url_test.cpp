#include "base/url.h"

#include <gtest/gtest.h>

#include "base/outside.h"

namespace cav::base {
namespace {

TEST(UrlOriginTest, SchemeHostAndPortWithTheSchemesDefault) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://api.example", "https://api.example:443/v1pre3/files", true},
      {"http://api.example:80", "http://API.example/x?y=1", true},
      {"https://api.example", "http://api.example", false},
      {"https://127.0.0.1:8443", "http://127.0.0.1:8443", false},
      {"https://api.example", "https://api.example:8443", false},
      {"https://api.example", "https://store.example", false},
      {"http://[::1]", "http://[::1]:80/", true},
      {"http://api.example:443", "https://api.example", false},
  };
  for (const auto& c : cases) {
    auto a = Url::Parse(c.a);
    auto b = Url::Parse(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(a->SameOrigin(*b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(b->SameOrigin(*a), c.same) << c.b << " " << c.a;
  }
}

TEST(UrlResolveTest, ATargetResolvesAgainstTheAddressItCameFrom) {
  auto from = Url::Parse("https://api.example.test/v2/datasets/ds1/files?limit=5");
  ASSERT_TRUE(from.ok());
  struct Case {
    std::string ref;
    std::string want;
  } cases[] = {
      {"http://other.example.test:8080/x", "http://other.example.test:8080/x"},
      {"//cdn.example.test/a?b=1", "https://cdn.example.test/a?b=1"},
      {"/v1/items", "https://api.example.test/v1/items"},
      {"next", "https://api.example.test/v2/datasets/ds1/next"},
      {"next?offset=5", "https://api.example.test/v2/datasets/ds1/next?offset=5"},
      {"?offset=5", "https://api.example.test/v2/datasets/ds1/files?offset=5"},
      {"", "https://api.example.test/v2/datasets/ds1/files?limit=5"},
      {"#part", "https://api.example.test/v2/datasets/ds1/files?limit=5#part"},
      {"/p?at=b:c", "https://api.example.test/p?at=b:c"},  // a colon past the path is no scheme
      {"a b", "https://api.example.test/v2/datasets/ds1/a%20b"},
  };
  for (const auto& c : cases) {
    auto u = from->Resolve(c.ref);
    ASSERT_TRUE(u.ok()) << c.ref << ": " << u.error().message();
    EXPECT_EQ(u->String(), c.want) << c.ref;
  }
  EXPECT_EQ(from->Resolve("/x%zz").error().message().rfind("invalid URL /x%zz: ", 0), 0u);
  EXPECT_FALSE(from->Resolve("https://h:0/x").ok());
}

// RFC 3986 section 5.4, every example as the RFC gives it.
TEST(UrlResolveTest, TheExamplesOfRfc3986Section54) {
  auto base = Url::Parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  const std::pair<const char*, const char*> cases[] = {
      // 5.4.1, normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2, abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const auto& [ref, want] : cases) {
    auto u = base->Resolve(ref);
    ASSERT_TRUE(u.ok()) << ref << ": " << u.error().message();
    EXPECT_EQ(u->String(), want) << ref;
    auto again = Url::Parse(u->String());
    ASSERT_TRUE(again.ok()) << want;
    EXPECT_EQ(*again, *u) << ref;
  }
}

// Every scheme is a scheme, whether "//" follows or not; an authority is
// read only after "//".
TEST(UrlParseTest, ReadsEveryFormOfReference) {
  struct Case {
    std::string text;
    std::string scheme, host, port, path, query;
    bool authority;
  } cases[] = {
      {"javascript:x", "javascript", "", "", "x", "", false},
      {"mailto:a@b", "mailto", "", "", "a@b", "", false},
      {"urn:x:y", "urn", "", "", "x:y", "", false},
      {"data:text/plain,hi", "data", "", "", "text/plain,hi", "", false},
      {"http:/feed", "http", "", "", "/feed", "", false},
      {"HTTP://H.Example:8080/p?q=1", "http", "h.example", "8080", "/p", "q=1", true},
      {"//other:81/h", "", "other", "81", "/h", "", true},
      {"///abs", "", "", "", "/abs", "", true},
      {"//", "", "", "", "", "", true},
      {"file:///x", "file", "", "", "/x", "", true},
      {"http://[::1]:8080/", "http", "[::1]", "8080", "/", "", true},
      {"http://[2001:DB8::1.2.3.4]/", "http", "[2001:db8::1.2.3.4]", "", "/", "", true},
      {"http://h:/x", "http", "h", "", "/x", "", true},
      {"http://192.0.2.7:443", "http", "192.0.2.7", "443", "", "", true},
      {"/p?at=b:c", "", "", "", "/p", "at=b:c", false},
      {"./a:b", "", "", "", "./a:b", "", false},
      {"a b", "", "", "", "a%20b", "", false},
  };
  for (const auto& c : cases) {
    auto u = Url::Parse(c.text);
    ASSERT_TRUE(u.ok()) << c.text << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->rawQuery, c.query) << c.text;
    EXPECT_EQ(u->hasAuthority, c.authority) << c.text;
    auto again = Url::Parse(u->String());
    ASSERT_TRUE(again.ok()) << u->String();
    EXPECT_EQ(*again, *u) << c.text << " printed " << u->String();
  }
  // Printed so that it reads back: a first segment with a ":" is no scheme.
  Url relative;
  relative.path = "a:b";
  EXPECT_EQ(relative.String(), "./a:b");
}

// A host is a registered name, an IPv4 address or a bracketed IPv6 address
// (RFC 3986 section 3.2.2); a port is digits alone.
TEST(UrlParseTest, RefusesHostsAndPortsNoAddressCanHave) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h:80:90/", "invalid URL http://h:80:90/: bad port"},
      {"http://h:8tps:/x", "invalid URL http://h:8tps:/x: bad port"},
      {"http://h\xc3\xa9.example/", "invalid URL http://h\xc3\xa9.example/: bad host"},  // a raw byte above 0x7F
      {"http://h%41/", "invalid URL http://h%41/: bad host"},
      {"http://ho st/", "invalid URL http://ho st/: bad host"},
      {R"(http://h\x/)", R"(invalid URL http://h\x/: bad host)"},
      {"http://[::1/", "invalid URL http://[::1/: bad IPv6 host"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid URL http://[1:2:3:4:5:6:7:8:9]/: bad IPv6 host"},
      {"http://[::1::2]/", "invalid URL http://[::1::2]/: bad IPv6 host"},
      {"http://[fe80::1%25eth0]/", "invalid URL http://[fe80::1%25eth0]/: bad IPv6 host"},
      {"http://[v1.x]/", "invalid URL http://[v1.x]/: bad IPv6 host"},
      {"http://[::1]x/", "invalid URL http://[::1]x/: bad host"},
      {"http://h:0/", "invalid URL http://h:0/: bad port"},
      {"http://h:65536/", "invalid URL http://h:65536/: bad port"},
      {"http://h:-1/", "invalid URL http://h:-1/: bad port"},
      {"1a:b", "invalid URL 1a:b: bad scheme"},
      {"a b:c", "invalid URL a b:c: bad scheme"},
      {":x", "invalid URL :x: bad scheme"},
  };
  for (const auto& [text, want] : cases) {
    auto u = Url::Parse(text);
    ASSERT_FALSE(u.ok()) << text << " read as " << u->String();
    EXPECT_EQ(u.error().message().substr(0, want.size()), want) << text;
  }
}

TEST(UrlFetchTest, OnlyHttpAndHttpsWithAHostAndNoUserInformation) {
  auto base = Url::Parse("https://api.example.test:8443/v1");
  ASSERT_TRUE(base.ok());
  struct Case {
    std::string ref;
    std::string want;  // the address, or the error
  } cases[] = {
      {"v2/feed", "https://api.example.test:8443/v2/feed"},
      {"/p?a=1#f", "https://api.example.test:8443/p?a=1"},
      {"//other.test:81/h", "https://other.test:81/h"},
      {"http://other.test/h", "http://other.test/h"},
      {"javascript:x", "the link \"javascript:x\" is not an http or https address"},
      {"mailto:a@b", "the link \"mailto:a@b\" is not an http or https address"},
      {"ftp://h/c", "the link \"ftp://h/c\" is not an http or https address"},
      {"http:/c", "the link \"http:/c\" names no host"},
      {"///p", "the link \"///p\" names no host"},
      {"//", "the link \"//\" names no host"},
      {"//ann:pw@h/x?sig=s", "the link \"//h/x\" carries a user name or password"},
      {"//h:99999/x", "the link: invalid URL //h:99999/x: bad port \"99999\": a port is a number from 1 to 65535"},
  };
  for (const auto& c : cases) {
    auto u = ResolveLink(*base, "link", c.ref);
    EXPECT_EQ(u.ok() ? u->String() : u.error().message(), c.want) << c.ref;
  }
}

TEST(MaskUrlSecretsTest, CredentialValuesGoAndTheShapeStays) {
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"https://h/key", "https://h/key"},
      {"https://h/key?partNumber=1&X-Amz-Signature=ff#frag", "https://h/key?partNumber=1&X-Amz-Signature=REDACTED#frag"},
      {"https://h/p?z=1&ACCESS_TOKEN=t&a=2", "https://h/p?z=1&ACCESS_TOKEN=REDACTED&a=2"},
      {"https://h/p?a=1;client_secret=s&&b=", "https://h/p?a=1;client_secret=REDACTED&&b="},
      {"https://h/p?X%2DAmz%2DCredential=k&b=2", "https://h/p?X%2DAmz%2DCredential=REDACTED&b=2"},
      {"https://h/p?Signature", "https://h/p?Signature"},  // no value to hide
      // A key that cannot be read could be a credential.
      {"https://h/p?bad%zz=1&access_token=t", "https://h/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskUrlSecrets(c.url), c.want) << c.url;

  Query q = {{"AWSAccessKeyId", {"k1", "k2"}}, {"limit", {"5"}}};
  MaskQuerySecrets(q);
  EXPECT_EQ(q, (Query{{"AWSAccessKeyId", {"REDACTED", "REDACTED"}}, {"limit", {"5"}}}));
}

TEST(ReadQueryForDisplayTest, EitherSeparatorAndMalformedEscapesKept) {
  EXPECT_EQ(ReadQueryForDisplay("b=2;a=x%zz&a=1+2&&c"), (Query{{"a", {"x%zz", "1 2"}}, {"b", {"2"}}, {"c", {""}}}));
  EXPECT_FALSE(ParseQuery("a=x%zz").ok());  // the strict reader refuses what display keeps
}

TEST(UrlDisplayTest, AddressesLoseUserNameAndPassword) {
  struct Case {
    std::string url, withoutUserInfo, shown, masked;
  } cases[] = {
      {"http://user:pw@host:8080/a?access_token=T#f", "http://host:8080/a?access_token=T#f", "http://host:8080/a",
       "http://host:8080/a?access_token=REDACTED#f"},
      {"https://pw@host", "https://host", "https://host", "https://host"},
      {"https://a@b:c@host/p@q", "https://host/p@q", "https://host/p@q", "https://host/p@q"},
      {"//user:pw@host/x", "//host/x", "//host/x", "//host/x"},
      {"https://host/p@q?x=@", "https://host/p@q?x=@", "https://host/p@q", "https://host/p@q?x=@"},
      {"/v2/users/me@x", "/v2/users/me@x", "/v2/users/me@x", "/v2/users/me@x"},
      {"http://u:pw@host/\x1b[2J", "http://host/\x1b[2J", "http://host/\\x1b[2J", "http://host/\x1b[2J"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutUserInfo(c.url), c.withoutUserInfo) << c.url;
    EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
    EXPECT_EQ(StripQuery(c.url), WithoutUserInfo(c.url.substr(0, c.url.find_first_of("?#")))) << c.url;
    EXPECT_EQ(MaskUrlSecrets(c.url), c.masked) << c.url;
  }
  // Refused addresses are named without their credentials, escaped and cut.
  for (std::string bad : {"http://user:pw@host:99999/x", "http://user:pw@ho st/x", "ftp!://user:pw@host/x",
                          "http://user:pw@host/x%zz", "http://user:pw@host/\x1b[2J"}) {
    auto u = Url::Parse(bad + "?sig=SECRET" + std::string(300'000, 'q'));
    ASSERT_FALSE(u.ok()) << bad;
    const std::string message = u.error().message();
    EXPECT_NE(message.find("invalid URL "), std::string::npos) << message;
    EXPECT_EQ(message.find("pw"), std::string::npos) << message;
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    EXPECT_LT(message.size(), 2 * kOutsideTextLimit) << bad;
  }
  auto longId = Url::Parse("https://host/v2/files/" + std::string(300'000, 'i') + "%zz");
  ASSERT_FALSE(longId.ok());
  EXPECT_LT(longId.error().message().size(), 2 * kOutsideTextLimit);
}

// An address that does not read as a URL loses what stands between its
// first "//" and the last "@" before the next "/": its user name and
// password as written, whatever in it fails to parse.
TEST(UrlDisplayTest, AnAddressAsWrittenLosesUserNameAndPassword) {
  struct Case {
    std::string address, without;
  } cases[] = {
      {"http://alice:PWSEC@", "http://"},
      {"https://alice:PWSEC@:8080/", "https://:8080/"},
      {"//alice:PWSEC@h.example", "//h.example"},
      {"ftp://alice:PWSEC@h.example", "ftp://h.example"},
      {"ht!tp://alice:PWSEC@h.example/x@y", "ht!tp://h.example/x@y"},
      {"http://alice:PW#SEC@h.example/x", "http://h.example/x"},
      {"http://alice:PW?SEC@h.example", "http://h.example"},
      {"http://a@b:PWSEC@h.example:99999/x", "http://h.example:99999/x"},
      {"h.example/alice:pw", "h.example/alice:pw"},
      {"http://h.example/p@q", "http://h.example/p@q"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutUserInfoAsWritten(c.address), c.without) << c.address;
  // What Url::Parse refuses it names in that form, and a port read out of
  // what may be a password is not repeated.
  struct Refused {
    std::string address, message;
  } refused[] = {
      {"http://alice:PW#SEC@h.example/x", "invalid URL http://h.example/x: bad port: a port is a number from 1 to 65535"},
      {"http://alice:PW?SEC@h.example:0/x", "invalid URL http://h.example:0/x: bad port: a port is a number from 1 to 65535"},
      {"http://alice:PWSEC@h.example:0/x",
       "invalid URL http://h.example:0/x: bad port \"0\": a port is a number from 1 to 65535"},
      {"ht!tp://alice:PWSEC@h.example/x", "invalid URL ht!tp://h.example/x: bad scheme"},
  };
  for (const auto& c : refused) {
    auto u = Url::Parse(c.address);
    ASSERT_FALSE(u.ok()) << c.address;
    EXPECT_EQ(u.error().message(), c.message);
  }
}

TEST(StripQueryTest, CutsQueryAndFragment) {
  EXPECT_EQ(StripQuery("https://h/p?sig=1#f"), "https://h/p");
  EXPECT_EQ(StripQuery("https://h/p#f"), "https://h/p");
}

}  // namespace
}  // namespace cav::base
