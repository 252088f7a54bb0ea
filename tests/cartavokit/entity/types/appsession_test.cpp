/*
 * Checks the app session wrapper against the emulator: state changes, stop and delete, child
 * sessions, inputs and outputs read through properties, log files, and the older v1pre3 session.
 * Get fetches a session and clears the request log, so later assertions on Sent and Last see the
 * traffic of the operation alone. Where the seeded data cannot produce a case, the tests install
 * their own route with Answer or AddRoute, which stays in force, or a one-shot reply with
 * FailNext. Copies of a wrapper share one record, and the tests use this to see that a reply was
 * merged into it.
 */
#include "cartavokit/entity/types/appsession.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/entity/types/apps_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class AppSessionTest : public cav::testing::AppsTest {
 protected:
  // On failure the test is marked failed but continues with a default wrapper. Call this before
  // installing a route or fault for a GET of the same path, or the fetch here would consume it.
  AppSession Get(const std::string& id) {
    auto s = getter::AppSession(conn_, id);
    EXPECT_TRUE(s.ok()) << s.error().message();
    emu().ClearRequests();
    return s.ok() ? *s : AppSession();
  }
  // Drains the paginator into typed wrappers. W must be exactly the type the paginator stores:
  // any_cast to another type throws std::bad_any_cast and ends the test.
  template <class W>
  std::vector<W> Read(connector::Paginator& p) {
    std::vector<connector::Item> items;
    base::Error err = connector::Expand(p, items);
    EXPECT_FALSE(err) << err.message();
    std::vector<W> out;
    for (auto& i : items) out.push_back(std::any_cast<W>(i));
    return out;
  }
};

