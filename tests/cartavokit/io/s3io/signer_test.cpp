/*
 * Runs SignV4 over requests and compares what it leaves behind: the trace it returns, and the
 * headers and URL it writes into the request it is given. LoadVector turns one fixture directory
 * into a Vector; the parameterised suite signs that request and compares the trace with the stored
 * texts. The other signing tests start from Input(), whose fixed keys, region and time make
 * results repeatable, and vary the header set, the host or the query. The region tests check the
 * value derived from a domain and what an empty one does to the scope.
 */
#include "cartavokit/io/s3io/signer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

#include "cartavokit/io/s3io/bucket.h"
#include "date/date.h"

namespace s3io = cav::cartavokit::io::s3io;
namespace http = cav::base::http;

namespace {

// The published signing cases, kept in the repository with their licence.
std::string VectorDir() { return std::string(CAV_SOURCE_DIR) + "/tests/testdata/sigv4"; }

// A fixture file's bytes; a missing or unreadable file is an error naming it,
// so a lost fixture never shows up as a parse failure of empty text.
cav::base::Result<std::string> ReadFixture(const std::string& path) {
  // The bytes are returned untrimmed. The expected texts are compared for equality, so even a
  // newline added at the end of a fixture would fail its case.
  std::ifstream in(path, std::ios::binary);
  if (!in) return cav::base::Errorf("test fixture {} is missing or unreadable", path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What SignV4 is given (request and input) and the three texts it must produce, in the order they
// are derived from each other.
struct Vector {
  http::Request request;
  s3io::SigningInput input;
  std::string canonical, stringToSign, signature;
};

// Reads one published case: request.txt is a raw HTTP request whose path is
// written unescaped; the engine sends paths escaped, so the URL is built
// the way the engine builds it.
cav::base::Result<Vector> LoadVector(const std::string& name) {
  // The context file is read first, and each failed read returns at once;
  // MissingFixtureNamesTheFile relies on this order when it expects context.json in the message.
  std::string dir = VectorDir() + "/" + name;
  CAV_ASSIGN_OR_RETURN(std::string contextText, ReadFixture(dir + "/context.json"));
  CAV_ASSIGN_OR_RETURN(std::string raw, ReadFixture(dir + "/request.txt"));
  Vector v;
  CAV_ASSIGN_OR_RETURN(v.canonical, ReadFixture(dir + "/header-canonical-request.txt"));
  CAV_ASSIGN_OR_RETURN(v.stringToSign, ReadFixture(dir + "/header-string-to-sign.txt"));
  CAV_ASSIGN_OR_RETURN(v.signature, ReadFixture(dir + "/header-signature.txt"));
  std::istringstream in(raw);
  std::string line;
  std::getline(in, line);
  // The target lies between the first and the last space, so it may hold spaces itself: "GET /a b
  // HTTP/1.1" has them at 3 and 8 and gives "/a b". Whatever follows the last space, a carriage
  // return included, is dropped.
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  v.request.method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string host;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    // The value is everything after the colon, leading blanks included. Trimming here would change
    // what is signed.
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    // The host goes into the URL instead of the headers, since the signer takes the host it signs
    // from there.
    if (name == "Host") {
      host = value;
      continue;
    }
    v.request.headers.Add(name, value);
  }
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  v.request.body = body;
  // The query is split off before escaping, so EscapeObjectKeyPath sees the path alone: "/a b?x=1"
  // gives the path "/a b" and the query "?x=1", which is appended as written.
  auto q = target.find('?');
  std::string path = target.substr(0, q);
  v.request.url = "https://" + host + s3io::EscapeObjectKeyPath(path) +
                  (q == std::string::npos ? "" : target.substr(q));
  // A missing key or a value of the wrong type makes the JSON library throw; the catch below turns
  // that into an error result naming the case. The token is looked up with contains() because most
  // credentials have none.
  try {
    auto ctx = nlohmann::json::parse(contextText);
    v.input.accessKey = ctx.at("credentials").at("access_key_id");
    v.input.secretKey = ctx.at("credentials").at("secret_access_key");
    if (ctx["credentials"].contains("token")) v.input.securityToken = ctx["credentials"]["token"];
    v.input.region = ctx.at("region");
    v.input.service = ctx.at("service");
    std::istringstream ts(ctx.at("timestamp").get<std::string>());
    date::sys_seconds t;
    ts >> date::parse("%Y-%m-%dT%H:%M:%SZ", t);
    if (ts.fail()) return cav::base::Errorf("{}/context.json: unreadable timestamp", dir);
    v.input.time = t;
  } catch (const nlohmann::json::exception& e) {
    return cav::base::Errorf("{}/context.json: {}", dir, e.what());
  }
  return v;
}

class SigV4VectorTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SigV4VectorTest, MatchesPublishedSignature) {
  auto loaded = LoadVector(GetParam());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  Vector& v = *loaded;
  // Signing changes v.request as well as returning the trace. The checks follow the order of
  // derivation, so the first one to fail shows the step that went wrong; a wrong canonical request
  // spoils the two after it.
  s3io::SigningTrace trace = s3io::SignV4(v.request, v.input);
  EXPECT_EQ(trace.canonicalRequest, v.canonical);
  EXPECT_EQ(trace.stringToSign, v.stringToSign);
  EXPECT_EQ(trace.signature, v.signature);
  auto auth = v.request.headers.Get("Authorization");
  ASSERT_TRUE(auth);
  EXPECT_NE(auth->find(",Signature=" + v.signature), std::string::npos) << *auth;
}

// The cases whose rules the object-store signer shares: paths are signed as
// sent (not normalised), header values exactly as given, and Content-Type is
// never signed. Cases that need path normalisation, value trimming or
// multi-line folding, or sign Content-Type, are for other services, and so is
// "post-sts-header-after", which adds the security token after signing (the
// object store needs it signed).
INSTANTIATE_TEST_SUITE_P(
    Published, SigV4VectorTest,
    ::testing::Values("get-vanilla", "get-vanilla-query", "get-vanilla-empty-query-key",
                      "get-vanilla-query-order-encoded", "get-vanilla-query-order-key-case",
                      "get-vanilla-query-unreserved", "get-vanilla-utf8-query", "get-vanilla-with-session-token",
                      "get-unreserved", "get-utf8", "get-space-unnormalized", "get-slash-unnormalized",
                      "get-slashes-unnormalized", "get-slash-dot-slash-unnormalized",
                      "get-slash-pointless-dot-unnormalized", "get-relative-unnormalized",
                      "get-relative-relative-unnormalized", "get-header-value-order", "get-header-key-duplicate",
                      "post-vanilla", "post-vanilla-query", "post-vanilla-empty-query-value", "post-header-key-case",
                      "post-header-key-sort", "post-header-value-case", "post-sts-header-before"),
    [](const auto& info) {
      // GoogleTest accepts letters, digits and underscores in the name of a parameterised case, so
      // "get-vanilla" becomes "get_vanilla".
      std::string n = info.param;
      for (char& c : n) {
        if (c == '-') c = '_';
      }
      return n;
    });

TEST(SigV4Vectors, MissingFixtureNamesTheFile) {
  auto v = LoadVector("no-such-case");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message(),
            "test fixture " + VectorDir() + "/no-such-case/context.json is missing or unreadable");
}

