// Every place that turns a reply's text into a request address reads it the
// one way (base::Url, base::ResolveLink): one table of reference forms runs
// through each of them, with platform emulators as the recording servers
// (the API server, another server, and one on the IPv6 loopback), showing
// what reached which server with which credentials, and that a refused form
// reached none. The history and file commands of the real binary end such a
// link with status 3, naming it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/url.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/history/history.h"
#include "cartavokit/instance.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/upload.h"
#include "commands/launch/request.h"
#include "presignedurl/presignedurl.h"
#include "support/cav_process.h"
#include "support/emulator_fixture.h"
#include "support/test_dir.h"

namespace cav {
namespace {

using nlohmann::json;
namespace connector = cartavokit::connector;

// Where a form leads.
enum class Reach { kApi, kOther, kIPv6, kRefused };

// One row of the reference table. ref is a template that Fill completes with the running servers'
// ports, and path is compared only when the form reaches a server, so refused rows leave it empty.
struct Form {
  std::string ref;  // "{api}", "{other}" and "{v6}" stand for the servers' authorities
  Reach reach;
  std::string path;        // the path that reaches the server
  // Kept apart from reach because the two can differ: "///p" and "//" are refused as links but
  // accepted as a store address, since they carry no scheme.
  bool storeTakes = true;  // as an ObjectStoreUrl: taken (scheme-less ones fall back)
};

// The table is built on the first call and shared by the three tests, so a new row has to hold for
// the links, the store address and the commands alike.
const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"v2/x/items", Reach::kApi, "/v2/x/items"},
      {"/p/items", Reach::kApi, "/p/items"},
      {"http://{api}/p/items", Reach::kApi, "/p/items"},
      {"//{other}/p/items", Reach::kOther, "/p/items"},
      {"http://{other}/p/items#frag", Reach::kOther, "/p/items"},
      {"http://{v6}/p/items", Reach::kIPv6, "/p/items"},
      {"/a b", Reach::kApi, "/a%20b"},
      {"///p", Reach::kRefused, ""},
      {"//", Reach::kRefused, ""},
      {"javascript:x", Reach::kRefused, "", false},
      {"mailto:a@b", Reach::kRefused, "", false},
      {"urn:x", Reach::kRefused, "", false},
      {"data:text/plain,hi", Reach::kRefused, "", false},
      {"http:/c", Reach::kRefused, "", false},
      {"ftp://{other}/c", Reach::kRefused, "", false},
      {"http://ann:pw@{other}/c", Reach::kRefused, "", false},
      {"http://127.0.0.1:99999/c", Reach::kRefused, "", false},
      {"http://127.0.0.1:1:2/c", Reach::kRefused, "", false},
  };
  return forms;
}

bool Relative(const std::string& ref) { return ref.find(':') == std::string::npos || ref.starts_with("//"); }

// One place that takes a link from a reply.
struct Place {
  std::string name;
  // The test looks for this text with "the " in front of it, so it has to match the wording of the
  // error message.
  std::string what;              // how its refusals name the link
  // A form that names another server is then expected on the API server, with the same path.
  bool pathOnly = false;         // only the path is used, on the API server
  bool absoluteOnly = false;     // a relative reference names nothing
  // Empty for a place that sends no API token; the test then expects neither token header on the
  // request.
  std::string tokenHeader;       // the header the API server's token goes in
  // Follows the link far enough to cause a request and returns the first error met; an error that
  // tests false means success.
  std::function<base::Error(const std::string& ref)> run;
};

// Runs up to three recording servers side by side: the base fixture's emulator as the API server,
// other_ as a foreign host and v6_ on the IPv6 loopback. Comparing what each one recorded shows
// where a link led.
class LinksTest : public testing::EmulatorTest {
 protected:
  // The base comes first, as it provides the API server. A missing other_ fails the test, while a
  // missing v6_ is only reported, because a machine may have no IPv6 loopback.
  void SetUp() override {
    EmulatorTest::SetUp();
    std::string error;
    other_ = emulator::Emulator::Start(emulator::Options{}, &error);
    ASSERT_NE(other_, nullptr) << error;
    emulator::Options v6;
    v6.bindHost = "::1";
    v6_ = emulator::Emulator::Start(v6, &error);
    if (!v6_) std::cerr << "no server on the IPv6 loopback (" << error << "): its forms are left out\n";
  }
  // The null checks matter because SetUp can end at its assertion before both servers exist.
  void TearDown() override {
    if (other_) other_->Stop();
    if (v6_) v6_->Stop();
    EmulatorTest::TearDown();
  }