TEST_F(AppSessionTest, ValueUpdatesSendTheirMembersAndTheRecordTakesTheReply) {
  // Each row pairs an operation with the body it must send. Empty arguments are left out of the
  // body, so renaming to an empty string sends an empty object and the name stays. Close picks the
  // state from its error: with "upload cut" it sends Aborted and that text, dropping "12 files";
  // without an error it sends Complete and the summary, if there is one. The byte 0xff is not
  // valid in UTF-8 and travels as the four characters \xff.
  struct Case {
    const char* what;
    // The operations take a const wrapper although they change the record, because constness does
    // not extend to the record that copies share.
    std::function<base::Error(const AppSession&)> op;
    // An ordered_json object compares its members in sequence, so the rows also pin the order in
    // which members are sent.
    ordered_json body;
  } cases[] = {
      {"rename", [](const AppSession& s) { return s.Rename("Germline rerun"); }, {{"Name", "Germline rerun"}}},
      {"empty rename", [](const AppSession& s) { return s.Rename(""); }, ordered_json::object()},
      {"delivery", [](const AppSession& s) { return s.SetDeliveryState("Delivered"); }, {{"DeliveryStatus", "Delivered"}}},
      {"qc without summary", [](const AppSession& s) { return s.SetQcState("QcPassed", ""); }, {{"QcStatus", "QcPassed"}}},
      {"qc with summary", [](const AppSession& s) { return s.SetQcState("QcFailed", "low yield"); },
       {{"QcStatus", "QcFailed"}, {"StatusSummary", "low yield"}}},
      {"execution without summary", [](const AppSession& s) { return s.SetExecutionState("Complete", ""); },
       {{"ExecutionStatus", "Complete"}}},
      {"execution with summary", [](const AppSession& s) { return s.SetExecutionState("Aborted", "out of disk"); },
       {{"ExecutionStatus", "Aborted"}, {"StatusSummary", "out of disk"}}},
      {"close with a failure", [](const AppSession& s) { return s.Close(base::Error::New("upload cut"), "12 files"); },
       {{"ExecutionStatus", "Aborted"}, {"StatusSummary", "upload cut"}}},
      {"close with a failure naming a file that is not UTF-8",
       [](const AppSession& s) { return s.Close(base::Error::New("/data/f\xffz.txt: read failed"), "12 files"); },
       {{"ExecutionStatus", "Aborted"}, {"StatusSummary", "/data/f\\xffz.txt: read failed"}}},
      {"close without summary", [](const AppSession& s) { return s.Close(base::Error(), ""); },
       {{"ExecutionStatus", "Complete"}}},
      {"close with summary", [](const AppSession& s) { return s.Close(base::Error(), "12 files"); },
       {{"ExecutionStatus", "Complete"}, {"StatusSummary", "12 files"}}},
      {"update name", [](const AppSession& s) { return s.Update("name", "N2"); }, {{"Name", "N2"}}},
      {"update empty name", [](const AppSession& s) { return s.Update("name", ""); }, ordered_json::object()},
      {"update exec-status", [](const AppSession& s) { return s.Update("exec-status", "Running"); },
       {{"ExecutionStatus", "Running"}}},
      {"update qc-status", [](const AppSession& s) { return s.Update("qc-status", "QcPassed"); }, {{"QcStatus", "QcPassed"}}},
      {"update delivery-status", [](const AppSession& s) { return s.Update("delivery-status", "Blocked"); },
       {{"DeliveryStatus", "Blocked"}}},
  };
  for (const auto& c : cases) {
    // Each row starts from the seeded store, otherwise a name or status set by an earlier row
    // would still be there.
    Reload();
    AppSession s = Get("710020144");
    AppSession holder = s;  // a copy shares the record
    ASSERT_FALSE(c.op(s)) << c.what;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].method, "POST") << c.what;
    EXPECT_EQ(sent[0].path, "/v2/appsessions/710020144") << c.what;
    EXPECT_EQ(Body(sent[0]), c.body) << c.what;
    // This is a non-const copy, so indexing a member the store lacks gives null and a mismatch
    // rather than undefined behaviour.
    auto stored = *emu().store().Get("/v2/appsessions/710020144");
    // Confirms that the service applied every member sent. For an empty body the loop does
    // nothing, and the comparisons with the holder below still run. The value is converted because
    // ordered_json and json are different types.
    for (auto it = c.body.begin(); it != c.body.end(); ++it) {
      EXPECT_EQ(stored[it.key()], json(it.value())) << c.what;
    }
    // Read through the copy made before the call: it matches the stored value only if the reply
    // was written into the shared record rather than into a new one.
    EXPECT_EQ(holder.record().Name, stored["Name"].get<std::string>()) << c.what;
    EXPECT_EQ(holder.record().ExecutionStatus, stored["ExecutionStatus"].get<std::string>()) << c.what;
    EXPECT_EQ(holder.record().StatusSummary, stored["StatusSummary"].get<std::string>()) << c.what;
    EXPECT_EQ(holder.record().Application.Id, "15200471") << c.what;  // not in the reply's members sent
  }
}

