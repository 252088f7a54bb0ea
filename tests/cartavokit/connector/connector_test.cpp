/*
 * Tests the connector, which turns a path or request into an HTTP call and the reply into a
 * payload or a typed error. Most tests run against an emulator in the same process: a fault fixes
 * the reply where needed, the call goes through the connector, and the emulator's record shows
 * what was really sent. They cover building addresses, adding the token and headers, unwrapping
 * replies, wording errors, and masking credentials for trace hooks. A few need no server and check
 * URL parsing, body encoding and masking directly.
 */
#include "cartavokit/connector/connector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "cartavokit/instance.h"
#include "support/emulator_fixture.h"

namespace cav::cartavokit::connector {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds a shortcut for fixed replies to the emulator fixture, whose emu() is the server and
// Connect() a connector to it.
class ConnectorTest : public cav::testing::EmulatorTest {
 protected:
  // Serves body with status at path for every method.
  void Serve(const std::string& path, int status, std::string body, std::string type = "application/json") {
    emulator::Fault f;
    f.path = path;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(type);
    // No number of uses is given, so a test that serves several replies at one path calls
    // ClearFaults() before each new one.
    emu().AddFault(f);
  }
};

TEST_F(ConnectorTest, SendsDefaultHeadersAndUnwrapsOlderEnvelope) {
  auto c = Connect();
  auto got = c->Get("/v1pre3/users/current");
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((**got)["Email"], "dana.whitfield@lab.example");
  // The older addresses wrap the record in Response beside a ResponseStatus. The payload is the
  // inner record, so the wrapper's member must be gone.
  EXPECT_FALSE((**got).contains("ResponseStatus"));

  auto reqs = emu().RequestsTo("/v1pre3/users/current");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].Header("Authorization"), std::string("Bearer ") + cav::testing::kDemoToken);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  // The caller's agent is put after the SDK's own name and does not replace it.
  EXPECT_EQ(reqs[0].Header("User-Agent"), "CartavoSDK/0.13.22 CartavoCLI/1.7.1");
  EXPECT_EQ(reqs[0].body, "");
}

TEST_F(ConnectorTest, RequestHeadersOfTheCallerWin) {
  // The connector's own token is wrong on purpose: the call can succeed only through the
  // X-Access-Token header set on the request.
  auto c = Connect("not-the-token");
  base::http::Request r;
  r.url = emu().url() + "/v2/runs/241003371";
  r.headers.Set("X-Access-Token", cav::testing::kDemoToken);
  r.headers.Set("User-Agent", "uploader/2");
  r.headers.Set("Content-Type", "text/plain");
  auto got = c->Do(r);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((**got)["Name"], "261130_A01187_0412_AHV3DSXY");
  auto rec = emu().Requests().back();
  // A credential header from the caller keeps the connector from adding its Authorization header,
  // so the two never travel together.
  EXPECT_EQ(rec.Header("Authorization"), "");
  EXPECT_EQ(rec.Header("User-Agent"), "uploader/2");
  EXPECT_EQ(rec.Header("Content-Type"), "text/plain");
}