  static std::string AuthorityOf(const std::string& url) { return url.substr(url.find("//") + 2); }
  // Replaces the first occurrence of each placeholder. Without an IPv6 server "{v6}" becomes
  // "[::1]:1", which keeps the reference well formed for the tests that use it without connecting
  // to it.
  std::string Fill(std::string ref) {
    const std::pair<std::string, std::string> subs[] = {
        {"{api}", AuthorityOf(emu().url())},
        {"{other}", AuthorityOf(other_->url())},
        {"{v6}", v6_ ? "[::1]:" + std::to_string(v6_->port()) : "[::1]:1"},
    };
    for (const auto& [key, value] : subs) {
      if (auto at = ref.find(key); at != std::string::npos) ref.replace(at, key.size(), value);
    }
    return ref;
  }
  // Has to run before each attempt, or requests recorded for an earlier form would count towards
  // the current one.
  void ClearAll() {
    emu().ClearRequests();
    other_->ClearRequests();
    if (v6_) v6_->ClearRequests();
  }

  // Builds the table of places under test. Some of the callbacks capture this, so the list must
  // not outlive the fixture, and the form route is registered here once for all forms.
  std::vector<Place> Places() {
    connector::ConnectorPtr conn = Connect();
    std::vector<Place> places;
    places.push_back({"history feed", "history link", false, false, "Authorization", [conn](const std::string& ref) {
                        auto feed = cartavokit::history::Feed::New(conn, ref, cartavokit::history::kOldestFirst, 10);
                        // A bad link may be refused when the feed is made or when the first record
                        // is fetched; both errors are passed on, so either point satisfies the
                        // test.
                        if (!feed.ok()) return feed.error();
                        return (*feed)->NextRecord().error();
                      }});
    places.push_back({"file content", "content link", false, false, "X-Access-Token", [conn](const std::string& ref) {
                        auto record = std::make_shared<cartavokit::entity::models::GetFile>();
                        record->Id = "31";
                        record->Path = "a.txt";
                        record->HrefContent = ref;
                        cartavokit::io::GetFile file(conn, record);
                        auto opened = file.Open();
                        if (!opened.ok()) return opened.error();
                        return (*opened)->Close();
                      }});
    places.push_back({"property items", "HrefItems", true, false, "Authorization", [conn](const std::string& ref) {
                        cartavokit::entity::types::Property p(conn, std::make_shared<cartavokit::entity::types::PropertyRecord>());
                        // The record carries one item out of a stated total of three, which gives
                        // Expand a reason to follow HrefItems for the rest.
                        json property = {{"Name", "Output.Names"}, {"Type", "string[]"}, {"Items", {"a"}},
                                         {"ItemsTotalCount", 3}, {"HrefItems", ref}};
                        CAV_RETURN_IF_ERROR(schema::DecodeInto(schema::MutRef(p.record()), property));
                        auto items = p.Items();
                        if (!items.ok()) return items.error();
                        std::vector<connector::Item> all;
                        return connector::Expand(**items, all);
                      }});
    // The handler reads formRef_ when it is called, so one registration serves a different link
    // for each form.
    emu().AddRoute("GET", "/v1pre3/applications/9/assets/forms", [this](emulator::Call& c) -> std::optional<emulator::Reply> {
      return emulator::Ok(c, json{{"Items", {{{"HrefItems", formRef_}}}}});
    });
    // formRef_ must be set before GetForm runs, because the link under test arrives in the reply
    // to its first request.
    places.push_back({"form items", "form assets' HrefItems", true, false, "Authorization", [this](const std::string& ref) {
                        formRef_ = ref;
                        auto host = connector::Url::Parse(emu().url());
                        cartavokit::Instance instance;
                        instance.Host = *host;
                        instance.AccessToken = testing::kDemoToken;
                        instance.Client = base::http::NewCurlClient();
                        return commands::launch::GetForm("9", instance).error();
                      }});
    // The address is used directly, without the connector or its token, so a relative reference
    // has no host to resolve against.
    places.push_back({"pre-signed part", "pre-signed address of part 1 of a.txt", false, true, "",
                      [](const std::string& ref) {
                        presignedurl::PartClient client(base::http::NewCurlClient(), 0, nullptr, nullptr);
                        presignedurl::PartRequest part;
                        part.url = ref;
                        part.filePath = "a.txt";
                        part.part = 1;
                        part.bytes = std::make_shared<const std::string>("abc");
                        return client.Put(part).error();
                      }});
    return places;
  }