TEST_F(AppSessionTest, UnknownFieldFailsBeforeAnyRequest) {
  AppSession s = Get("710020144");
  // Matching is case-sensitive: "Name" is refused although "name" is a valid field. The empty
  // string gets the same message, with nothing between the quotes.
  for (const char* field : {"Name", "status", ""}) {
    base::Error err = s.Update(field, "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), std::string("unknown field '") + field +
                                 "', available options are: delivery-status, exec-status, name, qc-status");
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AppSessionTest, ReplyMembersOverwriteOthersStay) {
  AppSession s = Get("710020144");
  // The reply disagrees with the request on purpose. The record must end with "From service", not
  // "Mine", the member it does not know must be ignored, and members missing from the reply must
  // keep their values.
  Answer("POST", "/v2/appsessions/710020144", {{"Name", "From service"}, {"UnknownMember", 1}});
  ASSERT_FALSE(s.Rename("Mine"));
  EXPECT_EQ(s.record().Name, "From service");
  EXPECT_EQ(s.record().ExecutionStatus, "Running");
  // This size is above 4294967295, so it would not survive in a 32-bit field.
  EXPECT_EQ(s.record().TotalSize, 18253611008);
}

TEST_F(AppSessionTest, FailedAndUnreadableRepliesAreErrors) {
  // Error text has the form "code: message", whichever envelope carried it. Validation entries are
  // appended in parentheses as "QcStatus: unknown". A body that is not JSON falls back to the
  // status line with "Reason unknown". The rows with status 200 show that a successful status is
  // not enough: the body must also parse into the record.
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string want;  // the error text, or its start when it ends in "*"
  } cases[] = {
      {"newer error envelope", 400, R"({"ErrorCode":"BadRequest","ErrorMessage":"Status is not valid"})",
       "BadRequest: Status is not valid"},
      {"older error envelope", 403, R"({"ResponseStatus":{"ErrorCode":"Forbidden","Message":"Not yours"}})",
       "Forbidden: Not yours"},
      {"message only", 409, R"({"ErrorCode":"Conflict","Message":"Already complete"})", "Conflict: Already complete"},
      {"html page", 502, "<html>bad gateway</html>", "502 Bad Gateway: Reason unknown"},
      {"validation", 400,
       R"({"ErrorCode":"BadRequest","ErrorMessage":"Invalid","FormValidationErrors":[{"ControlId":"QcStatus","Message":"unknown"}]})",
       "BadRequest: Invalid (QcStatus: unknown)"},
      {"not json", 200, "OK then", "Failed to parse response data: *"},
      {"empty body", 200, "", "Failed to parse response data: EOF"},
      {"wrong kind", 200, R"({"Name": 17})", "*"},
      {"not an object", 200, R"("done")", "*"},
  };
  for (const auto& c : cases) {
    AppSession s = Get("710020144");
    // The fault is used up by one request, so the fetch at the start of the next row gets the
    // normal answer.
    FailNext("POST", "/v2/appsessions/710020144", c.status, c.body);
    base::Error err = s.SetQcState("QcPassed", "");
    ASSERT_TRUE(err) << c.what;
    // rfind with position 0 is a prefix test. A bare "*" leaves an empty prefix, which matches any
    // text, so those rows require an error without fixing its wording. want must not be empty,
    // since back() on an empty string is undefined.
    if (c.want.back() == '*') {
      EXPECT_EQ(err.message().rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << c.what << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), c.want) << c.what;
    }
    // With an error status the reply must not touch the record. Rows with status 200 are left out
    // of this check.
    if (c.status >= 300) {
      EXPECT_EQ(s.record().QcStatus, "Undefined") << c.what;
    }
  }
}

TEST_F(AppSessionTest, NoContentReplyLeavesTheRecord) {
  AppSession s = Get("710020144");
  // A reply with no content counts as success with nothing to merge, unlike a 200 with an empty
  // body, which is a parse error in the table above.
  emu().AddRoute("POST", "/v2/appsessions/710020144",
                 [](emulator::Call&) -> std::optional<emulator::Reply> { return emulator::NoContent(); });
  EXPECT_FALSE(s.Rename("Quiet"));
  EXPECT_EQ(s.record().Name, "RNA-Seq Alignment 12/03/2026 11:15:02");
}

TEST_F(AppSessionTest, EmptyIdIsRefusedBeforeAnyRequest) {
  // With no id the path would end at the collection instead of naming one session, so each of
  // these calls must fail on its own, before sending.
  AppSession s(conn_, models::AppSession{});
  EXPECT_TRUE(s.Rename("x"));
  EXPECT_TRUE(s.Stop());
  EXPECT_TRUE(s.Delete());
  EXPECT_FALSE(s.Children().ok());
  EXPECT_FALSE(s.Property("Input.Datasets").ok());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AppSessionTest, IdsTravelAsOneEscapedSegment) {
  const std::string path = "/v2/appsessions/" + emulator::EscapeSegment("run 7/b");
  // The document is stored under the escaped path, since that is the path the requests carry. The
  // slash inside the id must not split it into two segments.
  emu().store().PutDocument(path, {{"Id", "run 7/b"}, {"Name", "odd"}, {"QcStatus", "Undefined"}});
  models::AppSession r;
  r.Id = "run 7/b";
  AppSession s(conn_, r);
  ASSERT_FALSE(s.Rename("renamed"));
  ASSERT_FALSE(s.Update("qc-status", "QcPassed"));
  ASSERT_FALSE(s.Stop());
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].path, path);
  EXPECT_EQ(sent[1].path, path);
  // The escaped id stays one segment, and "/stop" is added after it with a plain slash.
  EXPECT_EQ(sent[2].path, path + "/stop");
  EXPECT_EQ(s.Name(), "renamed");
  EXPECT_EQ(s.record().QcStatus, "QcPassed");
}