TEST_F(ConnectorTest, NewerGenerationPayloadIsTheWholeObject) {
  // This reply has no Response member, so nothing is unwrapped and the record is read from the top
  // level.
  auto got = Connect()->Get("/v2/biosamples/%s", {"6012250"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((**got)["BioSampleName"], "TN-014-T");
  EXPECT_EQ((**got)["DefaultProject"]["Id"], "351862511");
}

TEST_F(ConnectorTest, DecodesPayloadsOfEveryShape) {
  // A Response member is taken as the payload whatever its type; without one the whole value is.
  // Member names match in any case, and where both "response" and "Response" occur, as in the
  // sixth case, the result is the latter's 1. Text after the first complete value is ignored, and
  // a bare null is a payload in its own right.
  struct Case {
    std::string body;
    json want;
  } cases[] = {
      {R"({"Response": {"Id": "1"}, "ResponseStatus": {}})", json{{"Id", "1"}}},
      {R"({"Id": "2", "Name": "x"})", json{{"Id", "2"}, {"Name", "x"}}},
      {R"("plain text")", json("plain text")},
      {"null", json(nullptr)},
      {R"({"response": {"Id": "3"}, "responsestatus": {}})", json{{"Id", "3"}}},
      {R"({"response": 2, "Response": 1})", json(1)},
      {R"({"Id": "4"} trailing bytes)", json{{"Id", "4"}}},
      {R"({"Response": [1, 2], "Unknown": {"x": 1}})", json::array({1, 2})},
  };
  auto c = Connect();
  for (const auto& tc : cases) {
    emu().ClearFaults();
    Serve("/v2/shape", 200, tc.body);
    auto got = c->Get("/v2/shape");
    ASSERT_TRUE(got.ok()) << tc.body << ": " << got.error().message();
    ASSERT_TRUE(got->has_value()) << tc.body;
    EXPECT_EQ(**got, tc.want) << tc.body;
  }
}

TEST_F(ConnectorTest, NoContentRepliesHaveNoPayload) {
  auto c = Connect();
  auto got = c->Get("/v2/runs/%s", {"241003371"});
  ASSERT_TRUE(got.ok());
  base::http::Request del;
  del.method = "DELETE";
  del.url = emu().url() + "/v2/trash";
  auto emptied = c->Do(del);
  ASSERT_TRUE(emptied.ok()) << emptied.error().message();
  // A reply without content gives an empty optional. That differs from a body of null, which gives
  // an optional holding a JSON null.
  EXPECT_FALSE(emptied->has_value());
}

TEST_F(ConnectorTest, SuccessRepliesThatAreNotJsonFailClearly) {
  // A body of white space counts as empty and reports EOF like a missing one. Well-formed JSON can
  // fail too: an array is no envelope, and ErrorCode or ResponseStatus of the wrong type is an
  // error even with status 200.
  struct Case {
    std::string body;
    std::string type;
    std::string want;  // prefix
  } cases[] = {
      {"", "application/json", "Failed to parse response data: EOF"},
      {"  \r\n", "application/json", "Failed to parse response data: EOF"},
      {"<html><body><h1>Service Unavailable</h1></body></html>", "text/html",
       "Failed to parse response data: invalid JSON"},
      {R"({"Items": [{"Id": "1"},)", "application/json", "Failed to parse response data: invalid JSON"},
      {"[1, 2]", "application/json", "Failed to parse response data: cannot decode array as a reply envelope"},
      {R"({"Response": {}, "ErrorCode": 5})", "application/json",
       "Failed to parse response data: cannot decode integer into text field ErrorCode"},
      {R"({"ResponseStatus": "ok"})", "application/json",
       "Failed to parse response data: cannot decode string into ResponseStatus"},
  };
  auto c = Connect();
  for (const auto& tc : cases) {
    emu().ClearFaults();
    Serve("/v2/odd", 200, tc.body, tc.type);
    auto got = c->Get("/v2/odd");
    ASSERT_FALSE(got.ok()) << tc.body;
    EXPECT_THAT(got.error().message(), StartsWith(tc.want)) << tc.body;
    // RequestError stands for a refusal by the service. Here the service accepted the request, so
    // a caller must be able to tell the two apart, for instance before sending a change a second
    // time.
    EXPECT_EQ(got.error().As<RequestError>(), nullptr);
    // The request itself succeeded, and the error says so.
    ASSERT_NE(got.error().As<UnreadableReply>(), nullptr) << tc.body;
    EXPECT_EQ(got.error().As<UnreadableReply>()->HTTPCode, 200);
  }
  // A refusal whose body cannot be read is no success.
  emu().ClearFaults();
  Serve("/v2/odd", 409, "<html>conflict</html>", "text/html");
  auto refused = c->Get("/v2/odd");
  ASSERT_FALSE(refused.ok());
  // With status 409 the unreadable body changes nothing about the outcome: the request was
  // refused, so the type that signals success must not appear.
  EXPECT_EQ(refused.error().As<UnreadableReply>(), nullptr);
  emu().ClearFaults();
  Serve("/v2/odd", 200, "");
  auto empty = c->Get("/v2/odd");
  ASSERT_FALSE(empty.ok());
  // The end-of-data error sits inside the parse error, so it is looked for at the root of the
  // chain.
  EXPECT_TRUE(IsEndOfData(empty.error().root()));
}

TEST_F(ConnectorTest, ErrorRepliesCarryTheServiceCodeAndMessage) {
  // The code and message are taken from the top level first and from ResponseStatus otherwise: the
  // case with both gives "Forbidden: top". ErrorMessage is preferred to Message. When the body is
  // HTML, empty, cut off or has an ErrorCode that is not text, the status line with "Reason
  // unknown" takes their place.
  struct Case {
    std::string path;
    int status;
    std::string body;
    std::string type;
    std::string want;
  } cases[] = {
      {"/v1pre3/runs/9", 404, R"({"ResponseStatus": {"ErrorCode": "NotFound", "Message": "No such run"}})",
       "application/json", "NotFound: No such run"},
      {"/v1pre3/runs/9", 404,
       R"({"ResponseStatus": {"ErrorCode": "NotFound", "ErrorMessage": "Run 9 is gone", "Message": "m"}})",
       "application/json", "NotFound: Run 9 is gone"},
      {"/v2/runs/9", 400, R"({"ErrorCode": "BadRequest", "ErrorMessage": "bad id", "Message": "m"})",
       "application/json", "BadRequest: bad id"},
      {"/v2/runs/9", 409, R"({"errorcode": "Conflict", "message": "Name already used"})", "application/json",
       "Conflict: Name already used"},
      {"/v2/runs/9", 403,
       R"({"ErrorCode": "Forbidden", "ErrorMessage": "top", "ResponseStatus": {"ErrorCode": "Inner", "Message": "x"}})",
       "application/json", "Forbidden: top"},
      {"/v2/runs/9", 502, "<html><head><title>502 Bad Gateway</title></head></html>", "text/html",
       "502 Bad Gateway: Reason unknown"},
      {"/v2/runs/9", 500, "", "application/json", "500 Internal Server Error: Reason unknown"},
      {"/v2/runs/9", 429, "{", "application/json", "429 Too Many Requests: Reason unknown"},
      {"/v2/runs/9", 503, R"({"ErrorCode": 7})", "application/json", "503 Service Unavailable: Reason unknown"},
      // Bytes that are not UTF-8 (here Latin-1) are read escaped, keeping the
      // code and the message.
      {"/v2/projects/9", 404, "{\"ErrorCode\":\"NotFound\",\"ErrorMessage\":\"no project caf\xe9\"}",
       "application/json", "NotFound: no project caf\\xe9"},
      {"/v1pre3/runs/9", 404,
       "{\"ResponseStatus\": {\"ErrorCode\": \"Not\xff" "Found\", \"Message\": \"\xe9t\xe9 \xe2\x82 \xe2\x82\xac\"}}",
       "application/json", "Not\\xffFound: \\xe9t\\xe9 \\xe2\\x82 \xe2\x82\xac"},
      {"/v2/runs/9", 400, "{\"ErrorCode\": \"Bad\", \xe9: 1}", "application/json", "400 Bad Request: Reason unknown"},
  };
  auto c = Connect();
  for (const auto& tc : cases) {
    emu().ClearFaults();
    Serve(tc.path, tc.status, tc.body, tc.type);
    auto got = c->Get(tc.path);
    ASSERT_FALSE(got.ok()) << tc.body;
    EXPECT_EQ(got.error().message(), tc.want);
    // The type and status are there even when the body was of no use, so callers can decide by
    // status without reading the message.
    const auto* re = got.error().As<RequestError>();
    ASSERT_NE(re, nullptr) << tc.want;
    EXPECT_EQ(re->StatusCode(), tc.status);
    EXPECT_EQ(got.error().As<FormValidationError>(), nullptr);
  }
}

// A success reply is data: one that is not UTF-8 is not read leniently.
TEST_F(ConnectorTest, SuccessRepliesWithBytesThatAreNotUTF8FailToParse) {
  Serve("/v2/projects/9", 200, "{\"Id\":\"9\",\"Name\":\"caf\xe9\"}");
  auto got = Connect()->Get("/v2/projects/9");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message().rfind("Failed to parse response data: ", 0), 0u) << got.error().message();
}

TEST_F(ConnectorTest, HugeErrorTextsAreCutSayingHowMuchWasLeftOut) {
  // "Bad: " and two-byte characters put the limit inside a character, which
  // must not be split.
  std::string message;
  // Makes 5,000,000 bytes, two for each character.
  for (int i = 0; i < 2'500'000; ++i) message += "\u00e9";
  Serve("/v2/runs/9", 400, json{{"ErrorCode", "Bad"}, {"ErrorMessage", message}}.dump());
  auto got = Connect()->Get("/v2/runs/9");
  ASSERT_FALSE(got.ok());
  const std::string& text = got.error().message();
  // The 64 bytes of slack are for the note saying how much was left out, which comes on top of the
  // limit.
  EXPECT_LE(text.size(), base::http::kReplyTextLimit + 64);
  EXPECT_THAT(text, StartsWith("Bad: \u00e9\u00e9"));
  // "Bad: " takes 5 bytes, so each two-byte character starts at an odd offset. An even limit then
  // falls inside one, and the cut moves back by one byte. With a limit of 10, characters would
  // start at 5, 7 and 9, and the text would end at 9.
  const std::size_t kept = base::http::kReplyTextLimit - 1;
  EXPECT_EQ(text.substr(kept), " ... (" + std::to_string(5 + message.size() - kept) + " more bytes left out)");
  // The reply's own fields stay whole for callers that read them.
  ASSERT_NE(got.error().As<RequestError>(), nullptr);
  EXPECT_EQ(got.error().As<RequestError>()->ErrorMessage.size(), message.size());

  emu().ClearFaults();
  // Together with the 5 bytes of "Bad: " this makes exactly the limit, which is still shown whole.
  std::string fits(base::http::kReplyTextLimit - 5, 'x');
  Serve("/v2/runs/9", 400, json{{"ErrorCode", "Bad"}, {"ErrorMessage", fits}}.dump());
  EXPECT_EQ(Connect()->Get("/v2/runs/9").error().message(), "Bad: " + fits);
}

TEST_F(ConnectorTest, NullRecordsAreRefusedOnlyWhereARecordIsAsked) {
  Serve("/v2/users/current", 200, "null");
  auto c = Connect();
  auto got = c->Get("/v2/users/current");
  ASSERT_TRUE(got.ok()) << "the connector hands on what came";
  // RequireRecord refuses a JSON null but accepts a missing payload, while RequireGotRecord below
  // refuses both. An empty object passes either check. The message names the method and path
  // without the host.
  EXPECT_EQ(RequireRecord(*got, "GET", *c->URLf("/v2/users/current")).message(),
            "GET /v2/users/current: the reply holds no record");
  EXPECT_FALSE(RequireRecord(Payload(), "GET", *c->URLf("/v2/x"))) << "204 and 205 carry no payload by design";
  EXPECT_FALSE(RequireRecord(Payload(json::object()), "GET", *c->URLf("/v2/x")));
  // A getter asks for one record: without a payload it has none.
  EXPECT_EQ(RequireGotRecord(Payload(), "GET", *c->URLf("/v2/x")).message(), "GET /v2/x: the reply holds no record");
  EXPECT_EQ(RequireGotRecord(*got, "GET", *c->URLf("/v2/users/current")).message(),
            "GET /v2/users/current: the reply holds no record");
  EXPECT_FALSE(RequireGotRecord(Payload(json::object()), "GET", *c->URLf("/v2/x")));
}

TEST_F(ConnectorTest, FormValidationErrorsListTheFailedFields) {
  Serve("/v2/biosamples/bulkimport", 422, R"({
    "ErrorCode": "BadRequest", "ErrorMessage": "Validation failed",
    "FormValidationErrors": [
      {"Type": "Required", "ControlId": "project-id", "Message": "Select a project"},
      {"type": "Range", "controlid": "read-length", "message": "Must be 36 to 151"}]})");
  // The reply spells the members of its second entry in lower case; they must be read like those
  // of the first.
  json body = {{"Preview", true}};
  auto got = Connect()->Post(body, "/v2/biosamples/bulkimport");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "BadRequest: Validation failed (project-id: Select a project, read-length: Must be 36 to 151)");
  // One error answers to both types: the field list is found through FormValidationError and the
  // status through RequestError.
  const auto* fe = got.error().As<FormValidationError>();
  ASSERT_NE(fe, nullptr);
  ASSERT_EQ(fe->Errors.size(), 2u);
  EXPECT_EQ(fe->Errors[1].Type, "Range");
  EXPECT_EQ(fe->Errors[1].ControlID, "read-length");
  ASSERT_NE(got.error().As<RequestError>(), nullptr);
  EXPECT_EQ(got.error().As<RequestError>()->StatusCode(), 422);
}