  // Set once SetUp succeeds, so the tests use it without a null check.
  std::unique_ptr<emulator::Emulator> other_;
  // Null when the IPv6 loopback could not be bound; users check it first.
  std::unique_ptr<emulator::Emulator> v6_;
  // The link that the form assets route currently hands out, written by the "form items" place
  // just before its call.
  std::string formRef_;
};

// Runs each form through each place, then judges the outcome by what the servers recorded rather
// than by the returned error alone.
TEST_F(LinksTest, EveryPlaceReadsEveryReferenceFormTheOneWay) {
  for (const Place& place : Places()) {
    for (const Form& form : Forms()) {
      if (form.reach == Reach::kIPv6 && !v6_) continue;
      const std::string ref = Fill(form.ref);
      SCOPED_TRACE(place.name + ": " + ref);
      Reach want = form.reach;
      if (place.pathOnly && (want == Reach::kOther || want == Reach::kIPv6)) want = Reach::kApi;
      if (place.absoluteOnly && Relative(form.ref)) want = Reach::kRefused;
      ClearAll();
      base::Error err = place.run(ref);

      std::vector<emulator::RecordedRequest> api;
      for (auto& r : emu().Requests()) {
        // The request that fetches the form's link is not a use of that link, so it is left out;
        // otherwise a refused form would seem to have reached the API server.
        if (r.path != "/v1pre3/applications/9/assets/forms") api.push_back(r);
      }
      const auto other = other_->Requests();
      const auto v6 = v6_ ? v6_->Requests() : std::vector<emulator::RecordedRequest>{};
      if (want == Reach::kRefused) {
        ASSERT_TRUE(err) << "nothing refused it";
        EXPECT_NE(err.message().find("the " + place.what), std::string::npos) << err.message();
        EXPECT_EQ(err.message().find("pw"), std::string::npos) << err.message();
        EXPECT_TRUE(api.empty() && other.empty() && v6.empty()) << err.message();
        continue;
      }
      const auto& reached = want == Reach::kApi ? api : want == Reach::kOther ? other : v6;
      // The error is printed but not checked: the emulator may have no document at this path, and
      // arrival of the request is what counts.
      ASSERT_FALSE(reached.empty()) << (err ? err.message() : "no request");
      // The path is compared as sent, so "/a b" must arrive as "/a%20b" and "#frag" must be gone.
      EXPECT_EQ(reached.front().path, form.path);
      // The sum equals the size of the expected list only if the other two lists are empty.
      EXPECT_EQ(api.size() + other.size() + v6.size(), reached.size()) << "a request reached another server";
      // Joining both headers lets one comparison with an empty string show that neither carried a
      // token.
      const std::string token = reached.front().Header("Authorization") + reached.front().Header("X-Access-Token");
      if (want == Reach::kApi && !place.tokenHeader.empty()) {
        EXPECT_EQ(reached.front().Header(place.tokenHeader),
                  place.tokenHeader == "Authorization" ? std::string("Bearer ") + testing::kDemoToken
                                                       : std::string(testing::kDemoToken));
      } else {
        EXPECT_EQ(token, "") << "the token went to " << reached.front().path;
      }
    }
  }
}

// Upload credentials are checked when they arrive, before any store request:
// the store address as every address is, the bucket name as no store could
// serve it otherwise.
TEST_F(LinksTest, UploadCredentialsNameTheirStoreAndBucketOrAreRefused) {
  json record = {{"AuthKey", "AKID"}, {"AuthSecret", "secret"}, {"AuthToken", "tok"}, {"BucketName", "b1"},
                 {"Prefix", "p"}};
  // The record is captured by reference, so later changes to it show up in the next reply without
  // a new route.
  emu().AddRoute("GET", "/v1pre3/appresults/77/direct-upload-info", [&record](emulator::Call& c) -> std::optional<emulator::Reply> {
    return emulator::Ok(c, record);
  });
  // Makes a fresh container per call, so the credentials are fetched and checked again after each
  // change to the record.
  auto container = [&] { return cartavokit::io::NewPutterContainer(Connect(), "/v1pre3/appresults/77"); };
  for (const Form& form : Forms()) {
    const std::string ref = Fill(form.ref);
    SCOPED_TRACE(ref);
    ClearAll();
    record["ObjectStoreUrl"] = ref;
    auto made = container();
    if (form.storeTakes) {
      EXPECT_TRUE(made.ok()) << made.error().message();
    } else {
      ASSERT_FALSE(made.ok());
      EXPECT_NE(made.error().message().find("the direct-upload record's ObjectStoreUrl"), std::string::npos)
          << made.error().message();
      EXPECT_EQ(made.error().message().find("pw"), std::string::npos) << made.error().message();
    }
    // Holds for accepted addresses too: making the container sends nothing to the store, even when
    // the address names other_.
    EXPECT_TRUE(other_->Requests().empty());
  }
  // The address is fixed from here on, so that the outcomes below depend on the bucket name alone.
  record["ObjectStoreUrl"] = "";
  // The lengths sit around the limit: 256 is the first refused, 255 is accepted further down, and
  // the name of 1 << 20 characters tests the size of the message.
  const std::pair<std::string, std::string> buckets[] = {
      {"", "it is empty"},
      {std::string(1 << 20, 'b'), "it is longer than 255 characters"},
      {std::string(256, 'b'), "it is longer than 255 characters"},
      {"b/../x", "it holds characters other than"},
      {"b x", "it holds characters other than"},
      {"b\xc3\xa9", "it holds characters other than"},
  };
  for (const auto& [bucket, why] : buckets) {
    record["BucketName"] = bucket;
    auto made = container();
    ASSERT_FALSE(made.ok()) << bucket.substr(0, 20);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(made.error().message().rfind("the direct-upload record's BucketName ", 0), 0u) << made.error().message();
    EXPECT_NE(made.error().message().find(why), std::string::npos) << made.error().message();
    // A name of about a million characters must be shortened before it is quoted in the message.
    EXPECT_LT(made.error().message().size(), 2 * base::kOutsideTextLimit);
  }
  record["BucketName"] = std::string(255, 'b');
  EXPECT_TRUE(container().ok());
  // Upper case, dot, hyphen, digit and underscore are all accepted.
  record["BucketName"] = "My.bucket-1_x";
  EXPECT_TRUE(container().ok());
}