TEST_F(AppSessionTest, StopPostsWithoutBodyAsJson) {
  AppSession s = Get("710020144");
  ASSERT_FALSE(s.Stop());
  auto r = Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v2/appsessions/710020144/stop");
  EXPECT_EQ(r.body, "");
  // The content type is sent even though the body is empty.
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // Stop merges the reply as the other updates do, so the record shows the new state without
  // another fetch.
  EXPECT_EQ(s.record().ExecutionStatus, "Aborted");
  EXPECT_EQ(s.record().StatusSummary, "Stopped by user");
}

TEST_F(AppSessionTest, ChildrenAreOneLevelOnTheParentsConnector) {
  AppSession s = Get("710020011");
  // Children come from a fresh read of the session with include=children, not from the record
  // already held.
  auto children = s.Children();
  ASSERT_TRUE(children.ok()) << children.error().message();
  auto r = Last();
  EXPECT_EQ(r.path, "/v2/appsessions/710020011");
  EXPECT_EQ(r.rawQuery, "include=children");
  ASSERT_EQ(children->size(), 2u);
  EXPECT_EQ((*children)[0].ID(), "710020012");
  EXPECT_EQ((*children)[1].Name(), "Korvel Germline 12/01/2026 9:00:00 [chr12-X]");
  EXPECT_EQ((*children)[0].connector(), conn_);
  // A child asks for its own children through the same connection.
  auto grand = (*children)[0].Children();
  ASSERT_TRUE(grand.ok()) << grand.error().message();
  EXPECT_TRUE(grand->empty());
  EXPECT_EQ(Last().path, "/v2/appsessions/710020012");
  EXPECT_EQ(Last().Header("Authorization"), std::string("Bearer ") + cav::testing::kDemoToken);
}

TEST_F(AppSessionTest, ChildrenAbsentEmptyOrMalformed) {
  AppSession s = Get("710020144");
  auto none = s.Children();
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_TRUE(none->empty());
  // The route answers later GETs of this path too, which is why each following step uses another
  // session and fetches it before changing its answer. An absent Children member means no
  // children, while one of the wrong type is an error.
  Answer("GET", "/v2/appsessions/710020144", {{"Id", "710020144"}});
  auto absent = s.Children();
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE(absent->empty());
  AppSession t = Get("710019988");
  Answer("GET", "/v2/appsessions/710019988", {{"Id", "710019988"}, {"Children", "two"}});
  EXPECT_FALSE(t.Children().ok());
  AppSession u = Get("710020011");
  FailNext("GET", "/v2/appsessions/710020011", 404, R"({"ErrorCode":"NotFound","ErrorMessage":"gone"})");
  auto failed = u.Children();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "NotFound: gone");
}