TEST_F(ConnectorTest, WrongTokenGetsTheServiceRefusal) {
  // Asked once at an older and once at a newer address, since error replies of the two can be laid
  // out differently and must still read the same.
  auto older = Connect("expired")->Get("/v1pre3/users/current");
  ASSERT_FALSE(older.ok());
  EXPECT_EQ(older.error().message(), "Unauthorized: Please provide a valid access token");
  EXPECT_EQ(older.error().As<RequestError>()->StatusCode(), 401);
  auto newer = Connect("expired")->Get("/v2/runs");
  ASSERT_FALSE(newer.ok());
  EXPECT_EQ(newer.error().message(), "Unauthorized: Please provide a valid access token");
}

TEST_F(ConnectorTest, CutConnectionIsATransportError) {
  emulator::Fault f;
  f.path = "/v2/datasets";
  // The connection ends without a reply, so there is no status to report and the error must not
  // look like a refusal by the service.
  f.cut = true;
  emu().AddFault(f);
  auto got = Connect()->Get("/v2/datasets");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().As<base::http::TransportError>(), nullptr) << got.error().message();
  EXPECT_EQ(got.error().As<RequestError>(), nullptr);
}

TEST_F(ConnectorTest, PathValuesAreOneEscapedSegment) {
  auto c = Connect();
  // Characters with a meaning in addresses are escaped inside a value, so "a/b" stays one segment
  // as a%2Fb. The fixed part of the format is escaped as well: its question mark becomes %3F and
  // starts no query. A doubled percent sign stands for one, which is then written as %25.
  struct Case {
    std::string format;
    PathArgs values;
    std::string wantPath;
  } cases[] = {
      {"/v2/runs/%s", {"a/b"}, "/v2/runs/a%2Fb"},
      {"/v2/runs/%s/files", {"x?y#z w"}, "/v2/runs/x%3Fy%23z%20w/files"},
      {"/v2/runs/%d", {42}, "/v2/runs/42"},
      {"/v2/what?now", {}, "/v2/what%3Fnow"},
      {"/v2/100%%", {}, "/v2/100%25"},
      {"/v2/projects/%s/properties/%s", {"p1", "Input.Files"}, "/v2/projects/p1/properties/Input.Files"},
  };
  for (const auto& tc : cases) {
    auto u = c->URLf(tc.format, tc.values);
    ASSERT_TRUE(u.ok()) << u.error().message();
    EXPECT_EQ(u->path, tc.wantPath);
    EXPECT_EQ(u->String(), emu().url() + tc.wantPath);
  }
  ASSERT_TRUE(c->Get("/v2/runs/%s", {"a/b"}).error());
  // The request fails for want of such a run, but it is sent, and the record shows that the
  // escaped slash reached the server unchanged.
  EXPECT_EQ(emu().Requests().back().path, "/v2/runs/a%2Fb");
}