// The commands end a link they cannot fetch with status 3, naming it, and
// ask no server for it; "file link" never prints an address without a host.
TEST_F(LinksTest, TheHistoryAndFileCommandsRefuseWhatCannotBeFetched) {
  const std::filesystem::path home = testing::FreshTestDir("cav_links_it_");
  for (const Form& form : Forms()) {
    const std::string ref = Fill(form.ref);
    SCOPED_TRACE(ref);
    // The history command takes its link from the current user's document, so the form is planted
    // there, and in the file document for the other two commands.
    emu().store().PutDocument("/v1pre3/users/current", {{"Id", "5520017"}, {"Name", "Ines Korvath"}, {"HrefHistory", ref}});
    const json file = {{"Id", "31"}, {"Name", "a.txt"}, {"Path", "a.txt"}, {"Size", 3}, {"HrefContent", ref}};
    // The same file is stored under both API versions, so either path a command asks for yields
    // the link under test.
    for (const char* path : {"/v1pre3/files/31", "/v2/files/31"}) emu().store().PutDocument(path, file);
    struct Run {
      std::vector<std::string> args;
      std::string what;
    } runs[] = {
        {{"history", "--limit", "1"}, "the history link"},
        {{"download", "file", "--id", "31", "-o", (home / "out").string(), "--no-progress-bars"},
         "the content link"},
        {{"file", "link", "-i", "31"}, "the content link"},
    };
    for (const auto& run : runs) {
      ClearAll();
      auto r = testing::RunCav(CAV_BINARY, home, run.args, CavEnv());
      std::vector<std::string> asked;
      // Lookups of the user and the file are needed to learn the link, so they are dropped; what
      // remains in asked came from following it.
      for (auto& q : emu().Requests()) {
        if (q.path != "/v1pre3/users/current" && !q.path.ends_with("/files/31")) asked.push_back(q.path);
      }
      if (form.reach == Reach::kRefused) {
        EXPECT_EQ(r.status, 3) << run.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(run.what), std::string::npos) << r.err;
        EXPECT_TRUE(asked.empty() && other_->Requests().empty()) << run.args[0];
      } else if (form.reach == Reach::kOther && run.args[0] != "file") {
        // "file link" is kept out of this branch because it prints the address instead of fetching
        // it, so no request to other_ is expected from it.
        const auto reached = other_->Requests();
        ASSERT_FALSE(reached.empty()) << run.args[0] << ": " << r.err;
        EXPECT_EQ(reached.front().path, form.path);
        EXPECT_EQ(reached.front().Header("Authorization") + reached.front().Header("X-Access-Token"), "");
      } else if (run.args[0] == "file") {
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the first output line is parsed. It must be a full address with a host, even where
        // the planted link was relative, such as "v2/x/items".
        auto printed = connector::Url::Parse(r.out.substr(0, r.out.find('\n')));
        ASSERT_TRUE(printed.ok()) << r.out;
        EXPECT_FALSE(printed->host.empty()) << r.out;
      }
    }
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace cav