TEST_F(AppSessionTest, MultiNodeReadsTheTextTrue) {
  // The test is for the exact text "True": "true" and "False" both give false without an error,
  // and a list is judged by its first item. A missing value, a type without a decoder or a number
  // in place of text is an error carrying the multi-node prefix.
  struct Case {
    const char* what;
    json property;  // null: the fixture's
    bool want;
    std::string error;  // expected failure text, empty for none
  } cases[] = {
      {"fixture True", nullptr, true, ""},
      {"lower-case true", {{"Name", "Cartavo.Private.IsMultiNode"}, {"Type", "string"}, {"Content", "true"}}, false, ""},
      {"other text", {{"Name", "Cartavo.Private.IsMultiNode"}, {"Type", "string"}, {"Content", "False"}}, false, ""},
      {"first of a list", {{"Name", "Cartavo.Private.IsMultiNode"}, {"Type", "string[]"}, {"Items", {"True", "x"}}},
       true, ""},
      {"no value", {{"Name", "Cartavo.Private.IsMultiNode"}, {"Type", "string"}}, false,
       "failed parsing appsession multi-node property: EOF"},
      {"no decoder", {{"Name", "Cartavo.Private.IsMultiNode"}, {"Type", "boolean"}, {"Content", true}}, false,
       "failed parsing appsession multi-node property: Unknown or unsupported automatic decoding of property type "
       "boolean"},
      {"not a text", {{"Name", "Cartavo.Private.IsMultiNode"}, {"Type", "string"}, {"Content", 1}}, false,
       "failed parsing appsession multi-node property: *"},
  };
  // The route is registered once and outlives each pass of the loop, so handler and loop share
  // this value through a pointer, and each row swaps the reply by assigning to it.
  auto served = std::make_shared<json>();
  emu().AddRoute("GET", "/v2/appsessions/710020011/properties/Cartavo.Private.IsMultiNode",
                 [served](emulator::Call& call) -> std::optional<emulator::Reply> {
                   // Returning nullopt passes the request on to the emulator's own handling, which
                   // answers with the seeded property.
                   if (served->is_null()) return std::nullopt;
                   return emulator::Ok(call, *served);
                 });
  for (const auto& c : cases) {
    *served = c.property;
    AppSession s = Get("710020011");
    auto multi = s.IsMultiNode();
    EXPECT_EQ(Last().path, "/v2/appsessions/710020011/properties/Cartavo.Private.IsMultiNode") << c.what;
    if (c.error.empty()) {
      ASSERT_TRUE(multi.ok()) << c.what << ": " << multi.error().message();
      EXPECT_EQ(*multi, c.want) << c.what;
    } else {
      ASSERT_FALSE(multi.ok()) << c.what;
      // As in the error table above, a trailing "*" asks for a prefix match, here because the rest
      // of the text comes from the JSON decoder.
      if (c.error.back() == '*') {
        EXPECT_EQ(multi.error().message().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << c.what;
      } else {
        EXPECT_EQ(multi.error().message(), c.error) << c.what;
      }
    }
  }
}

TEST_F(AppSessionTest, MultiNodeWithoutThePropertyIsTheReadsFailure) {
  AppSession s = Get("710020144");
  auto multi = s.IsMultiNode();
  ASSERT_FALSE(multi.ok());
  // A property that cannot be read gives the service's error unchanged. The "failed parsing"
  // prefix is kept for a property that was read but could not be decoded.
  EXPECT_EQ(multi.error().message(),
            "NotFound: The requested resource was not found: /v2/appsessions/710020144/properties/"
            "Cartavo.Private.IsMultiNode");
}

TEST_F(AppSessionTest, InputsAndOutputsThroughProperties) {
  AppSession s = Get("710020011");
  // The call reads the property itself, so the paginator it returns already holds the values.
  auto bios = s.InputBioSamples();
  ASSERT_TRUE(bios.ok()) << bios.error().message();
  auto b = Read<BioSample>(**bios);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].Name(), "TN-014-T");
  EXPECT_EQ(b[1].connector(), conn_);
  EXPECT_EQ(Sent().size(), 1u);  // every value was in the reply

  auto inputs = s.InputDataSets();
  ASSERT_TRUE(inputs.ok());
  auto in = Read<DataSet>(**inputs);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[1].ID(), "ds.3f1c9a2b7f");

  // One value in the reply of two: the values are paged from offset 0, without "Exclude".
  emu().ClearRequests();
  auto outputs = s.OutputDataSets();
  ASSERT_TRUE(outputs.ok());
  auto out = Read<DataSet>(**outputs);
  // Paging restarts at the beginning, so the value embedded in the first reply must not be
  // returned again: two items, not three.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ID(), "ds.a0b1c2d3e4");
  EXPECT_EQ(out[1].ID(), "ds.3f1c9a2b7f");
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rawQuery, "");
  EXPECT_EQ(sent[1].path, "/v2/appsessions/710020011/properties/Output.Datasets/items");
  EXPECT_EQ(sent[1].Param("Offset"), "0");
  EXPECT_EQ(sent[1].Param("Exclude"), "");
}