TEST_F(ConnectorTest, UnusablePathValuesAreRefusedBeforeAnyRequest) {
  auto c = Connect();
  // An empty value would turn the address of one record into that of the whole list, and "." or
  // ".." can be resolved away as path steps, so that the request lands elsewhere. Too few or too
  // many values for the format are refused as well.
  struct Case {
    std::string format;
    PathArgs values;
  } cases[] = {
      {"/v2/runs/%s", {""}},   {"/v2/runs/%s", {"."}},       {"/v2/runs/%s", {".."}},
      {"/v2/runs/%s", {}},     {"/v2/runs", {"extra"}},      {"/v2/projects/%s/datasets/%s", {"p", ".."}},
  };
  for (const auto& tc : cases) {
    EXPECT_FALSE(c->URLf(tc.format, tc.values).ok()) << tc.format;
    EXPECT_FALSE(c->Get(tc.format, tc.values).ok()) << tc.format;
    EXPECT_FALSE(c->Post(json::object(), tc.format, tc.values).ok()) << tc.format;
  }
  // Get and Post check the address before sending, so none of the failed calls above may have left
  // a trace.
  EXPECT_TRUE(emu().Requests().empty());
}

TEST_F(ConnectorTest, HostQueryStaysOnEveryUrl) {
  // The path of the host address is dropped when an address is built, while its query is kept and
  // appended to each one.
  auto host = Url::Parse(emu().url() + "/ignored/path?tenant=lab");
  ASSERT_TRUE(host.ok());
  auto c = NewConnectorWithClient(*host, cav::testing::kDemoToken, cav::testing::kAgent, base::http::NewCurlClient());
  auto u = c->URLf("/v2/runs/%s", {"1"});
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->String(), emu().url() + "/v2/runs/1?tenant=lab");
}

