// Runs the real cav binary against the platform emulator (a child process
// seeded with fixtures/launch.json): option listings and help, launches and
// the requests they make, workflow creation, dependencies and thresholds of
// both families with their files, manifests, and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <re2/re2.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/http.h"
#include "emulator/process.h"
#include "support/cav_process.h"
#include "support/child_emulator_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "launch-token-71c4e09b2d5a";

using Outcome = cav::testing::CavOutcome;

// One emulator process serves the whole suite, so data changed by one test can be seen by the
// next. A test that alters or clears the stored lists and then depends on them puts the emulator
// back with a reset request.
class LaunchTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/launch.json", kToken, "cav_launch_it_");
  }
  void SetUp() override {
    ChildEmulatorTest::SetUp();
    // Done after the base class's set-up, so the log starts empty even if that set-up talks to the
    // emulator. Tests that compare the complete list of requests rely on this.
    ClearRequests();
  }

  // The requests the emulator saw: "METHOD path" and the body.
  static std::vector<std::pair<std::string, std::string>> Requests() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : SeenRequests()) {
      // A record without one of these members gives an empty text instead of an exception, so a
      // request with no body can still be listed.
      out.emplace_back(r.value("method", "") + " " + r.value("path", ""), r.value("body", ""));
    }
    return out;
  }
  // For tests that care which calls were made and in what order, but not what they carried.
  static std::vector<std::string> RequestLines() {
    std::vector<std::string> lines;
    for (const auto& [line, body] : Requests()) lines.push_back(line);
    return lines;
  }

  fs::path Write(const std::string& name, const std::string& text) {
    // Binary mode keeps line endings and byte-order marks as given. The stream closes on return,
    // so the text is on disk before the caller starts cav.
    std::ofstream f(home_ / name, std::ios::binary);
    f << text;
    return home_ / name;
  }

  // Runs cav to its end and returns its status and both outputs. The home folder is the test's
  // own, so files made by Write can be named in the arguments.
  Outcome Cav(const std::vector<std::string>& args, const std::string& stdinText = "") {
    return cav::testing::RunCav(CAV_BINARY, home_, args, {}, stdinText);
  }

};