TEST_F(AppSessionTest, GetterListsTheFilesOfTheAccessibleOutputDatasets) {
  AppSession s = Get("710020011");
  auto files = s.Getter({"vcf.gz"});
  ASSERT_TRUE(files.ok()) << files.error().message();
  auto sent = Sent();
  // Unlike an app result, an app session has to know its output datasets before it can list files,
  // so this part runs inside Getter. The file listings themselves wait for the first read.
  ASSERT_EQ(sent.size(), 2u);  // the property and its item page, read now
  EXPECT_EQ(sent[0].path, "/v2/appsessions/710020011/properties/Output.Datasets");
  EXPECT_EQ(sent[0].rawQuery, "Exclude=NonAccessible");
  // The exclusion must be repeated on the item page, or datasets that the property read left out
  // could come back there.
  EXPECT_EQ(sent[1].Param("Exclude"), "NonAccessible");
  emu().ClearRequests();

  auto total = (*files)->Total();
  ASSERT_TRUE(total.ok()) << total.error().message();
  // The total is summed over one listing per dataset. Both are asked, and just one matching file
  // exists between them.
  EXPECT_EQ(*total, 1);
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v2/datasets/ds.a0b1c2d3e4/files");
  EXPECT_EQ(sent[0].Param("Extensions"), "vcf.gz");
  EXPECT_EQ(sent[1].path, "/v2/datasets/ds.3f1c9a2b7f/files");
  auto f = (*files)->NextFile();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((*f)->FileName(), "TN-014.hard-filtered.vcf.gz");
  // The entity is the dataset that holds the file just returned, not the app session the getter
  // was made from.
  EXPECT_EQ((*files)->Entity()->ID(), "ds.a0b1c2d3e4");
  EXPECT_TRUE(connector::IsEndOfData((*files)->NextFile().error()));
}

TEST_F(AppSessionTest, GetterFailsWhenTheOutputsCannotBeRead) {
  AppSession s = Get("710020144");
  auto files = s.Getter();
  // Fails at once rather than on the first read, because the datasets are resolved while the
  // getter is built.
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().message(),
            "NotFound: The requested resource was not found: /v2/appsessions/710020144/properties/Output.Datasets");
}

TEST_F(AppSessionTest, LogFilesByNameAscending) {
  AppSession s = Get("710020011");
  // The flag becomes FileHrefContentResolution=true in the query. Nothing is sent until the first
  // NextFile.
  auto logs = s.LogFiles(true);
  EXPECT_TRUE(Sent().empty());
  std::vector<std::string> names;
  while (true) {
    auto f = logs->NextFile();
    // The end of the list is also reported as an error, so the loop has to tell it apart from a
    // real failure before leaving.
    if (!f.ok()) {
      EXPECT_TRUE(connector::IsEndOfData(f.error())) << f.error().message();
      break;
    }
    names.push_back((*f)->FileName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"korvel.log", "metrics.log", "workflow.stdout.log"}));
  auto r = Sent().front();
  EXPECT_EQ(r.path, "/v2/appsessions/710020011/logfiles");
  EXPECT_EQ(r.rawQuery, "FileHrefContentResolution=true&Limit=200&Offset=0&SortBy=Name&SortDir=asc&include=TotalCount");
  EXPECT_EQ(logs->Entity()->ID(), "710020011");
}