TEST_F(ConnectorTest, TokenGoesOnlyToTheConfiguredServer) {
  emulator::Options other;
  other.accessToken = "";  // the foreign host checks no token
  auto foreign = emulator::Emulator::Start(other);
  ASSERT_NE(foreign, nullptr);
  foreign->store().PutDocument("/history", json{{"Items", json::array()}});

  auto c = Connect();
  base::http::Request r;
  // Do() takes a full address, so a request can leave for a host other than the one the connector
  // was made for. The token must stay behind in that case.
  r.url = foreign->url() + "/history";
  auto got = c->Do(r);
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(foreign->Requests().size(), 1u);
  EXPECT_EQ(foreign->Requests()[0].Header("Authorization"), "");

  // Same port, other host name: still another server.
  base::http::Request byName;
  byName.url = "http://localhost:" + std::to_string(emu().port()) + "/v2/runs";
  // The name leads to the same machine, but the host is compared as written and not by the address
  // it resolves to. The request goes out without the token, and the emulator answers 401.
  auto refused = c->Do(byName);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().As<RequestError>()->StatusCode(), 401);
  EXPECT_EQ(emu().Requests().back().Header("Authorization"), "");
}

TEST_F(ConnectorTest, PostWritesJsonWithALineFeed) {
  auto c = Connect();
  json body = {{"Name", "Tumor <B> & Normal"}, {"Description", "new"}};
  auto got = c->Post(body, "/v1pre3/users/current/projects");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((**got)["Name"], "Tumor <B> & Normal");
  auto rec = emu().Requests().back();
  EXPECT_EQ(rec.method, "POST");
  // Members come out sorted because nlohmann's default object type is an ordered map. The
  // characters < and & are written as they are, not as escapes.
  EXPECT_EQ(rec.body, R"({"Description":"new","Name":"Tumor <B> & Normal"})" "\n");
  EXPECT_EQ(rec.Header("Content-Type"), "application/json");

  // A null body means no body at all; it is not sent as the text "null".
  auto none = c->Post(nullptr, "/v2/runs/%s", {"241003371"});
  EXPECT_EQ(emu().Requests().back().body, "");
  (void)none;

  // The count is compared before and after, because a body that cannot be encoded must fail before
  // anything is sent.
  size_t before = emu().Requests().size();
  json bad = {{"Name", std::string("\xff\xfe", 2)}};
  auto refused = c->Post(bad, "/v2/runs");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message(), StartsWith("cannot encode request body"));
  EXPECT_EQ(emu().Requests().size(), before);
}