// Used for failure messages only. The quotes show where each argument begins and ends; a quote
// inside an argument is not escaped.
std::string Describe(const std::vector<std::string>& args) {
  std::string s = "cav";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

// ---- option listing ----

TEST_F(LaunchTest, ListsTheFormsOptionsAndEndsWithoutLaunching) {
  Outcome r = Cav({"application", "launch", "-i", "9300001", "--list", "-f", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared as a whole, so the order of the columns and rows counts too. The choices are joined
  // into one cell, which CSV has to quote because of its commas, and the two table columns appear
  // under the table's id with multiselect set.
  EXPECT_EQ(r.out,
            "Option,Type,Choices,Default,Multiselect,Required\n"
            "app-session-name,TextBox,<String>,Pellucid [LocalDateTime],false,true\n"
            "project-id,ProjectChooser,<Project>,,false,true\n"
            "reference,Select,\"orchid-v2, orchid-v3\",orchid-v2,false,false\n"
            "callers,CheckBox,\"snv, cnv, sv\",snv,true,false\n"
            "min-depth,Numeric,<Number>,12,false,false\n"
            "matched,ResourceMatcher,\"<AppResult>, <AppResult>\",,true,false\n"
            "mode,RadioButton,\"fast, thorough\",fast,false,false\n"
            "notes,TextArea,<String>,<unknown>,false,false\n"
            "pairs.tumor,SampleChooser,<Sample>,,true,false\n"
            "pairs.tag,TextBox,<String>,t1,true,false\n");
  // The listing ends the run at once: no elapsed-time message.
  EXPECT_EQ(r.err.find("Completed in"), std::string::npos) << r.err;
  // A listing reads the form but must not post it, so no request may have a path with "/launch" in
  // it.
  for (const auto& line : RequestLines()) EXPECT_EQ(line.find("/launch"), std::string::npos) << line;
}

TEST_F(LaunchTest, OptionHelpAndItsFailures) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // The first case uses the other word order, "launch application", which names the same command.
  // An option without help text and an option that does not exist give different messages,
  // although both end with status 3.
  const std::vector<Case> cases = {
      {{"launch", "application", "-i", "9300001", "--option-help", "min-depth", "-f", "csv"}, 0,
       "Option,Help\nmin-depth,Reads needed before a call is made\n", ""},
      {{"application", "launch", "-i", "9300001", "--option-help", "notes"}, 3, "",
       "No help text available for option notes"},
      {{"application", "launch", "-i", "9300001", "--option-help", "nothing"}, 3, "", "Unrecognized option nothing"},
      {{"application", "launch", "-i", "9300001", "--list", "--option-help", "x"}, 3, "",
       "--list and --option-help are mutually exclusive"},
      {{"application", "launch", "-i", "9300002", "--list"}, 3, "",
       "Failed retrieving app input form: no active form for application 9300002"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, c.status) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << Describe(c.args);
    // An empty expected text is found in any output, so the successful case makes no demand on
    // standard error here.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << Describe(c.args) << "\n" << r.err;
  }
}

// ---- launch ----

TEST_F(LaunchTest, LaunchSendsTheInputsOnceAndPrintsTheSession) {
  // The values cover the ways an option is read: a bare id that needs a prefix, a comma list,
  // complete library-prep paths that need no lookup, and a semicolon that separates the two
  // matcher columns.
  Outcome r = Cav({"application", "launch", "-i", "9300001", "-o", "project-id:4100001", "-o", "callers:snv,cnv",
                   "-o", "pairs.tumor:biosamples/1/librarypreps/2,biosamples/3/librarypreps/4", "-o",
                   "matched:11;12", "--nostart", "-l", "Nightly", "--template", "{{.Name}} {{.ExecutionStatus}}"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Nightly New\n");
  // The form is reached in three steps after the application itself: the list of forms, the files
  // of form 71 and the content of one file. A lookup of a biosample would show up here as an
  // additional line.
  std::vector<std::string> want = {
      "GET /v1pre3/applications/9300001",
      "GET /v1pre3/applications/9300001/assets/forms",
      "GET /v1pre3/applications/9300001/assets/forms/71/files",
      "GET /v1pre3/applications/9300001/assets/forms/71/files/form/content",
      "POST /v2/applications/9300001/launch",
  };
  auto requests = Requests();
  // The exact match also ensures that the last request is the launch, whose body is read next.
  ASSERT_EQ(RequestLines(), want);
  json body = json::parse(requests.back().second);
  EXPECT_EQ(body["Name"], "Nightly");
  EXPECT_EQ(body["StatusSummary"], "CLI Launch");
  EXPECT_EQ(body["AutoStart"], false);
  // Defaults are sent along with the given values, and numbers stay texts, as in "12". "pairs.tag"
  // has the single default t1, which is repeated because "pairs.tumor" has two rows. "notes" has
  // neither value nor default and is absent.
  EXPECT_EQ(body["InputParameters"],
            json::parse(R"({"app-session-name": "Pellucid [LocalDateTime]", "project-id": "projects/4100001",
              "reference": "orchid-v2", "callers": ["snv", "cnv"], "min-depth": "12",
              "matched": [["datasets/11"], ["datasets/12"]], "mode": "fast",
              "pairs.tumor": ["biosamples/1/librarypreps/2", "biosamples/3/librarypreps/4"],
              "pairs.tag": ["t1", "t1"]})"));
}

// The launch names the server it launches on in its log, without the user
// name and password that the address may carry.
TEST_F(LaunchTest, TheLaunchLogLineShowsTheServerWithoutItsUserInfo) {
  std::string url = emulator_->url();
  // The scheme is cut from the emulator's address so that the user information can be placed
  // between it and the host. The request still reaches the same server.
  std::string withUser = "http://alice:pw-SECRET@" + url.substr(std::string("http://").size());
  Outcome r = Cav({"-v", "--api-server", withUser, "--access-token", token_, "application", "launch", "-i", "9300001", "-o",
                   "project-id:4100001", "--nostart", "-l", "Nightly", "--template", "{{.Name}}"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The address is expected in full without the user information, which shows that only that part
  // is taken out and the line is not simply suppressed.
  EXPECT_NE(r.err.find("Launching app on " + url), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pw-SECRET"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("pw-SECRET"), std::string::npos) << r.out;
}

// The launch body is posted as every other body: members in their order,
// "<", ">" and "&" as they are, a line feed at the end, and only once.
TEST_F(LaunchTest, LaunchBodyIsPlainJsonWithALineFeed) {
  Outcome r = Cav({"launch", "application", "-i", "9300001", "-l", "<a&b>", "-s", "x > y", "-o",
                   "project-id:4100001", "--template", "{{.Id}}"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> posts;
  for (const auto& [line, body] : Requests()) {
    if (line == "POST /v2/applications/9300001/launch") posts.push_back(body);
  }
  // Collected by path and counted, because a second post with the same body would otherwise go
  // unnoticed.
  ASSERT_EQ(posts.size(), 1u);
  const std::string& body = posts[0];
  // Only the beginning is fixed, up to the opening of the inputs, as their content is the subject
  // of another test. AutoStart is true because --nostart was not given.
  EXPECT_TRUE(body.starts_with(R"({"Name":"<a&b>","StatusSummary":"x > y","AutoStart":true,"InputParameters":{)"))
      << body;
  EXPECT_TRUE(body.ends_with("}}\n")) << body;
  EXPECT_EQ(body.find("\\u00"), std::string::npos) << body;
}

TEST_F(LaunchTest, BioSampleValuesFindTheirLibraryPrep) {
  Outcome r = Cav({"application", "launch", "-i", "9300001", "-o", "pairs.tumor:6300001,biosamples/6300009/librarypreps/lp-1",
                   "--terse"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto requests = Requests();
  ASSERT_FALSE(requests.empty());
  // The bare id has been replaced by its one library prep, while the value that was already
  // complete passes through unchanged. Their order is kept.
  EXPECT_EQ(json::parse(requests.back().second)["InputParameters"]["pairs.tumor"],
            json::parse(R"(["biosamples/6300001/librarypreps/lp-21", "biosamples/6300009/librarypreps/lp-1"])"));
  int lookups = 0;
  // The comparison counts as 0 or 1, so this adds up the matching requests.
  for (const auto& [line, body] : requests) lookups += line.find("/v2/biosamples/") != std::string::npos;
  EXPECT_EQ(lookups, 2);  // the biosample and its libraries, for the bare id only

  struct Case {
    std::string value, err;
  };
  // The reference must end in exactly one prep: none, several or an unreadable id each stop the
  // launch. The first two kinds of message spell out the form in which the user can name the prep
  // directly.
  const std::vector<Case> cases = {
      {"6300002",
       "found multiple library prep kit IDs associated with this biosample: lp-10, lp-9; choose one to launch with "
       "using the format: 'biosamples/6300002/librarypreps/<libraryPrepId>'"},
      {"6300003",
       "failed discovering libraryprepID for biosample 6300003, launch with "
       "'biosamples/6300003/librarypreps/<libraryPrepId>'"},
      {"6300404", "Failed getting biosample with ID 6300404: "},
      // Libraries without a prep record name no prep: one alone is refused as
      // no library is, and the choice lists only the preps there are.
      {"6300004",
       "failed discovering libraryprepID for biosample 6300004, launch with "
       "'biosamples/6300004/librarypreps/<libraryPrepId>'"},
      {"6300005",
       "found multiple library prep kit IDs associated with this biosample: lp-30; choose one to launch with "
       "using the format: 'biosamples/6300005/librarypreps/<libraryPrepId>'"},
      {"6300006",
       "failed discovering libraryprepID for biosample 6300006, launch with "
       "'biosamples/6300006/librarypreps/<libraryPrepId>'"},
      {"biosamples/x1", "failed parsing supplied option as biosample: 'biosamples/x1'"},
  };
  // Makes a library record with or without a prep. Leaving the member out altogether is the
  // situation under test, as opposed to one with an empty id.
  auto library = [](const std::string& id, bool prep) {
    json lib = {{"Id", id}, {"Name", "Lib " + id}};
    if (prep) lib["LibraryPrep"] = {{"Id", "lp-30"}, {"Name", "Prep lp-30"}};
    return lib;
  };
  auto libraries = [](const std::string& biosample, json records) {
    return json{{"path", "/v2/biosamples/" + biosample + "/libraries"}, {"item", "/v2/libraries/{Id}"},
                {"records", std::move(records)}};
  };
  // Three biosamples, with one library without a prep, two of which one has a prep, and two with
  // none. Each gets a document of its own in the loop below, so that looking up the biosample
  // succeeds and the outcome depends on its libraries.
  json seed = {{"documents", json::object()},
               {"collections", {libraries("6300004", {library("7300041", false)}),
                                libraries("6300005", {library("7300051", false), library("7300052", true)}),
                                libraries("6300006", {library("7300061", false), library("7300062", false)})}}};
  for (const char* id : {"6300004", "6300005", "6300006"}) {
    seed["documents"][std::string("/v2/biosamples/") + id] = {{"Id", id}, {"BioSampleName", std::string("PC-") + id},
                                                                {"Status", "Active"}};
  }
  // Seeded once before the loop. Clearing the request log between the cases leaves this data in
  // place.
  Control("POST", "/_emulator/seed", seed.dump());
  for (const auto& c : cases) {
    ClearRequests();
    Outcome bad = Cav({"application", "launch", "-i", "9300001", "-o", "pairs.tumor:" + c.value});
    EXPECT_EQ(bad.status, 3) << c.value;
    EXPECT_NE(bad.err.find(c.err), std::string::npos) << c.value << "\n" << bad.err;
    for (const auto& line : RequestLines()) {
      EXPECT_EQ(line.find("/launch"), std::string::npos) << line;
      // Goes further than the check for the launch path: a refused value must not lead to a post
      // of any kind.
      EXPECT_EQ(line.rfind("POST ", 0), std::string::npos) << line;
    }
  }
}

TEST_F(LaunchTest, LabelComesFromTheSessionNameInput) {
  // No label is given with -l, so the name is taken from the "app-session-name" input. With -l the
  // two can differ, as in the test above that sends "Nightly" and keeps the form's default in that
  // input.
  Outcome r = Cav({"application", "launch", "-i", "9300001", "-o", "app-session-name:From input", "--terse"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(json::parse(requests.back().second)["Name"], "From input");
  EXPECT_EQ(json::parse(requests.back().second)["AutoStart"], true);
}

TEST_F(LaunchTest, BadOptionsSendNoLaunch) {
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  // An unknown name, too many columns and a stray quote inside a value. Each is found after the
  // form is known but before anything is sent. The first message lists the options that do exist,
  // and only its beginning is compared.
  const std::vector<Case> cases = {
      {{"-o", "colour:red"}, "Unrecognised option colour (known options are: app-session-name, project-id, reference"},
      {{"-o", "matched:1;2;3"}, "control accepts up to 2 columns but your option contains >1 column delimiters (;): 1;2;3"},
      {{"-o", "callers:a\"b,c"}, "failed parsing option: a\"b,c"},
  };
  for (const auto& c : cases) {
    ClearRequests();
    std::vector<std::string> args = {"application", "launch", "-i", "9300001"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 3) << Describe(args);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    for (const auto& line : RequestLines()) EXPECT_EQ(line.find("/launch"), std::string::npos) << line;
  }
}

TEST_F(LaunchTest, AFailedLaunchIsNotSentAgain) {
  // The failure applies to one request. A second attempt would succeed, so a program that tried
  // again would end with status 0 and show two launches.
  Control("POST", "/_emulator/faults",
          R"({"method": "POST", "path": "/v2/applications/9300001/launch", "status": 503, "times": 1})");
  Outcome r = Cav({"application", "launch", "-i", "9300001"});
  EXPECT_EQ(r.status, 3) << r.err;
  int launches = 0;
  for (const auto& line : RequestLines()) launches += line == "POST /v2/applications/9300001/launch";
  // A launch is not repeated after a failure, because the platform may have acted on the first
  // request and a repeat could start the analysis twice.
  EXPECT_EQ(launches, 1);
}

TEST_F(LaunchTest, ErrorReplyInPlaceOfAFormFailsBeforeLaunching) {
  // The body of the failing reply is itself a well-formed JSON object, so broken syntax is not
  // what stops the run here.
  Control("POST", "/_emulator/faults",
          R"({"method": "GET", "path": "/v1pre3/applications/9300001/assets/forms/71/files/form/content",
              "status": 500, "body": "{\"ErrorCode\": \"Internal\"}"})");
  Outcome r = Cav({"application", "launch", "-i", "9300001"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Failed retrieving app input form: "), std::string::npos) << r.err;
  for (const auto& line : RequestLines()) EXPECT_EQ(line.find("/launch"), std::string::npos) << line;
}

// ---- workflows ----

TEST_F(LaunchTest, CreatesAWorkflowFromAnAppSession) {
  // Only the session is named. The application the workflow belongs to has to come from the
  // session, which is why a read precedes the post and why the post goes to application 9300001.
  Outcome r = Cav({"workflow", "create", "-n", "Pellucid nightly", "--appsession-id", "8300001", "-f", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The id is given out by the platform, so the comparison stops at the comma before it.
  EXPECT_NE(r.out.find("Name,Id,VersionNumber\nPellucid nightly,"), std::string::npos) << r.out;
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].first, "GET /v2/appsessions/8300001");
  EXPECT_EQ(requests[1].first, "POST /v2/applications/9300001/workflows");
  // The description was not given and is still sent, as an empty text.
  EXPECT_EQ(requests[1].second, R"({"Name":"Pellucid nightly","ShortDescription":"","AppSessionId":"8300001"})");
}

TEST_F(LaunchTest, DependenciesRoundTripAndGrow) {
  Outcome exported = Cav({"workflow", "dependency", "export", "-i", "9300003", "--no-pretty"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The first entry has an empty list of dependencies and the second has null, and the export
  // keeps that difference.
  EXPECT_EQ(exported.out,
            R"([{"Type":"BioSampleYield","Attributes":{"BioSampleChooserId":"tumor","CanUsePrimaryBioSample":true,)"
            R"("Label":"Tumor","LibraryPrepId":"lp-88","MixLibraryTypesAllowed":false,"RequiredYield":40},)"
            R"("Dependencies":[]},{"Type":"SpecificResource","Attributes":{"ColumnId":"","ResourceChooserId":"panel",)"
            R"("ResourceReference":"v1pre3/files/5512"},"Dependencies":null}])"
            "\n");
  ClearRequests();
  // The exported text goes back in unchanged through standard input, which "-" stands for.
  Outcome imported = Cav({"import", "workflow", "dependency", "-i", "9300003", "-f", "-"}, exported.out);
  ASSERT_EQ(imported.status, 0) << imported.err;
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "PUT /v2/applications/9300003/workflowdependencies");
  // The import adds the version and the outer object and replaces the list as a whole, without
  // reading the old one first. The null that the export showed for the second entry is written as
  // an empty list.
  EXPECT_EQ(requests[0].second,
            R"({"Version":"2","Dependencies":[{"Type":"BioSampleYield","Attributes":{"BioSampleChooserId":"tumor",)"
            R"("CanUsePrimaryBioSample":true,"Label":"Tumor","LibraryPrepId":"lp-88","MixLibraryTypesAllowed":false,)"
            R"("RequiredYield":40},"Dependencies":[]},{"Type":"SpecificResource","Attributes":{"ColumnId":"",)"
            R"("ResourceChooserId":"panel","ResourceReference":"v1pre3/files/5512"},"Dependencies":[]}]})");

  ClearRequests();
  Outcome added = Cav({"workflow", "dependency", "add", "app-completion", "-i", "9300003", "--application-id",
                       "norvane.pellucid.2.4.1", "--qc-pass"});
  ASSERT_EQ(added.status, 0) << added.err;
  requests = Requests();
  // Adding is a read followed by a write of the complete list, so the new body holds the two old
  // entries and the new one at the end.
  ASSERT_EQ(requests.size(), 2u);
  json body = json::parse(requests[1].second);
  ASSERT_EQ(body["Dependencies"].size(), 3u);
  // A parsed object prints its members sorted by name, so this compares the content and not the
  // order sent. Attributes that were not given go out with false or an empty text.
  EXPECT_EQ(body["Dependencies"][2].dump(),
            R"({"Attributes":{"ApplicationId":"norvane.pellucid.2.4.1","CanUsePrimaryResource":false,"ColumnId":"",)"
            R"("FileSelector":"","Label":"","RequireQcPass":true,"ResourceChooserId":""},"Dependencies":[],)"
            R"("Type":"AppCompletion"})");

  ClearRequests();
  Outcome cleared = Cav({"clear", "workflow", "dependency", "-i", "9300003"});
  ASSERT_EQ(cleared.status, 0) << cleared.err;
  requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Clearing is a write of an empty list and needs no read beforehand, hence the single request.
  EXPECT_EQ(requests[0].second, R"({"Version":"2","Dependencies":[]})");
}

TEST_F(LaunchTest, BadDependencyFilesWriteNothing) {
  // The input must be a list of dependency objects. A null or a list in place of an entry, a lone
  // object, a type that is no text and plain non-JSON are each refused under the same heading.
  const std::vector<std::string> files = {
      "[null]",
      "[[{\"Type\": \"X\"}]]",
      "{\"Type\": \"X\"}",
      "[{\"Type\": \"X\", \"Dependencies\": [{\"Type\": \"Y\"}]}]",
      "[{\"Type\": 5}]",
      "not json",
  };
  for (const auto& f : files) {
    ClearRequests();
    Outcome r = Cav({"workflow", "dependency", "import", "-i", "9300003", "-f", "-"}, f);
    EXPECT_EQ(r.status, 3) << f;
    EXPECT_NE(r.err.find("Invalid JSON input data"), std::string::npos) << f << "\n" << r.err;
    // Even a read would be too early: the file is checked before the first request.
    EXPECT_TRUE(Requests().empty()) << f;
  }
}

// Standard input for a dependency file is read up to the end of its first
// JSON value: an endless stream after it does not hold the import.
TEST_F(LaunchTest, AnEndlessStandardInputEndsAfterItsFirstValue) {
  // After the value, "yes" writes lines without end. When cav exits, the pipe closes and "yes" is
  // stopped by it, so the shell line ends as well. If cav read on to the end of its input, the
  // test would hang.
  const std::string script = "( echo '[]'; yes ) | '" + std::string(CAV_BINARY) +
                             "' workflow dependency import -i 9300003 -f -";
  // The helper is given the shell as its program, because the pipeline has to be set up by a
  // shell; cav itself runs inside it with the same home folder.
  Outcome r = cav::testing::WaitCav(cav::testing::StartCav("/bin/sh", home_, {"-c", script}), home_);
  ASSERT_EQ(r.status, 0) << r.err;
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "PUT /v2/applications/9300003/workflowdependencies");
  EXPECT_EQ(requests[0].second, R"({"Version":"2","Dependencies":[]})");
}

// Files read whole are read only when they are regular files of at most
// 64 MiB, and standard input no further than that; nothing is written.
TEST_F(LaunchTest, InputsThatAreNoRegularFileOrTooLargeAreRefused) {
  const fs::path big = home_ / "big.json", fifo = home_ / "pipe.csv";
  { std::ofstream(big, std::ios::binary) << "[]"; }
  // Enlarging the file this way leaves a hole that takes up hardly any disk space. 70 shifted left
  // by 20 is 73400320 bytes, the number in the message; the CSV file below gets 72 MiB, or
  // 75497472 bytes.
  fs::resize_file(big, 70u << 20);
  const fs::path bigCsv = home_ / "big.csv";
  { std::ofstream(bigCsv, std::ios::binary) << "Name,Group,Operator,ThresholdValues\n"; }
  fs::resize_file(bigCsv, 72u << 20);
  // Nobody ever writes to this pipe. Opening it for reading in the ordinary way would block, so
  // its type must be known before the program starts to wait on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The same check serves five commands. The CSV imports put "Cannot open CSV file" in front of
  // its message, and the others pass it on as it is.
  const std::vector<Case> cases = {
      {{"workflow", "dependency", "import", "-i", "9300003", "-f", big.string()},
       "refusing to read " + big.string() + ": it holds 73400320 bytes, more than an input file may (64 MiB)"},
      {{"workflow", "dependency", "import", "-i", "9300003", "-f", fifo.string()},
       "refusing to read " + fifo.string() + ": it is a named pipe, not a regular file"},
      {{"workflow", "threshold", "import", "-i", "9300003", "-f", bigCsv.string()},
       "Cannot open CSV file: refusing to read " + bigCsv.string() +
           ": it holds 75497472 bytes, more than an input file may (64 MiB)"},
      {{"lane", "threshold", "import", "-f", fifo.string()},
       "Cannot open CSV file: refusing to read " + fifo.string() + ": it is a named pipe, not a regular file"},
      {{"manifest", "accession", fifo.string()},
       "refusing to read " + fifo.string() + ": it is a named pipe, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    ClearRequests();
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Reads are allowed, as a command may look something up before it opens its file, but nothing
    // that changes data may be sent.
    for (const auto& line : RequestLines()) EXPECT_EQ(line.rfind("GET", 0), 0u) << line;
  }
  // An endless standard input for a threshold file stops at the limit.
  ClearRequests();
  const std::string script = "yes | '" + std::string(CAV_BINARY) + "' lane threshold import -f -";
  Outcome r = cav::testing::WaitCav(cav::testing::StartCav("/bin/sh", home_, {"-c", script}), home_);
  EXPECT_EQ(r.status, 3);
  // The first line was there at once, yet the message concerns the header row: the input is taken
  // in whole, up to the limit, before a row is parsed.
  EXPECT_NE(r.err.find("Failed to read CSV header row: refusing to read standard input: it holds more than an input "
                       "file may (64 MiB)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(RequestLines().empty());
}

// A null where the platform's list holds a dependency is no dependency:
// every command that reads the list refuses it, and nothing is written back.
TEST_F(LaunchTest, ANullDependencyFromThePlatformIsRefusedAndNothingIsWritten) {
  struct Reply {
    std::string body, where;
  };
  // The position counts from 1 and nested entries follow after a dot, so 1.1 is the first entry
  // inside the first dependency. The null is tried before a good entry, after one and below one.
  const std::vector<Reply> replies = {
      {R"({"Version":"2","Dependencies":[null,{"Type":"T","Attributes":{},"Dependencies":[]}]})", "dependency 1"},
      {R"({"Version":"2","Dependencies":[{"Type":"T","Attributes":{},"Dependencies":[]},null]})", "dependency 2"},
      {R"({"Version":"2","Dependencies":[{"Type":"T","Attributes":{},"Dependencies":[null]}]})", "dependency 1.1"},
  };
  // The three kinds of addition and the export share the reading of the list. An addition that
  // skipped the null would write back a shorter list than it had read.
  const std::vector<std::vector<std::string>> commands = {
      {"workflow", "dependency", "add", "specific-resource", "-i", "9300003", "--chooser-id", "ch",
       "--resource-reference", "x"},
      {"add", "workflow", "dependency", "biosample-yield", "-i", "9300003", "--chooser-id", "ch"},
      {"workflow", "dependency", "add", "app-completion", "-i", "9300003", "--application-id", "a.1"},
      {"workflow", "dependency", "export", "-i", "9300003", "--no-pretty"},
  };
  for (const auto& reply : replies) {
    for (const auto& args : commands) {
      SCOPED_TRACE(Describe(args) + " given " + reply.body);
      // The reply set below has no limit on how often it is given, so the one from the previous
      // round has to be removed. The exact comparison at the end also relies on the reset to empty
      // the request log.
      Control("POST", "/_emulator/reset");
      Control("POST", "/_emulator/faults",
              json({{"method", "GET"}, {"path", "/v2/applications/9300003/workflowdependencies"}, {"status", 200},
                    {"body", reply.body}})
                  .dump());
      Outcome r = Cav(args);
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Failed to get dependencies for workflow \"9300003\": Invalid JSON input data: " +
                           reply.where + " is null"),
                std::string::npos)
          << r.err;
      // The one read is the only traffic; a write would appear as a second line.
      EXPECT_EQ(RequestLines(), std::vector<std::string>{"GET /v2/applications/9300003/workflowdependencies"});
    }
  }
}

// ---- thresholds ----

TEST_F(LaunchTest, ThresholdExportAndImportOfBothFamilies) {
  Outcome w = Cav({"workflow", "threshold", "export", "-i", "9300003", "--crlf"});
  ASSERT_EQ(w.status, 0) << w.err;
  // Each value has a cell of its own, so a row with two values is one cell longer than the header.
  // Very small and very large numbers are written with an exponent: 0.00005 as 5e-05 and a million
  // as 1e+06.
  EXPECT_EQ(w.out,
            "Name,DataSetTypeId,Operator,ThresholdValues\r\n"
            "pellucid.mean_coverage,norvane.pellucid.v2,GreaterThanOrEqual,30.5\r\n"
            "pellucid.dup_rate,norvane.pellucid.v2,LessThan,5e-05,1e+06\r\n");
  Outcome l = Cav({"export", "lane", "threshold"});
  ASSERT_EQ(l.status, 0) << l.err;
  // Without --crlf the lines end in a plain line feed. The second column differs between the
  // families: a data set type for workflows, a group for lanes.
  EXPECT_EQ(l.out, "Name,Group,Operator,ThresholdValues\nyield_gb,novel,GreaterThan,90\nq30,novel,GreaterThanOrEqual,0.8\n");

  ClearRequests();
  // The second row has three values under a header with one value column, which must not be taken
  // for a malformed table.
  auto file = Write("lanes.csv", "Name,Group,Operator,ThresholdValues\nreads,g1,GreaterThan,1.5\nq,g2,Between,0.2,0.4,1e3\n");
  Outcome imported = Cav({"lane", "threshold", "import", "-f", file.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "PUT /v2/laneqcthresholds");
  // The values are sent as JSON numbers, so the text 1e3 arrives as 1000.
  EXPECT_EQ(requests[0].second,
            R"({"QcThresholds":[{"Name":"reads","Group":"g1","Operator":"GreaterThan","ThresholdValues":[1.5]},)"
            R"({"Name":"q","Group":"g2","Operator":"Between","ThresholdValues":[0.2,0.4,1000]}]})");
}

TEST_F(LaunchTest, BadThresholdFilesWriteNothing) {
  struct Case {
    std::string text, err;
  };
  // The header must be present, but its names are not checked: "h" will do. Rows are counted from
  // 1 after the header, while the values within a row are counted from 0, so the empty cell in the
  // second data row is reported as "row 2: operator 0".
  const std::vector<Case> cases = {
      {"", "Failed to read CSV header row"},
      {"Name,Group,Operator,ThresholdValues\n", "No threshold values to update"},
      {"h\nq,g,GreaterThan\n", "row 1: Expected at least 4 columns (got 3)"},
      {"h\nq,g,GreaterThan,1\nr,g,GreaterThan,\n", "row 2: operator 0: \"\" is not a number"},
      {"h\nq,g,GreaterThan,NaN\n", "row 1: operator 0: \"NaN\" is not a number"},
      {"h\nq,g,GreaterThan,1,inf\n", "row 1: operator 1: \"inf\" is not a number"},
      {"h\nq,g,GreaterThan,0x10\n", "row 1: operator 0: \"0x10\" is not a number"},
      {"h\nq,g,GreaterThan,\"1,5\"\n", "row 1: operator 0: \"1,5\" is not a number"},
      {"h\nq,g,Gre\"ater,1\n", "Parse CSV row 1"},
  };
  for (const auto& c : cases) {
    ClearRequests();
    Outcome r = Cav({"import", "lane", "threshold", "-f", "-"}, c.text);
    EXPECT_EQ(r.status, 3) << c.text;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.text << "\n" << r.err;
    // Only writes are ruled out, because the command may read before it refuses.
    for (const auto& line : RequestLines()) EXPECT_EQ(line.rfind("PUT", 0), std::string::npos) << line;
  }
}

TEST_F(LaunchTest, ThresholdEditsAndTheirChecks) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string body;  // the written list, "" when nothing is written
  };
  // An edit or a deletion sends the complete remaining list, not the one change. An edit that
  // names a threshold and changes nothing writes the same list back. Lane thresholds are known by
  // group and name joined with a colon, so with neither given the name in the message is ":".
  const std::vector<Case> cases = {
      {{"workflow", "threshold", "edit", "-i", "9300003", "--operator", "LessThan", "pellucid.dup_rate"}, 3,
       "No Dataset type given", ""},
      {{"workflow", "threshold", "delete", "-i", "9300003", "pellucid.none"}, 3,
       "Threshold with name \"pellucid.none\" not known", ""},
      {{"workflow", "threshold", "delete", "-i", "9300003", "pellucid.dup_rate"}, 0, "",
       R"({"QcThresholds":[{"Name":"pellucid.mean_coverage","DataSetTypeId":"norvane.pellucid.v2","Operator":"GreaterThanOrEqual","ThresholdValues":[30.5]}]})"},
      {{"lane", "threshold", "edit", "--name", "q30", "--qcgroup", "novel"}, 0, "",
       R"({"QcThresholds":[{"Name":"yield_gb","Group":"novel","Operator":"GreaterThan","ThresholdValues":[90]},{"Name":"q30","Group":"novel","Operator":"GreaterThanOrEqual","ThresholdValues":[0.8]}]})"},
      {{"lane", "threshold", "delete"}, 3, "Threshold with name \":\" not known", ""},
      {{"add", "lane", "threshold", "--name", "x"}, 3, "No group selected", ""},
      {{"add", "lane", "threshold", "--name", "x", "--qcgroup", "g", "--operator", "Eq"}, 3,
       "No threshold values given", ""},
      {{"clear", "lane", "threshold"}, 0, "", R"({"QcThresholds":[]})"},
  };
  for (const auto& c : cases) {
    // Several cases delete or clear thresholds for good, so the stored data is put back before
    // each one and the order of the cases does not matter.
    Control("POST", "/_emulator/reset");
    ClearRequests();
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, c.status) << Describe(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << Describe(c.args) << "\n" << r.err;
    std::string written;
    for (const auto& [line, body] : Requests()) {
      // Keeps the last write. The text stays empty if there was none, which is what the refused
      // cases expect.
      if (line.rfind("PUT", 0) == 0) written = body;
    }
    EXPECT_EQ(written, c.body) << Describe(c.args);
  }
}

// Threshold values are plain decimal numbers in both families: the special
// values and hexadecimal forms that a general number reader takes are
// refused before anything is written.
TEST_F(LaunchTest, ThresholdValuesAreDecimalNumbersOnly) {
  const std::vector<std::string> workflow = {"workflow", "threshold", "add", "-i", "9300003", "--operator",
                                             "LessThan", "--dataset-type", "norvane.pellucid.v2", "pellucid.new"};
  const std::vector<std::string> lane = {"lane", "threshold", "add", "--name", "x", "--qcgroup", "g",
                                         "--operator", "GreaterThan"};
  // Both families get the same values, so a difference in how they read numbers would show up
  // here.
  for (const auto* base : {&workflow, &lane}) {
    for (const char* bad : {"NaN", "nan", "Inf", "-Inf", "infinity", "0x10", "0x1p4", "1,5", "1e", "--5"}) {
      ClearRequests();
      std::vector<std::string> args = *base;
      // Name and value are joined by "=" because some values begin with a dash; as separate
      // arguments they could be taken for flags.
      args.push_back("--values=" + std::string(bad));
      Outcome r = Cav(args);
      EXPECT_EQ(r.status, 3) << Describe(args) << "\n" << r.err;
      // The refusal comes from the reading of the flags, before the command itself begins. "1,5"
      // is refused as one bad number and is not split into 1 and 5.
      EXPECT_NE(r.err.find("invalid argument for flag `--values'"), std::string::npos) << Describe(args) << "\n" << r.err;
      for (const auto& [line, body] : Requests()) EXPECT_NE(line.rfind("PUT", 0), 0u) << Describe(args) << body;
    }
    Control("POST", "/_emulator/reset");
    ClearRequests();
    std::vector<std::string> args = *base;
    // A repeated flag adds to the list in the order given. A sign, an exponent and a missing
    // leading digit are all plain decimal: -2e3 becomes -2000 and +.25 becomes 0.25.
    for (const char* good : {"--values=1.5", "--values=-2e3", "--values=+.25", "--values=16"}) args.push_back(good);
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 0) << Describe(args) << "\n" << r.err;
    std::string written;
    for (const auto& [line, body] : Requests()) {
      if (line.rfind("PUT", 0) == 0) written = body;
    }
    EXPECT_NE(written.find("\"ThresholdValues\":[1.5,-2000,0.25,16]"), std::string::npos) << written;
  }
}

// An exporter's own --stderr takes the command's messages: its failure is
// logged there, and the console still shows it once.
TEST_F(LaunchTest, ExportersWriteTheirMessagesToTheirOwnStderr) {
  // Each fails: the named configuration does not exist.
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"-c", "missing", "workflow", "threshold", "export", "-i", "9300003"}},
      {{"-c", "missing", "workflow", "dependency", "export", "-i", "9300003"}},
      {{"-c", "missing", "export", "lane", "threshold"}},
  };
  for (const auto& c : cases) {
    fs::path out = home_ / "export.out", err = home_ / "export.err";
    // The names are the same in each round, so a file left by the previous one would satisfy the
    // check that the log was created.
    fs::remove(out);
    fs::remove(err);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--stdout", out.string(), "--stderr", err.string()});
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 3) << Describe(args);
    ASSERT_TRUE(fs::exists(err)) << Describe(args);
    std::string logged = cav::testing::ReadWholeFile(err);
    // The log carries the level with its colour codes even though it goes to a file, while the
    // report on the console has no level at all. That difference is how the two are told apart
    // below.
    EXPECT_NE(logged.find("\x1b[31mERROR\x1b[0m: "), std::string::npos) << Describe(args) << "\n" << logged;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_FALSE(r.err.empty()) << "the plain report reaches the console";
    // The console text without its final line feed must occur in the log, so both report the same
    // failure.
    EXPECT_NE(logged.find(r.err.substr(0, r.err.size() - 1)), std::string::npos) << logged << "\n" << r.err;
  }
  // With -v the information messages go there as well, and the results to
  // the exporter's --stdout.
  fs::path out = home_ / "ok.out", err = home_ / "ok.err";
  Outcome ok = Cav({"-v", "workflow", "threshold", "export", "-i", "9300003", "--stdout", out.string(), "--stderr",
                    err.string()});
  ASSERT_EQ(ok.status, 0) << ok.err;
  // Once the messages have their own file, a successful run leaves the console's error output
  // empty, even with -v.
  EXPECT_EQ(ok.err, "");
  EXPECT_NE(cav::testing::ReadWholeFile(err).find("Completed in"), std::string::npos);
  EXPECT_TRUE(cav::testing::ReadWholeFile(out).starts_with("Name,DataSetTypeId,Operator,ThresholdValues\n"));
}

TEST_F(LaunchTest, LaneGetFiltersByNameAndGroup) {
  // Both filters must match. The group alone would also let "yield_gb" through.
  Outcome r = Cav({"get", "lane", "threshold", "--qcgroup", "novel", "--name", "q30", "-f", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Name,Group,Operator,ThresholdValues\nq30,novel,GreaterThanOrEqual,0.8\n");
  Outcome none = Cav({"lane", "threshold", "get", "--qcgroup", "other"});
  // A filter that matches nothing is an error with a message, not an empty table with status 0.
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find("No matching QC thresholds set"), std::string::npos) << none.err;
}

}  // namespace

namespace {

// ---- manifests ----

constexpr const char* kManifest =
    "[Header]\n"
    "Investigator Name,Dana Whitfield\n"
    "[Data]\n"
    "BioSample Name,DEFAULT PROJECT,Required Yield Gbp,Sample Label,Tissue\n"
    "PC-101,Pellucid Cohort,1.1,Tumor,liver\n"
    "PC-102,Pellucid Cohort,40,,\"skin, left\"\n"
    "\n"
    "[Notes]\n"
    "reviewed = yes\n";

TEST_F(LaunchTest, ManifestBecomesOneBulkImport) {
  auto file = Write("manifest.csv", kManifest);
  // A preview is a post as well, with a flag in its body that asks the platform to check and not
  // to store.
  Outcome r = Cav({"manifest", "accession", file.string(), "--preview"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Manifest validated! Run without --preview to post\n");
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "POST /v2/biosamples/bulkimport");
  // The sections other than [Data] leave no trace in the request. Column names match in any case,
  // as "DEFAULT PROJECT" shows, and the unknown column "Tissue" becomes a property. The empty
  // label of the second row is left out rather than sent as an empty text, and the quoted comma
  // stays inside its value.
  EXPECT_EQ(requests[0].second,
            R"({"Preview":true,"ValidationFlags":["ExistingBioSamplesAsError"],"BioSamples":[)"
            R"({"BioSampleName":"PC-101","DefaultProjectName":"Pellucid Cohort","SampleLabel":"Tumor",)"
            R"("RequiredYieldGb":1.1,"Properties":{"Tissue":"liver"}},)"
            R"({"BioSampleName":"PC-102","DefaultProjectName":"Pellucid Cohort","RequiredYieldGb":40,)"
            R"("Properties":{"Tissue":"skin, left"}}]})");

  ClearRequests();
  Outcome posted = Cav({"accession", "manifest", file.string(), "--allow-existing"});
  ASSERT_EQ(posted.status, 0) << posted.err;
  EXPECT_EQ(posted.out, "Succesfully posted manifest!\n");
  requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The flag that turns existing biosamples into errors is present by default, and
  // --allow-existing takes it out, leaving an empty list.
  EXPECT_NE(requests[0].second.find(R"("ValidationFlags":[])"), std::string::npos) << requests[0].second;
}

TEST_F(LaunchTest, AnUncommittedManifestReplyFailsTheRun) {
  auto file = Write("manifest.csv", kManifest);
  // The reply has status 200 and counts no errors, so the only sign of failure is that it was not
  // committed. Judging by status or by the error count would report success.
  Control("POST", "/_emulator/faults",
          R"({"method": "POST", "path": "/v2/biosamples/bulkimport", "status": 200, "times": 1,
              "body": "{\"Committed\": false, \"TotalErrors\": 0, \"TotalWarnings\": 0, \"BioSamples\": []}"})");
  Outcome r = Cav({"accession", "manifest", file.string(), "--allow-existing"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out.find("Succesfully posted manifest!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("failed posting manifest, run with --preview for more information: "
                       "the biosample import was not committed"),
            std::string::npos)
      << r.err;
}

TEST_F(LaunchTest, ManifestFindingsAreLoggedAndFailTheRun) {
  // One row names a biosample that already exists and the other a project that does not, so the
  // reply holds findings from two rows and about two columns.
  auto file = Write("manifest.csv",
                    "[Data]\nBioSample Name,Default Project\nPC-001,Pellucid Cohort\nPC-103,Nowhere\n");
  Outcome r = Cav({"manifest", "accession", file.string()});
  EXPECT_EQ(r.status, 3);
  const auto exists = r.err.find("Error in BioSampleName: BioSample PC-001 already exists");
  const auto missing = r.err.find("Error in DefaultProjectName: Project Nowhere does not exist");
  EXPECT_NE(exists, std::string::npos) << r.err;
  EXPECT_LT(exists, missing) << r.err;
  // The closing message repeats the first error, while the log above it holds both findings.
  EXPECT_NE(r.err.find("failed posting manifest, run with --preview for more information: Error in BioSampleName"),
            std::string::npos)
      << r.err;
  // With --allow-existing the first finding drops to a warning, but the unknown project is still
  // an error and fails the run. In a preview the closing message leaves out the advice to run with
  // --preview.
  Outcome warned = Cav({"manifest", "accession", file.string(), "--allow-existing", "--preview"});
  EXPECT_EQ(warned.status, 3);
  EXPECT_NE(warned.err.find("Warning in BioSampleName: BioSample PC-001 already exists"), std::string::npos)
      << warned.err;
  EXPECT_NE(warned.err.find("failed posting manifest: Error in DefaultProjectName"), std::string::npos) << warned.err;
}

TEST_F(LaunchTest, BadManifestsSendNothing) {
  struct Case {
    std::string text;
    int status;
    std::string err;
  };
  // Section names are compared exactly, and a column name with a space in front is not recognised.
  // The yield must be a finite number, so an empty cell, "nan" and 1e999, which is beyond the
  // range of a double, are refused. Line numbers count from the top of the file, not from the
  // section.
  const std::vector<Case> cases = {
      {"[Header]\na,b\n", 3, "manifest CSV must contain [Data] section"},
      // A lower-case section name is an ordinary section, whose table rows are no key and value lines.
      {"[data]\nBioSample Name,Default Project\nx,y\n", 3, "line 2: expected a key and a value in section data"},
      {"[Data]\nName,Default Project\nx,y\n", 3, "required 'BioSample Name' column missing from manifest"},
      {"[Data]\nBioSample Name, Default Project\nx,y\n", 3, "required 'Default Project' column missing from manifest"},
      {"[Data]\nBioSample Name,Default Project,Required Yield Gbp\nx,y,\n", 3,
       "required yield () could not be parsed as a numerical value"},
      {"[Data]\nBioSample Name,Default Project,Required Yield Gbp\nx,y,1e999\n", 3,
       "required yield (1e999) could not be parsed as a numerical value"},
      {"[Data]\nBioSample Name,Default Project,Required Yield Gbp\nx,y,nan\n", 3,
       "required yield (nan) could not be parsed as a numerical value"},
      {"[Data]\nBioSample Name,Default Project\n[x,y\n", 3, "line 3: a line that begins with \"[\""},
      {"[Other]\nthis line has no value\n[Data]\nBioSample Name,Default Project\n", 3,
       "line 2: expected a key and a value in section Other"},
      {"[Data]\nBioSample Name,Default Project\nx\n", 1, "wrong number of fields"},
  };
  for (const auto& c : cases) {
    ClearRequests();
    auto file = Write("bad.csv", c.text);
    Outcome r = Cav({"manifest", "accession", file.string()});
    EXPECT_EQ(r.status, c.status) << c.text << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.text << "\n" << r.err;
    // The manifest is checked as a whole before the request is built, so a bad row cannot leave
    // the rows before it posted.
    EXPECT_TRUE(Requests().empty()) << c.text;
  }
  // A table that cannot be read ends with status 1 after one message that
  // begins with the local date and time and names the file.
  auto file = Write("ragged.csv", "[Data]\nBioSample Name,Default Project\nx\n");
  Outcome r = Cav({"manifest", "accession", file.string()});
  EXPECT_EQ(r.status, 1);
  // The caret ties the date to the very start of the output. The dot does not match a line feed,
  // so the file name has to stand on that same first line.
  EXPECT_TRUE(RE2::PartialMatch(r.err, R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .*ragged\.csv)")) << r.err;
}

// A manifest saved with a byte-order mark is read as the same file without
// it; a first section that is not the table shows that the mark does not
// stick to the first line.
TEST_F(LaunchTest, AManifestThatStartsWithAByteOrderMarkIsReadWithoutIt) {
  // The mark is put before three different beginnings: a section that is passed over, a section of
  // keys and values, and the table itself.
  for (const std::string& text : {std::string(kManifest),
                                  "[Settings]\nSource = sheet\n" + std::string(kManifest),
                                  std::string("[Data]\nBioSample Name,Default Project\nPC-101,Pellucid Cohort\n")}) {
    SCOPED_TRACE(text);
    ClearRequests();
    ASSERT_EQ(Cav({"manifest", "accession", Write("plain.csv", text).string(), "--preview"}).status, 0);
    // The request made from the unmarked file serves as the expected value, so the comparison
    // below covers the body down to the last byte.
    auto plain = Requests();
    ClearRequests();
    Outcome r = Cav({"manifest", "accession", Write("bom.csv", "\xEF\xBB\xBF" + text).string(), "--preview"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Manifest validated! Run without --preview to post\n");
    EXPECT_EQ(Requests(), plain);
  }
  // Only a leading mark is taken out: one inside a header cell stays in it.
  ClearRequests();
  // The literal is split after the mark because a hexadecimal escape takes in as many hex digits
  // as follow, and the "B" of "BioSample" is one.
  Outcome r = Cav({"manifest", "accession",
                   Write("inner.csv", "[Data]\n\xEF\xBB\xBF" "BioSample Name,Default Project\nx,y\n").string()});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("required 'BioSample Name' column missing from manifest"), std::string::npos) << r.err;
  EXPECT_TRUE(Requests().empty());
}

TEST_F(LaunchTest, AManifestPathThatIsAFolderIsRefusedAsAFolder) {
  fs::create_directories(home_ / "adir");
  // The path is tried with and without a slash at the end, and the message repeats it as it was
  // typed.
  for (const std::string& path : {(home_ / "adir").string(), (home_ / "adir").string() + "/"}) {
    Outcome r = Cav({"manifest", "accession", path});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("open " + path + ": the path is a folder, not a file"), std::string::npos) << r.err;
    // A folder read as if it were an empty file would lead to the complaint about the absent table
    // section, which would point the user to the wrong cause.
    EXPECT_EQ(r.err.find("[Data]"), std::string::npos) << r.err;
  }
  Outcome missing = Cav({"manifest", "accession", (home_ / "nosuch.csv").string()});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("open " + (home_ / "nosuch.csv").string() + ": No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_TRUE(Requests().empty());
}

TEST_F(LaunchTest, BioSampleYieldDependencySendsTheYieldOnlyWhenGiven) {
  // An explicit 0 is a value of its own. The two runs differ only in the flag, so a program that
  // treated 0 as "not given" would fail the second.
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--required-yield", "0"}}) {
    Control("POST", "/_emulator/reset");
    ClearRequests();
    std::vector<std::string> args = {"add", "workflow", "dependency", "biosample-yield", "-i", "9300003",
                                     "--chooser-id", "normal"};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome r = Cav(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The stored list already has two entries, so the added one is at index 2.
    json added = json::parse(requests[1].second)["Dependencies"][2];
    EXPECT_EQ(added["Type"], "BioSampleYield");
    // Without the flag the member is absent altogether, not null and not 0.
    EXPECT_EQ(added["Attributes"].contains("RequiredYield"), !extra.empty()) << added.dump();
    if (!extra.empty()) {
      EXPECT_EQ(added["Attributes"]["RequiredYield"], 0);
    }
  }
}

}  // namespace