// Signing input for 2024-03-09 07:00:00 UTC, which appears as "20240309T070000Z" in the date
// header and "20240309" in the scope. The service is left at its default, which the scope shows as
// "s3".
s3io::SigningInput Input(std::string token = "") {
  s3io::SigningInput in;
  in.accessKey = "AK";
  in.secretKey = "SK";
  in.securityToken = std::move(token);
  in.region = "eu-west-3";
  in.time = date::sys_days(date::year(2024) / 3 / 9) + std::chrono::hours(7);
  return in;
}

TEST(SignV4, GetWithoutBodyCarriesEmptyDigestSigned) {
  http::Request r;
  r.url = "https://h.example:9000/b/k";
  auto t = s3io::SignV4(r, Input());
  EXPECT_EQ(t.signedHeaders, "host;x-amz-content-sha256;x-amz-date");
  // This is the SHA-256 of no bytes. The newlines on both sides tie the match to a whole header
  // line.
  EXPECT_NE(t.canonicalRequest.find(
                "\nx-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"),
            std::string::npos)
      << t.canonicalRequest;
  EXPECT_EQ(r.headers.Get("X-Amz-Content-Sha256").value_or(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_NE(t.canonicalRequest.find("host:h.example:9000\n"), std::string::npos);
  EXPECT_EQ(r.headers.Get("X-Amz-Date").value_or(""), "20240309T070000Z");
  auto auth = *r.headers.Get("Authorization");
  // rfind with position 0 can match at the start alone, so this is a prefix check.
  EXPECT_EQ(auth.rfind("AWS4-HMAC-SHA256 Credential=AK/20240309/eu-west-3/s3/aws4_request,SignedHeaders=", 0), 0u)
      << auth;
  // The parts of the header are joined by a bare comma; the published cases also search for
  // ",Signature=" without a blank.
  EXPECT_EQ(auth.find(", "), std::string::npos) << auth;
}

TEST(SignV4, SignedHeaderSetsOfChunkAndPartRequests) {
  // The headers are those present before signing, and want is the sorted, lower-case list that
  // must be signed. Content-Length and User-Agent are in the part upload but not in its list; a
  // digest the caller already set is still signed.
  struct Case {
    const char* name;
    http::Headers headers;
    std::string token;
    std::string want;
  } cases[] = {
      {"chunk first attempt", {{"Range", "bytes=0-9"}}, "", "host;range;x-amz-content-sha256;x-amz-date"},
      {"chunk with token",
       {{"Range", "bytes=0-9"}},
       "tok",
       "host;range;x-amz-content-sha256;x-amz-date;x-amz-security-token"},
      {"part upload",
       {{"Content-Md5", "abc="}, {"X-Amz-Content-Sha256", "00"}, {"Content-Length", "3"}, {"User-Agent", "x"}},
       "",
       "content-md5;host;x-amz-content-sha256;x-amz-date"},
      {"part with token",
       {{"Content-Md5", "abc="}, {"X-Amz-Content-Sha256", "00"}},
       "tok",
       "content-md5;host;x-amz-content-sha256;x-amz-date;x-amz-security-token"},
      {"content type never signed", {{"Content-Type", "text/plain"}}, "", "host;x-amz-content-sha256;x-amz-date"},
      {"encryption header signed",
       {{"X-Amz-Server-Side-Encryption", "aws:kms"}},
       "",
       "host;x-amz-content-sha256;x-amz-date;x-amz-server-side-encryption"},
  };
  for (auto& c : cases) {
    http::Request r;
    r.method = "PUT";
    r.url = "https://h/b/k";
    r.headers = c.headers;
    auto t = s3io::SignV4(r, Input(c.token));
    EXPECT_EQ(t.signedHeaders, c.want) << c.name;
  }
  // A chunk's later attempt, whose headers still hold what the first signing
  // added, is signed over the same headers.
  http::Request r;
  r.url = "https://h/b/k";
  r.headers.Set("Range", "bytes=0-9");
  auto first = s3io::SignV4(r, Input());
  auto again = s3io::SignV4(r, Input());
  EXPECT_EQ(again.signedHeaders, first.signedHeaders);
  // Equal signatures need the same time in both calls, which Input() provides, and an
  // Authorization header from the first signing that does not enter the second.
  EXPECT_EQ(again.signature, first.signature);
}

TEST(SignV4, HostIsSignedAsTheClientSendsIt) {
  struct Case {
    std::string url, host;
  } cases[] = {
      {"http://store.example:80/b/k", "store.example"},
      {"https://store.example:443/b/k", "store.example"},
      {"http://store.example:443/b/k", "store.example:443"},
      {"https://store.example:80/b/k", "store.example:80"},
      {"http://127.0.0.1:9000/b/k", "127.0.0.1:9000"},
      {"http://store.example:8080/b/k", "store.example:8080"},
      {"https://store.example/b/k", "store.example"},
      {"http://[::1]:80/b/k", "[::1]"},
      {"http://[::1]:8000/b/k", "[::1]:8000"},
  };
  // A port is dropped when it is the default of the URL's own scheme, so 443 stays under http and
  // 80 stays under https. Signing a host other than the one in the Host header would make the
  // store compute another signature.
  for (const auto& c : cases) {
    http::Request r;
    r.url = c.url;
    auto t = s3io::SignV4(r, Input());
    // The closing newline matters: without it, "store.example" would also match a line reading
    // "store.example:443".
    EXPECT_NE(t.canonicalRequest.find("\nhost:" + c.host + "\n"), std::string::npos) << c.url << "\n"
                                                                                      << t.canonicalRequest;
    EXPECT_EQ(r.url, c.url) << "the address itself is sent as given";
  }
}

TEST(SignV4, QueryIsRewrittenCanonically) {
  http::Request r;
  r.method = "POST";
  r.url = "https://h/b/k?uploads";
  s3io::SignV4(r, Input());
  // A parameter without a value gains an "=" in the URL itself, so the query that is sent is the
  // one that was signed.
  EXPECT_EQ(r.url, "https://h/b/k?uploads=");

  http::Request s;
  s.url = "https://h/b/k?z=1&a=b%20c&a=a+b&m";
  auto t = s3io::SignV4(s, Input());
  // Parameters are ordered by name, but equal names keep their given order: "b%20c" stays ahead of
  // "a%20b". The "+" is read as a blank and written as "%20", and "m" becomes "m=".
  EXPECT_EQ(s.url, "https://h/b/k?a=b%20c&a=a%20b&m=&z=1");
  EXPECT_NE(t.canonicalRequest.find("\na=b%20c&a=a%20b&m=&z=1\n"), std::string::npos);
}

TEST(Region, FromDomain) {
  struct Case {
    std::string domain, want;
  } cases[] = {
      {"s3.amazonaws.com", "us-east-1"},
      {"s3-external-1.amazonaws.com", "us-east-1"},
      {"s3.eu-central-1.amazonaws.com", "eu-central-1"},
      {"s3-ap-southeast-2.amazonaws.com", "ap-southeast-2"},
      {"bucket.s3.us-west-2.amazonaws.com", "us-west-2"},
      {"127.0.0.1:9000", ""},
      {"storage.example.org", ""},
  };
  for (const auto& c : cases) {
    // No keys are needed to derive a region. Amazon hosts that name none give "us-east-1", a
    // bucket label in front is skipped, and an address or a foreign host gives an empty region.
    auto s3 = s3io::New(c.domain, {});
    EXPECT_EQ(s3->Region(), c.want) << c.domain;
  }
}

TEST(Region, EmptyRegionGivesDoubleSlashScope) {
  http::Request r;
  r.url = "https://storage.example.org/b/k";
  auto in = Input();
  in.region = s3io::RegionOfDomain("storage.example.org");
  auto t = s3io::SignV4(r, in);
  // The empty region keeps its place in the scope, between the date and the service, so two
  // slashes meet.
  EXPECT_NE(t.stringToSign.find("20240309//s3/aws4_request"), std::string::npos) << t.stringToSign;
}

}  // namespace