TEST_F(AppSessionTest, PropertiesListGetAndSet) {
  AppSession s = Get("710020011");
  auto all = s.Properties();
  ASSERT_TRUE(all.ok()) << all.error().message();
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0]->Name(), "Input.Biosamples");
  EXPECT_EQ(Last().path, "/v2/appsessions/710020011/properties");

  auto one = s.PropertyWithParams("Input.Datasets", {{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(one.ok());
  // Parameters go out sorted by key, whatever order the caller gave: b then a becomes a=1&b=2.
  EXPECT_EQ(Last().rawQuery, "a=1&b=2");
  EXPECT_EQ((*one)->Type(), "dataset[]");

  ASSERT_FALSE(s.SetProperties({property::NewString("Review.Note", "", "checked")}));
  auto set = Last();
  EXPECT_EQ(set.method, "POST");
  EXPECT_EQ(set.path, "/v2/appsessions/710020011/properties");
  EXPECT_EQ(Body(set)["Properties"][0]["Content"], "checked");
  auto back = s.Property("Review.Note");
  ASSERT_TRUE(back.ok()) << back.error().message();
  // The value is kept as raw JSON text, so the quotes are part of it.
  EXPECT_EQ(back.value()->Value()->text, "\"checked\"");
}

TEST_F(AppSessionTest, ApplicationAccessorIsACopy) {
  AppSession s = Get("710020011");
  // The application is built from the session's own record without a request. Changing its name
  // must not reach the session.
  Application app = s.Application();
  EXPECT_EQ(app.ID(), "15128113");
  EXPECT_EQ(app.connector(), conn_);
  app.record().Name = "Changed";
  EXPECT_EQ(s.record().Application.Name, "Korvel Germline");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AppSessionTest, DeleteAndItsFailure) {
  AppSession s = Get("710019988");
  ASSERT_FALSE(s.Delete());
  EXPECT_EQ(Last().method, "DELETE");
  EXPECT_EQ(Last().path, "/v2/appsessions/710019988");
  // The wrapper keeps its id after a delete, so a second call sends the request again. Its error
  // names the path and then carries the service's message.
  base::Error again = s.Delete();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.message(),
            "Unable to delete \"/v2/appsessions/710019988\": NotFound: The requested resource was not found: "
            "/v2/appsessions/710019988");
}

TEST_F(AppSessionTest, ListerAndGetter) {
  auto p = filters::AppSessions(conn_, {connector::filter::ExecutionStatus("Complete"),
                                        connector::filter::ExecutionStatus("Aborted")});
  ASSERT_TRUE(p.ok());
  auto all = Read<AppSession>(**p);
  ASSERT_EQ(all.size(), 2u);
  // Two filters of the same name are merged into one comma-separated parameter instead of one
  // replacing the other.
  EXPECT_EQ(Last().Param("ExecutionStatus"), "Complete,Aborted");
  auto missing = getter::AppSession(conn_, "404404");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "NotFound: The requested resource was not found: /v2/appsessions/404404");
  // The slash is escaped, so the request names a single unknown session and not a path below
  // session "a".
  auto odd = getter::AppSession(conn_, "a/b");
  EXPECT_FALSE(odd.ok());
  EXPECT_EQ(Last().path, "/v2/appsessions/a%2Fb");
}

TEST_F(AppSessionTest, OlderGenerationPropertiesAndOutputs) {
  auto s = getter::V1AppSession(conn_, "710020011");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->Href(), "/v1pre3/appsessions/710020011");
  // The older record keeps its state in Status, where the newer one has ExecutionStatus.
  EXPECT_EQ(s->record().Status, "Complete");
  auto props = s->Properties();
  ASSERT_TRUE(props.ok()) << props.error().message();
  EXPECT_EQ(props->size(), 2u);
  auto results = s->OutputAppResults();
  ASSERT_TRUE(results.ok()) << results.error().message();
  auto r = Read<AppResult>(**results);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Name(), "TN-014 germline calls");
  auto samples = s->OutputSamples();
  ASSERT_TRUE(samples.ok()) << samples.error().message();
  // No output samples is an empty list, not an error.
  EXPECT_TRUE(Read<Sample>(**samples).empty());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types