// A body text that is not UTF-8 is named by its member's path; valid text,
// U+FFFD written out included, is written as it is.
TEST(BodyJsonTest, NamesTheMemberWhoseTextIsNotUTF8) {
  // The second text holds the first two bytes of a three-byte character, so it is invalid by being
  // cut short and not by a wrong byte.
  const std::string bad("a\xff", 2), cut("\xe2\x82", 2);
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  files["Files"] = nlohmann::ordered_json::array(
      {{{"RelativePath", "ok.txt"}}, {{"Size", 1}, {"RelativePath", bad}}});
  // The path combines member names and array positions counted from 0, as in
  // Files[1].RelativePath. When the member name itself is invalid, or the body is a bare text,
  // there is no usable name and the general message is given.
  struct Case {
    nlohmann::ordered_json body;
    std::string want;  // "" when it is written
  } cases[] = {
      {{{"Name", bad}}, "cannot encode request body: the text of Name is not valid UTF-8"},
      {{{"Name", "fine"}, {"Description", cut}}, "cannot encode request body: the text of Description is not valid UTF-8"},
      {files, "cannot encode request body: the text of Files[1].RelativePath is not valid UTF-8"},
      {{{"Tags", {"x", bad}}}, "cannot encode request body: the text of Tags[1] is not valid UTF-8"},
      {{{bad, "x"}}, "cannot encode request body: a text in it is not valid UTF-8"},
      {nlohmann::ordered_json(bad), "cannot encode request body: a text in it is not valid UTF-8"},
      {{{"Name", "\xef\xbf\xbd \xc3\xa9"}}, ""},
  };
  for (const auto& c : cases) {
    auto got = BodyJson(c.body);
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, "{\"Name\":\"\xef\xbf\xbd \xc3\xa9\"}");
    } else {
      ASSERT_FALSE(got.ok()) << c.want;
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
  // The same for unordered bodies, whose members are written sorted.
  auto sorted = BodyJson(json{{"b", 1}, {"a", bad}});
  ASSERT_FALSE(sorted.ok());
  EXPECT_EQ(sorted.error().message(), "cannot encode request body: the text of a is not valid UTF-8");
  EXPECT_EQ(*BodyJson(json{{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})");
}

TEST_F(ConnectorTest, SetValuesPostsNonEmptyFiltersInKeyOrder) {
  // The empty Name is left out of the body, and of the two QcStatus entries the later one wins, so
  // QcFailed is sent.
  std::vector<filter::Filter> filters = {
      {"QcStatus", "QcPassed"}, {"Name", ""}, {"DeliveryStatus", "Blocked"}, {"QcStatus", "QcFailed"}};
  auto got = SetValues(*Connect(), "/v2/appsessions/%s", filters, {"710020011"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((**got)["QcStatus"], "QcFailed");
  // The name is unchanged because the empty filter was never sent; sending it could have blanked
  // the field.
  EXPECT_EQ((**got)["Name"], "Korvel Germline 12/01/2026 9:00:00");
  EXPECT_EQ(emu().Requests().back().body, R"({"DeliveryStatus":"Blocked","QcStatus":"QcFailed"})" "\n");
}

TEST_F(ConnectorTest, TraceHooksSeeMaskedCredentialsOnce) {
  // The hooks fill both lists under this lock, so they may be called from a thread other than the
  // test's.
  std::mutex mu;
  std::vector<base::http::Request> seen;
  std::vector<int> statuses;
  SetRequestHook([&](const base::http::Request& r) {
    std::lock_guard lock(mu);
    seen.push_back(r);
  });
  SetResponseHook([&](const base::http::Request&, const base::http::Response& reply) {
    std::lock_guard lock(mu);
    statuses.push_back(reply.status);
  });
  auto c = Connect();
  base::http::Request r;
  r.url = emu().url() + "/v1pre3/users/current?access_token=secret-1&client_secret=secret-2&Limit=5";
  auto got = c->Do(r);
  // The hooks outlive the connector call and hold references to local variables. They are taken
  // off before the first assertion, since a failing ASSERT returns at once and would leave them
  // pointing at a finished test.
  SetRequestHook(nullptr);
  SetResponseHook(nullptr);
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(statuses, std::vector<int>{200});
  // The hook gets a masked copy. The real request keeps its credentials, or the service would have
  // refused it.
  EXPECT_EQ(seen[0].headers.Get("Authorization"), "REDACTED");
  EXPECT_THAT(seen[0].url, Not(HasSubstr("secret-1")));
  EXPECT_THAT(seen[0].url, Not(HasSubstr("secret-2")));
  EXPECT_THAT(seen[0].url, HasSubstr("Limit=5"));
  // The service itself received the real values.
  EXPECT_EQ(emu().Requests().back().Param("access_token"), "secret-1");
  EXPECT_EQ(emu().Requests().back().Header("Authorization"), std::string("Bearer ") + cav::testing::kDemoToken);

  base::http::Request x;
  x.headers.Set("x-access-token", "t0k3n");
  // Header names are matched without regard to case: set in lower case, masked, and found again in
  // mixed case.
  EXPECT_EQ(MaskForTrace(x).headers.Get("X-Access-Token"), "REDACTED");
}

// The connector masks every name the traces mask: a pre-signed address or an
// object-store header passed through it shows no credential either.
TEST(MaskForTraceTest, MasksEverySecretName) {
  base::http::Request r;
  r.method = "PUT";
  // Each secret has a value of its own, so a failure names the parameter that got through. The
  // names vary in case, and partNumber stands for a harmless parameter that must survive.
  r.url = "https://bucket.s3.test/key?X-Amz-Credential=AKIA1&X-Amz-Signature=SIG2&x-amz-security-token=TOK3"
          "&Signature=SIG4&AWSAccessKeyId=KEY5&ACCESS_TOKEN=TOK6&partNumber=7";
  r.headers.Set("Proxy-Authorization", "Basic PASS8");
  r.headers.Set("X-Amz-Security-Token", "TOK9");
  r.headers.Set("authorization", "Bearer TOK10");
  r.headers.Set("X-Amz-Date", "20260101T000000Z");
  base::http::Request m = MaskForTrace(r);
  for (const char* secret : {"AKIA1", "SIG2", "TOK3", "SIG4", "KEY5", "TOK6"}) {
    EXPECT_THAT(m.url, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(m.url, HasSubstr("partNumber=7"));
  for (const auto& h : m.headers.items()) {
    // The date is the one header here that is no credential; masking it too would make the trace
    // less useful.
    if (h.name == "X-Amz-Date") {
      EXPECT_EQ(h.value, "20260101T000000Z");
    } else {
      EXPECT_EQ(h.value, "REDACTED") << h.name;
    }
  }
}

TEST_F(ConnectorTest, InstanceMakesConnectorsOverTheDefaultClient) {
  Instance inst;
  inst.Name = "team";
  inst.Host = *Url::Parse(emu().url());
  inst.AccessToken = cav::testing::kDemoToken;
  inst.UserAgent = "CartavoCLI/1.7.1";
  auto c = inst.Connector();
  // The instance's name is not passed on here; its host, token and agent are what the connector
  // works with.
  EXPECT_EQ(c->AccessToken(), cav::testing::kDemoToken);
  EXPECT_EQ(c->Host().String(), emu().url());
  ASSERT_NE(c->Client(), nullptr);
  auto got = c->Get("/v1pre3/users/current");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The agent set on the instance is prefixed with the SDK's name, as it is for a connector made
  // directly.
  EXPECT_EQ(emu().Requests().back().Header("User-Agent"), "CartavoSDK/0.13.22 CartavoCLI/1.7.1");
}

TEST(UrlTest, ParsesAndRefusesAddresses) {
  // The scheme and host are lowered in case, since neither depends on it. The port stays text, and
  // the part after '#' does not end up in the query.
  auto u = Url::Parse("HTTPS://API.Cartavo.example:8443/v1pre3?x=1#top");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "api.cartavo.example");
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/v1pre3");
  EXPECT_EQ(u->rawQuery, "x=1");
  // A missing port equals the default of the scheme, 443 for https, and the path plays no part. A
  // different scheme makes a different origin even with the same host, which matters wherever a
  // token is tied to one server.
  EXPECT_TRUE(Url::Parse("https://api.example").value().SameOrigin(*Url::Parse("https://api.example:443/x")));
  EXPECT_FALSE(Url::Parse("https://api.example").value().SameOrigin(*Url::Parse("http://api.example")));
  // In order: a port that is no number, a space in the host, a broken percent escape, a space in
  // the scheme, and a line feed at the end.
  for (const char* bad : {"https://host:port", "https://ho st", "http://x/%zz", "ht tp://x", "https://x\n"}) {
    EXPECT_FALSE(Url::Parse(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace cav::cartavokit::connector
