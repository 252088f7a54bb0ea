// Runs the real cav binary against the platform emulator (as a child process,
// seeded with fixtures/kinds.json) for the kinds' own commands: translating
// ids between the API generations, copying datasets, file links, project
// creation, sequencing statistics, the trash, and creating and unlocking
// biosamples. Each case checks the output and the requests that reached the
// platform.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// The emulator is started with this token, and later cases search logs and command output for it.
// It has to be distinctive text, so that a hit can only mean that the token itself was printed.
constexpr const char* kToken = "kinds-token-0c4d81e2f7a95b36";
// Has to match the signature in the address that fl.31 yields. The file link case looks for it to
// prove that the address reaches standard output but neither the log nor standard error.
constexpr const char* kSignature = "9f3be1c07ad24e58";

using Outcome = cav::testing::CavOutcome;

// One request as the emulator recorded it, cut down to the four texts the cases compare. A part
// the record lacks is an empty string.
struct Seen {
  std::string method, path, query, body;
};

using cav::testing::ReadWholeFile;

// Whether a vertical table holds the row "| key | value |" (cells padded).
bool HasRow(const std::string& table, const std::string& key, const std::string& value) {
  // Takes the table apart line by line. For the row "| Name | K-07 calls   |" and the key "Name",
  // the prefix matches, the text after the second bar is " K-07 calls   |", and trimming leaves
  // "K-07 calls" for an exact comparison.
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    // The blank after the key makes the whole cell count: "Id" does not match a row whose key
    // merely begins with "Id". The match is anchored at the start of the line, so "Name" does not
    // match "Project.Name" either.
    if (line.rfind("| " + key + " ", 0) != 0) continue;
    // The search starts at 1 to skip the bar that opens the row, so it finds the one that ends the
    // key cell. A key must therefore hold no bar of its own.
    std::size_t bar = line.find('|', 1);
    std::string rest = line.substr(bar + 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '|')) rest.pop_back();
    // For an empty cell nothing is left here, find_first_not_of returns npos and the erase clears
    // an empty string, so an empty expected value matches.
    rest.erase(0, rest.find_first_not_of(' '));
    // A row with the right key but another value does not end the search; a later row with the
    // same key may still match.
    if (rest == value) return true;
  }
  return false;
}

// Counts without overlap, since each search resumes behind the previous hit: "aa" occurs once in
// "aaa". The part must not be empty, because the position would then never advance and the loop
// would not end.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class KindsTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    // Runs once, before the first case, so the cases talk to one emulator and its request log. A
    // case that compares the log as a whole has to clear it or reset the emulator first.
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/kinds.json", kToken, "cav_kinds_it_");
  }

  // Registers a canned reply with the emulator. The JSON names the method and path to match and
  // the status and body to answer with; cases here also give a content type, a number of times, or
  // a path ending in "*".
  static void Fault(const json& fault) { Control("POST", "/_emulator/faults", fault.dump()); }

  static std::vector<Seen> Requests() {
    std::vector<Seen> out;
    for (const auto& r : SeenRequests()) {
      // Reading with a default keeps a record without, say, a query from throwing; the field
      // simply becomes empty.
      out.push_back({r.value("method", ""), r.value("path", ""), r.value("query", ""), r.value("body", "")});
    }
    return out;
  }
  // The requests as "METHOD path".
  static std::vector<std::string> Lines() {
    // Keeps the order and repeats but drops query and body. Comparing the whole list therefore
    // proves which requests were sent, in what order, and that there were no others.
    std::vector<std::string> out;
    for (const auto& r : Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Method and path must match exactly, and the query is not looked at. An empty result is how
  // cases prove that a request was never sent.
  static std::vector<Seen> RequestsTo(const std::string& method, const std::string& path) {
    std::vector<Seen> out;
    for (const auto& r : Requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

};

// Quotes each word so that blanks inside an argument stay visible in a failure message: {"trash",
// "empty"} becomes cav 'trash' 'empty'.
std::string Describe(const std::vector<std::string>& args) {
  std::string s = "cav";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

// One row of a table-driven case. The status decides how the text is used: with 0 it must equal
// standard output, otherwise it only has to occur in standard error.
struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // exact output on success; a part of standard error on failure
};

// Judges a command that has already run. A failing command must also leave standard output empty,
// so that a script reading it never takes half a result for a whole one.
void Expect(const Case& c, const Outcome& r) {
  EXPECT_EQ(r.status, c.status) << Describe(c.args) << "\n" << r.err;
  if (c.status == 0) {
    EXPECT_EQ(r.out, c.out) << Describe(c.args) << "\n" << r.err;
  } else {
    EXPECT_NE(r.err.find(c.out), std::string::npos) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << Describe(c.args);
  }
}

// ---- translate ----

TEST_F(KindsTest, TranslatesAnAppResultToTheOneDatasetThatNamesIt) {
  // The exact CSV for a match: a header line and a single row. Both word orders of the command,
  // and both -i and --id, have to print the same text.
  const std::string found = "Name,Id,Project.Name,DataSetType.Id\nK-01 calls,ds.k11,Kestrel Panel,common.fastq\n";
  const std::vector<Case> cases = {
      {{"appresult", "translate", "-i", "520001", "-f", "csv"}, 0, found},
      {{"translate", "appresult", "--id", "520001", "-f", "csv"}, 0, found},
      // The second piece of "ar.520002.1" names the same app result.
      {{"appresult", "translate", "-i", "520002"}, 3, "Found more than one dataset with matching name (K-02 calls)"},
      {{"appresult", "translate", "-i", "520003"}, 3, "V1Pre3ID not in proper format (900820)"},
      {{"appresult", "translate", "-i", "520004"}, 3, "Found no datasets with matching name (K-04 calls)"},
  };
  for (const auto& c : cases) Expect(c, Cav(c.args));
  // The commands in the table above also left requests in the log. Clearing it lets the list below
  // describe a single translation: the app result is read first, then the output datasets of its
  // app session.
  ClearRequests();
  ASSERT_EQ(Cav({"appresult", "translate", "-i", "520001"}).status, 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v1pre3/appresults/520001",
                                               "GET /v2/appsessions/830001/properties/Output.Datasets"}));
}

TEST_F(KindsTest, TranslatesADatasetToItsOlderGenerationEntity) {
  // The first two rows succeed through different kinds of older entity, and each has its own
  // columns. The other three fail on the dataset's older id: an unknown type, a malformed id, and
  // none at all.
  const std::vector<Case> cases = {
      {{"dataset", "translate", "-i", "ds.t1", "-f", "csv"}, 0, "Id,Name,AppSession.Name\n123,K-07 calls,Kestrel Caller 12/01/2026\n"},
      {{"translate", "dataset", "-i", "ds.t2", "-f", "csv"},
       0,
       // The sample's own name takes the record's "Name"; the metadata's stays empty.
       "Id,Name,SampleMetadata.Name,SampleMetadata.SampleId,TotalSize\n9,K-09,,K-09-S,7340032\n"},
      {{"dataset", "translate", "-i", "ds.t3"}, 3, "Unknown V1 type: ds"},
      {{"dataset", "translate", "-i", "ds.t4"}, 3, "V1Pre3ID not in proper format (a.b.c)"},
      {{"dataset", "translate", "-i", "ds.t5"}, 3, "Could not find V1Pre3ID in dataset"},
  };
  for (const auto& c : cases) Expect(c, Cav(c.args));
  ClearRequests();
  ASSERT_EQ(Cav({"dataset", "translate", "-i", "ds.t2"}).status, 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v2/datasets/ds.t2", "GET /v1pre3/samples/9"}));
  ClearRequests();
  ASSERT_EQ(Cav({"dataset", "translate", "-i", "ds.t3"}).status, 3);
  // The type is judged from the dataset's own record, so an unknown one ends the command after the
  // first request and no older-generation address is ever asked for.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v2/datasets/ds.t3"}));
}

// ---- dataset copy ----

TEST_F(KindsTest, CopiesADatasetWithoutItsParentAppSessionAndPrintsItVertically) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"dataset", "copy"},
                                                std::vector<std::string>{"dataset", "duplicate"},
                                                std::vector<std::string>{"copy", "dataset"}}) {
    // Each spelling of the command copies again. Without clearing, the second round would find two
    // POST requests and the count of one below would fail.
    ClearRequests();
    std::vector<std::string> args = words;
    for (const char* a : {"-i", "ds.t1", "-p", "6100002"}) args.push_back(a);
    Outcome r = Cav(args);
    ASSERT_EQ(r.status, 0) << Describe(args) << r.err;
    auto posts = RequestsTo("POST", "/v2/datasets/ds.t1/copy");
    ASSERT_EQ(posts.size(), 1u) << Describe(args);
    // The body is compared as a whole, so any further field, such as a parent app session, would
    // fail the case. The project id travels as a string, not as a number.
    EXPECT_EQ(json::parse(posts[0].body), json({{"ProjectId", "6100002"}}));
    // One row per field path of the copy: its path, then its value.
    EXPECT_TRUE(HasRow(r.out, "Project.Name", "Shared Atlas")) << r.out;
    EXPECT_TRUE(HasRow(r.out, "Name", "K-07 calls")) << r.out;
    EXPECT_TRUE(HasRow(r.out, "V1pre3Id", "ar.123")) << r.out;
    EXPECT_FALSE(HasRow(r.out, "Id", "ds.t1")) << "the copy has an id of its own\n" << r.out;
  }
  Expect({{"dataset", "copy", "-i", "ds.t1", "-p", "6199999"}, 3, "Project 6199999 was not found"},
         Cav({"dataset", "copy", "-i", "ds.t1", "-p", "6199999"}));
}

// ---- file link ----

TEST_F(KindsTest, FileLinkWritesTheSignedAddressOnlyToStandardOutput) {
  const std::string logFile = (home_ / "cav.log").string();
  // Runs at the highest verbosity with a log file, where a leak would be most likely to show. The
  // checks below first make sure the request was traced at all; otherwise a missing signature
  // would prove nothing.
  Outcome r = Cav({"file", "link", "-i", "fl.31", "-vvvvvvv", "--log", logFile});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared exactly, including the single line break at the end, so that the address can be
  // handed to another program as it is.
  EXPECT_EQ(r.out,
            "https://objects.kestrel.example/store/K-01_R1.fastq.gz?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
            "KSTRLKEY%2F20261215&X-Amz-Signature=9f3be1c07ad24e58\n");
  const std::string log = ReadWholeFile(logFile);
  EXPECT_NE(log.find("/v1pre3/files/fl.31"), std::string::npos) << "the request is traced\n" << log;
  EXPECT_EQ(log.find(kSignature), std::string::npos) << log;
  EXPECT_EQ(log.find("objects.kestrel.example"), std::string::npos) << log;
  EXPECT_EQ(r.err.find(kSignature), std::string::npos) << r.err;
  EXPECT_EQ(log.find(kToken), std::string::npos);
  EXPECT_EQ(r.err.find(kToken), std::string::npos);

  // --stdout names where results go; the link is no result to copy anywhere.
  const std::string results = (home_ / "results.txt").string();
  r = Cav({"link", "file", "-i", "fl.31", "--stdout", results});
  ASSERT_EQ(r.status, 0) << r.err;
  // Even with --stdout naming a file, the address still goes to the process's real standard
  // output, and the file must not receive it.
  EXPECT_NE(r.out.find(kSignature), std::string::npos);
  EXPECT_EQ(ReadWholeFile(results).find(kSignature), std::string::npos);

  // A relative content address is completed with the connection's host.
  r = Cav({"file", "link", "-i", "fl.32"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected text is built from the emulator's own address, because that is the host this cav
  // is connected to.
  EXPECT_EQ(r.out, emulator_->url() + "/v1pre3/files/fl.32/content\n");

  ClearRequests();
  ASSERT_EQ(Cav({"file", "link", "-i", "fl.31"}).status, 0);
  auto reads = RequestsTo("GET", "/v1pre3/files/fl.31");
  ASSERT_EQ(reads.size(), 1u);
  // This query parameter has to be part of the read, and the read has to be the command's sole
  // request.
  EXPECT_NE(reads[0].query.find("FileHrefContentResolution=true"), std::string::npos) << reads[0].query;
  EXPECT_EQ(Requests().size(), 1u) << "the address is handed out, not fetched";
}

// ---- project create ----

TEST_F(KindsTest, ProjectCreateRefusesOnlyANameTheUserAlreadyOwns) {
  const std::vector<Case> cases = {
      {{"project", "create", "-n", "Kestrel Panel"}, 3, "project with name 'Kestrel Panel' already exists!"},
      {{"project", "create", "-n", "Twin Study"}, 3, "project with name 'Twin Study' already exists!"},
  };
  for (const auto& c : cases) {
    ClearRequests();
    Expect(c, Cav(c.args));
    // The refusal has to come before the creation. Checking the message alone would not notice a
    // project that was created first and complained about afterwards.
    EXPECT_TRUE(RequestsTo("POST", "/v1pre3/projects").empty()) << Describe(c.args);
  }
  // A collaborator's shared project of that name, and a name the service's
  // filter matches only loosely, do not stop the creation.
  for (const std::string name : {"Shared Atlas", "kestrel panel"}) {
    ClearRequests();
    Outcome r = Cav({"create", "project", "-n", name, "-d", "batch 4", "-f", "csv"});
    ASSERT_EQ(r.status, 0) << name << r.err;
    // A search for the last hit at position 0 is a "starts with" test. Only the header and the
    // name are fixed here; the rest of the row is left unchecked.
    EXPECT_EQ(r.out.rfind("Name,Id,TotalSize,DateCreated\n" + name + ",", 0), 0u) << r.out;
    auto posts = RequestsTo("POST", "/v1pre3/projects");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(json::parse(posts[0].body), json({{"Name", name}, {"Description", "batch 4"}}));
  }
  // The loop above made the user a "Shared Atlas" of their own.
  Expect({{"project", "create", "-n", "Shared Atlas"}, 3, "project with name 'Shared Atlas' already exists!"},
         Cav({"project", "create", "-n", "Shared Atlas"}));
  // The reset takes back the project the loop created, so the same name can be created again. It
  // also empties the request log, which is why the list below holds only this one command.
  Control("POST", "/_emulator/reset");
  ASSERT_EQ(Cav({"project", "create", "-n", "Shared Atlas"}).status, 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v1pre3/users/current/projects", "GET /v1pre3/users/current",
                                               "POST /v1pre3/projects"}));
}

TEST_F(KindsTest, ProjectCreateWithExistOkLooksNothingUp) {
  // In this command -p is the short form of --exist-ok and takes no value, unlike in dataset copy
  // and biosample create, where it names a project. The name used is one the user already owns, so
  // a lookup would have refused it.
  for (const char* flag : {"--exist-ok", "-p"}) {
    ClearRequests();
    Outcome r = Cav({"project", "create", "-n", "Kestrel Panel", flag});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(), std::vector<std::string>{"POST /v1pre3/projects"});
  }
}

// Text that is not UTF-8 cannot go into a request body: cav says so in its
// own words, naming the field, and sends no creation.
TEST_F(KindsTest, ProjectCreateRefusesTextThatIsNotUTF8NamingTheField) {
  // Three ways to break UTF-8: a byte that never occurs in it, a two-byte lead followed by a plain
  // letter, and a three-byte character cut after two. A hex escape in C++ swallows every hex digit
  // that follows, so the next character must not be 0-9 or a-f.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"project", "create", "--name", "bad\xffname"}, "Name"},
      {{"project", "create", "--name", "bad\xc3name", "--exist-ok"}, "Name"},
      {{"create", "project", "-n", "Fine Name", "-d", "cut \xe2\x82 short"}, "Description"},
  };
  for (const auto& [args, field] : cases) {
    SCOPED_TRACE(Describe(args));
    ClearRequests();
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("*** cannot encode request body: the text of " + field + " is not valid UTF-8 ***"),
              std::string::npos)
        << r.err;
    // The JSON library's own exception text carries this marker. It must not reach the user in
    // place of the message checked above.
    EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Only the creation is ruled out. Without --exist-ok the command may still look up existing
    // projects before it builds the body.
    EXPECT_TRUE(RequestsTo("POST", "/v1pre3/projects").empty());
  }
}

TEST_F(KindsTest, ProjectCreateReportsAFailedLookupAsSuch) {
  Fault({{"method", "GET"}, {"path", "/v1pre3/users/current/projects"}, {"status", 403},
         {"body", R"({"ResponseStatus":{"ErrorCode":"Forbidden","Message":"catalogue closed"}})"}});
  // Clearing the log leaves the fault in force, so the lookup below still meets the 403.
  ClearRequests();
  Outcome r = Cav({"project", "create", "-n", "Heron"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("failed checking for existing projects: "), std::string::npos) << r.err;
  // When the lookup fails, nobody knows whether the name is taken, so the command must not go on
  // and create the project.
  EXPECT_TRUE(RequestsTo("POST", "/v1pre3/projects").empty());
}

// ---- run seqstats ----

TEST_F(KindsTest, SeqStatsPrintsTheStatisticsVertically) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"run", "seqstats"}, std::vector<std::string>{"seqstats", "run"}}) {
    std::vector<std::string> args = words;
    for (const char* a : {"-i", "r.7101"}) args.push_back(a);
    Outcome r = Cav(args);
    ASSERT_EQ(r.status, 0) << Describe(args) << r.err;
    EXPECT_TRUE(HasRow(r.out, "Run.Name", "261201_KS01_0042")) << r.out;
    EXPECT_TRUE(HasRow(r.out, "SequencingStatsCompact.Chemistry", "Amber v2")) << r.out;
    // The table holds text, so the number and the truth value are compared as they are printed.
    EXPECT_TRUE(HasRow(r.out, "SequencingStatsCompact.NumLanes", "2")) << r.out;
    EXPECT_TRUE(HasRow(r.out, "SequencingStatsCompact.IsIndexed", "true")) << r.out;
  }
}

// ---- trash ----

TEST_F(KindsTest, TrashRestoreAndEmptyPrintNothing) {
  ClearRequests();
  Outcome r = Cav({"trash", "restore", "tr.1", "tr.2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Each item is read and then restored before the next one is touched. The stop at the first
  // failure, tested below, depends on this interleaving.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v1pre3/trash/tr.1", "POST /v1pre3/trash/tr.1/restorefromtrash",
                                               "GET /v1pre3/trash/tr.2", "POST /v1pre3/trash/tr.2/restorefromtrash"}));
  // The loop checks nothing if the list is empty, but the comparison above has already shown that
  // this request was sent once.
  for (const auto& post : RequestsTo("POST", "/v1pre3/trash/tr.1/restorefromtrash")) EXPECT_EQ(post.body, "");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"trash", "empty"}, std::vector<std::string>{"empty", "trash"}}) {
    ClearRequests();
    r = Cav(args);
    EXPECT_EQ(r.status, 0) << Describe(args) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(), std::vector<std::string>{"DELETE /v2/trash"});
  }
}

TEST_F(KindsTest, TrashRestoreStopsAtTheFirstFailureAndKeepsWhatWasRestored) {
  ClearRequests();
  Outcome r = Cav({"restore", "trash", "tr.1", "tr.missing", "tr.2"});
  EXPECT_EQ(r.status, 3);
  // The lookup of tr.missing fails, so no restore is sent for it and tr.2 is never asked for.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v1pre3/trash/tr.1", "POST /v1pre3/trash/tr.1/restorefromtrash",
                                               "GET /v1pre3/trash/tr.missing"}));
  // The first item is out of the trash for good.
  r = Cav({"trash", "get", "-i", "tr.1"});
  // The failed get shows that the restore of tr.1 was not rolled back when the command failed
  // later.
  EXPECT_EQ(r.status, 3);
}

// The restore's reply is not read: every success status restores, whatever
// its body (none, null, not JSON), and every id is restored in turn.
TEST_F(KindsTest, TrashRestoreTakesAnySuccessWhateverItsReply) {
  // A canned answer to a restore request: status, body and declared content type vary
  // independently, so that a body can contradict its type.
  struct Reply {
    int status;
    std::string body, contentType;
  };
  // Covers bodies that would break a JSON reader, such as cut-off or plain text declared as JSON,
  // as well as empty ones and success statuses other than 200. A command that parsed the reply
  // would fail on some of them.
  const std::vector<Reply> replies = {
      {200, "not json", "application/json"}, {200, "", "application/json"},     {200, "restored", "text/plain"},
      {200, "{\"Items\": [", "application/json"}, {201, "", "application/json"}, {201, "null", "application/json"},
      {202, "", "text/html"},                {202, "accepted", "text/plain"},  {200, "<html>ok</html>", "text/html"},
      {200, "{}", "application/json"},       {204, "", "application/json"},
  };
  const std::vector<std::string> both = {"GET /v1pre3/trash/tr.1", "POST /v1pre3/trash/tr.1/restorefromtrash",
                                         "GET /v1pre3/trash/tr.2", "POST /v1pre3/trash/tr.2/restorefromtrash"};
  for (const auto& reply : replies) {
    SCOPED_TRACE(std::to_string(reply.status) + " '" + reply.body + "'");
    // Starts each round with an empty request log, so that the comparison with the full list sees
    // this round's requests alone.
    Control("POST", "/_emulator/reset");
    // The trailing "*" covers the restore paths of both ids, and the method limits the fault to
    // POST, so the reads before each restore are answered as usual.
    Fault({{"method", "POST"},
           {"path", "/v1pre3/trash/*"},
           {"status", reply.status},
           {"body", reply.body},
           {"contentType", reply.contentType}});
    Outcome r = Cav({"trash", "restore", "tr.1", "tr.2"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Lines(), both);
  }
  // A refusal is still a failure, and the later ids are left alone.
  Control("POST", "/_emulator/reset");
  Fault({{"method", "POST"}, {"path", "/v1pre3/trash/*"}, {"status", 409},
         {"body", R"({"ResponseStatus":{"ErrorCode":"Conflict","Message":"not restorable"}})"}});
  Outcome r = Cav({"trash", "restore", "tr.1", "tr.2"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Conflict: not restorable"), std::string::npos) << r.err;
  // The refusal comes at the first restore, so the list ends there and tr.2 is not even read.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v1pre3/trash/tr.1", "POST /v1pre3/trash/tr.1/restorefromtrash"}));
}

TEST_F(KindsTest, TrashEmptyFailureIsWrapped) {
  Fault({{"method", "DELETE"}, {"path", "/v2/trash"}, {"status", 403},
         {"body", R"({"ResponseStatus":{"ErrorCode":"Forbidden","Message":"not allowed"}})"}});
  Outcome r = Cav({"trash", "empty"});
  EXPECT_EQ(r.status, 3);
  // The prefix tells the user which step failed; the service's refusal alone would not say so.
  EXPECT_NE(r.err.find("Failed to empty trash: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// ---- biosample unlock ----

TEST_F(KindsTest, UnlockUnlocksEachBioSampleInTurn) {
  ClearRequests();
  // The summary line is looked for on standard error with -v given. Standard output stays empty,
  // as unlocking has no result to print.
  Outcome r = Cav({"biosample", "unlock", "bs.1", "bs.3", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Unlocked 2 biosample(s)"), std::string::npos) << r.err;
  auto posts = RequestsTo("POST", "/v2/biosamples/bs.1/aggregation");
  ASSERT_EQ(posts.size(), 1u);
  // The service is sent the text "false", not a JSON truth value. The comparison tells the two
  // apart, so changing the type would fail here.
  EXPECT_EQ(json::parse(posts[0].body), json({{"Locked", "false"}}));
  EXPECT_EQ(RequestsTo("POST", "/v2/biosamples/bs.3/aggregation").size(), 1u);
  // Both are unlocked now, so a second run stops at the first.
  Expect({{"unlock", "biosample", "bs.1"}, 3, "biosample 'K-Locked-1' (ID: bs.1) is already unlocked!"},
         Cav({"unlock", "biosample", "bs.1"}));
}

TEST_F(KindsTest, UnlockStopsAtAnUnlockedBioSampleAndKeepsEarlierUnlocks) {
  ClearRequests();
  Outcome r = Cav({"biosample", "unlock", "bs.1", "bs.2", "bs.3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("biosample 'K-Free' (ID: bs.2) is already unlocked!"), std::string::npos) << r.err;
  EXPECT_EQ(RequestsTo("POST", "/v2/biosamples/bs.1/aggregation").size(), 1u);
  EXPECT_TRUE(RequestsTo("POST", "/v2/biosamples/bs.2/aggregation").empty());
  // The missing read of bs.3 shows that the ids are not all checked in advance: bs.1 is unlocked
  // before bs.2 is found to be free, and bs.3 is never reached.
  EXPECT_TRUE(RequestsTo("GET", "/v2/biosamples/bs.3").empty());

  ClearRequests();
  r = Cav({"biosample", "unlock", "--ignore-unlocked", "bs.2"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The option does not skip the biosample. Its record is still read and the unlock is still sent,
  // although it is not locked.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"GET /v2/biosamples/bs.2", "POST /v2/biosamples/bs.2/aggregation"}));
}

TEST_F(KindsTest, UnlockReportsAFailedLockCheckAsTheFailure) {
  // bs.4's aggregation state cannot be read: that says nothing about its lock.
  ClearRequests();
  Outcome r = Cav({"biosample", "unlock", "bs.4"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.find("already unlocked"), std::string::npos) << r.err;
  EXPECT_TRUE(RequestsTo("POST", "/v2/biosamples/bs.4/aggregation").empty());
}

// ---- biosample create ----

TEST_F(KindsTest, BioSampleCreateChecksItsOptionsBeforeAnyRequest) {
  const std::string paired =
      "must provide matched-sample, matched-sample-label and sample-label to create a paired analysis workflow";
  // Option rules come in a fixed order, yield before pairing. The pairing rows each leave out at
  // least one of the three options, since any of the two matched options demands all three.
  const std::vector<Case> cases = {
      {{"biosample", "create", "-n", "K-20", "-p", "Kestrel Panel", "--prep-request", "Amplicon"},
       3,
       "prep request set but no required yield provided"},
      // The yield is checked first.
      {{"biosample", "create", "-n", "K-20", "-p", "Kestrel Panel", "--prep-request", "Amplicon", "--matched-sample",
        "K-21"},
       3,
       "prep request set but no required yield provided"},
      {{"biosample", "create", "-n", "K-20", "-p", "Kestrel Panel", "--matched-sample", "K-21"}, 3, paired},
      {{"biosample", "create", "-n", "K-20", "-p", "Kestrel Panel", "--matched-sample", "K-21", "--sample-label", "tumor"},
       3,
       paired},
      {{"biosample", "create", "-n", "K-20", "-p", "Kestrel Panel", "--matched-sample-label", "normal"}, 3, paired},
      {{"create", "biosample", "-n", "K-20", "-p", "Kestrel Panel", "--matched-sample-label", "normal", "--sample-label",
        "tumor"},
       3,
       paired},
  };
  for (const auto& c : cases) {
    ClearRequests();
    Expect(c, Cav(c.args));
    // An empty log means the options were judged locally, before even a preview was sent.
    EXPECT_TRUE(Requests().empty()) << Describe(c.args);
  }
  // C's strtod accepts "NaN", "inf" and the hexadecimal "0x1p3", and reads "1,5" as 1 with text
  // left over. The option takes plain decimal numbers only, so each of these has to be refused by
  // name.
  for (const char* bad : {"NaN", "inf", "0x1p3", "1,5", "lots"}) {
    ClearRequests();
    Outcome r = Cav({"biosample", "create", "-n", "K-20", "-p", "Kestrel Panel", "--required-yield", bad});
    EXPECT_NE(r.status, 0) << bad;
    EXPECT_NE(r.err.find("`--required-yield' (expected a decimal number)"), std::string::npos) << bad << "\n" << r.err;
    EXPECT_TRUE(Requests().empty()) << bad;
  }
}

TEST_F(KindsTest, BioSampleCreatePreviewSendsOneRequestAndPrintsThePreview) {
  ClearRequests();
  // The container name carries characters that matter in HTML. They must reach the service
  // unchanged, as the body check shows, but appear escaped in the printed reply.
  Outcome r = Cav({"biosample", "create", "-n", "K-20", "-p", "Kestrel Panel", "--preview", "--sample-label", "tumor",
                   "--container-name", "Plate<2>&", "--container-position", "B04", "--prep-request", "Amplicon",
                   "--required-yield", "1.5", "--metadata", "site:north", "--metadata", "batch:7", "--delivery-mode",
                   "Do Not Deliver", "--analysis-workflow", "Kestrel Caller"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto posts = RequestsTo("POST", "/v2/biosamples/bulkimport");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Requests().size(), 1u);
  json body = json::parse(posts[0].body);
  EXPECT_EQ(body["Preview"], true);
  // Without --allow-existing, the request asks the service to treat an existing biosample as an
  // error. The commit case below gives that option and expects no such flag.
  EXPECT_EQ(body["ValidationFlags"], json({"ExistingBioSamplesAsError"}));
  // A sample label alone is accepted and not sent.
  EXPECT_EQ(body["BioSamples"], json::parse(R"([{"BioSampleName":"K-20","DefaultProjectName":"Kestrel Panel",
      "ContainerName":"Plate<2>&","ContainerPosition":"B04","AnalysisWorkflow":"Kestrel Caller",
      "PrepRequest":"Amplicon","RequiredYieldGb":1.5,"Properties":{"batch":"7","site":"north"},
      "DeliveryMode":"Do Not Deliver"}])"));
  json reply = json::parse(r.out);
  EXPECT_EQ(reply["Committed"], false);
  EXPECT_EQ(reply["BioSamples"][0]["BioSample"]["BioSampleName"], "K-20");
  // Checked on the raw text, because parsing would lose the layout: two blanks of indent and
  // "Committed" as the first field.
  EXPECT_EQ(r.out.rfind("{\n  \"Committed\": false,\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("<2>"), std::string::npos) << "HTML-sensitive characters are escaped\n" << r.out;
}

// A decimal option takes a negative number from the next argument, as an
// integer option does; the service judges the value.
TEST_F(KindsTest, BioSampleCreateTakesANegativeRequiredYield) {
  // Both values are exact in binary floating point, so the comparison below needs no tolerance,
  // and the JSON library treats -1 and -1.0 as equal.
  const struct {
    const char* given;
    double sent;
  } cases[] = {{"-1", -1}, {"-0.5", -0.5}};
  for (const auto& [given, sent] : cases) {
    SCOPED_TRACE(given);
    ClearRequests();
    Outcome r = Cav({"biosample", "create", "-n", "K-22", "-p", "Kestrel Panel", "--required-yield", given, "--preview"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto posts = RequestsTo("POST", "/v2/biosamples/bulkimport");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(json::parse(posts[0].body)["BioSamples"][0]["RequiredYieldGb"], sent) << posts[0].body;
  }
}

TEST_F(KindsTest, BioSampleCreateCommitsAfterThePreviewAndWarnsOnce) {
  ClearRequests();
  Outcome r = Cav({"biosample", "create", "-n", "K-Free", "-p", "Kestrel Panel", "--allow-existing", "--no-pretty"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto posts = RequestsTo("POST", "/v2/biosamples/bulkimport");
  ASSERT_EQ(posts.size(), 2u);
  json preview = json::parse(posts[0].body), commit = json::parse(posts[1].body);
  EXPECT_EQ(preview["Preview"], true);
  EXPECT_EQ(commit["Preview"], false);
  // What is committed has to be exactly what was previewed; the two requests differ in their
  // "Preview" value.
  EXPECT_EQ(preview["BioSamples"], commit["BioSamples"]);
  for (const json* b : {&preview, &commit}) {
    // Absent, null and empty all mean that no validation was asked for. The presence test has to
    // come first, because reading a missing key from a constant JSON object is not allowed.
    EXPECT_TRUE(!b->contains("ValidationFlags") || (*b)["ValidationFlags"].is_null() || (*b)["ValidationFlags"].empty())
        << b->dump();
  }
  // The rows go to the service twice, in the preview and in the commit, yet the user must see the
  // warning a single time.
  EXPECT_EQ(Count(r.err, "Warning in BioSampleName: BioSample K-Free already exists"), 1u) << r.err;
  EXPECT_EQ(Count(r.out, "\n"), 1u) << "one compact line\n" << r.out;
  EXPECT_EQ(json::parse(r.out)["Committed"], true);
}

TEST_F(KindsTest, BioSampleCreateFailsWhenTheCommitReplyCommittedNothing) {
  // Reports no errors, so the preview lets the command go on, but also nothing committed. The
  // fault is served twice, to the preview and to the commit, and the second answer must turn into
  // a failure.
  const json uncommitted = {{"Committed", false}, {"TotalErrors", 0}, {"TotalWarnings", 0}, {"BioSamples", json::array()}};
  Fault({{"method", "POST"}, {"path", "/v2/biosamples/bulkimport"}, {"status", 200}, {"times", 2},
         {"body", uncommitted.dump()}});
  Outcome r = Cav({"biosample", "create", "-n", "K-Lost", "-p", "Kestrel Panel"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the biosample import was not committed"), std::string::npos) << r.err;
  EXPECT_EQ(RequestsTo("POST", "/v2/biosamples/bulkimport").size(), 2u);
}

TEST_F(KindsTest, BioSampleCreateStopsAtThePreviewsFirstError) {
  ClearRequests();
  Outcome r = Cav({"biosample", "create", "-n", "K-Free", "-p", "Kestrel Panel"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Error in BioSampleName: BioSample K-Free already exists"), std::string::npos) << r.err;
  // A single request means the preview's error ended the command before any commit was sent.
  EXPECT_EQ(RequestsTo("POST", "/v2/biosamples/bulkimport").size(), 1u);
  EXPECT_EQ(r.out, "");
}

TEST_F(KindsTest, BioSampleCreatePairedRowsAndItsOwnOutputFile) {
  const std::string file = (home_ / "import.json").string();
  ClearRequests();
  Outcome r = Cav({"biosample", "create", "-n", "K-30-T", "-p", "Kestrel Panel", "--matched-sample", "K-30-N",
                   "--matched-sample-label", "normal", "--sample-label", "tumor", "--stdout", file, "--indent", "\t"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto posts = RequestsTo("POST", "/v2/biosamples/bulkimport");
  ASSERT_EQ(posts.size(), 2u);
  // The order of the rows counts in this comparison: the matched sample comes first, then the
  // sample itself. Both share one analysis group, and their labels tell them apart.
  EXPECT_EQ(json::parse(posts[1].body)["BioSamples"], json::parse(R"([
      {"BioSampleName":"K-30-N","DefaultProjectName":"Kestrel Panel","AnalysisGroup":"group","SampleLabel":"normal"},
      {"BioSampleName":"K-30-T","DefaultProjectName":"Kestrel Panel","AnalysisGroup":"group","SampleLabel":"tumor"}])"));
  EXPECT_EQ(r.out, "");
  const std::string written = ReadWholeFile(file);
  // The indent option is used as given, here a tab in place of the two blanks of the default
  // layout.
  EXPECT_EQ(written.rfind("{\n\t\"Committed\": true,\n", 0), 0u) << written;
  EXPECT_EQ(json::parse(written)["BioSamples"].size(), 2u);
}

TEST_F(KindsTest, BioSampleCreateWarnsOnItsOwnStandardErrorWhenOneIsGiven) {
  const std::string warnings = (home_ / "warnings.txt").string();
  const std::string both = (home_ / "both.txt").string();
  Outcome r = Cav({"biosample", "create", "-n", "K-Free", "-p", "Kestrel Panel", "--allow-existing", "--preview",
                   "--stderr", warnings});
  ASSERT_EQ(r.status, 0) << r.err;
  // The file is compared whole, so it may hold the warning and nothing else, such as the preview's
  // JSON.
  EXPECT_EQ(ReadWholeFile(warnings), "Warning in BioSampleName: BioSample K-Free already exists\n");
  EXPECT_EQ(r.err.find("already exists"), std::string::npos) << r.err;
  EXPECT_EQ(json::parse(r.out)["TotalWarnings"], 1);

  // Both options name the same file. The warning and the result must both survive in it, the
  // warning first, so neither may overwrite the other.
  r = Cav({"biosample", "create", "-n", "K-Free", "-p", "Kestrel Panel", "--allow-existing", "--preview", "-P",
           "--stdout", both, "--stderr", both});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string written = ReadWholeFile(both);
  EXPECT_EQ(written.rfind("Warning in BioSampleName: BioSample K-Free already exists\n{\"Committed\":false,", 0), 0u)
      << written;
}

// ---- ids in paths ----

TEST_F(KindsTest, IdsThatWouldChangeThePathAreRefusedOrEscaped) {
  // "." and ".." are path segments that URL handling resolves away, so a request for such an id
  // would address a different resource. Percent-escaping does not help with dots, hence the
  // refusal.
  const std::vector<std::vector<std::string>> refused = {
      {"appresult", "translate", "-i", ".."}, {"dataset", "translate", "-i", "."}, {"dataset", "copy", "-i", "..", "-p", "6100002"},
      {"file", "link", "-i", ".."},           {"run", "seqstats", "-i", ".."},     {"trash", "restore", ".."},
      {"biosample", "unlock", "."},
  };
  for (const auto& args : refused) {
    ClearRequests();
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 3) << Describe(args);
    EXPECT_TRUE(Requests().empty()) << Describe(args);
  }
  ClearRequests();
  EXPECT_EQ(Cav({"trash", "restore", "tr.1/restorefromtrash"}).status, 3);
  // The slash is sent as %2F and stays within one segment. Sent as it is, the id would have turned
  // the read into a request for the restore path of tr.1.
  EXPECT_EQ(Lines(), std::vector<std::string>{"GET /v1pre3/trash/tr.1%2Frestorefromtrash"});
}

// ---- traces ----

TEST_F(KindsTest, NoCommandLeaksTheAccessTokenAtTheHighestVerbosity) {
  // Every command has to succeed, and they run in this order against the same emulator, so
  // restoring tr.1 comes before emptying the trash.
  const std::vector<std::vector<std::string>> commands = {
      {"appresult", "translate", "-i", "520001"},
      {"dataset", "translate", "-i", "ds.t1"},
      {"dataset", "copy", "-i", "ds.t1", "-p", "6100002"},
      {"project", "create", "-n", "Shared Atlas"},
      {"run", "seqstats", "-i", "r.7101"},
      {"trash", "restore", "tr.1"},
      {"trash", "empty"},
      {"biosample", "unlock", "bs.1"},
      {"biosample", "create", "-n", "K-40", "-p", "Kestrel Panel"},
      {"file", "link", "-i", "fl.31"},
  };
  for (const auto& words : commands) {
    const fs::path log = home_ / "trace.log";
    // Each command starts without a log; otherwise the traces of the one before could satisfy the
    // check that something was written.
    fs::remove(log);
    std::vector<std::string> args = words;
    for (const std::string& a : std::vector<std::string>{"-vvvvvvv", "--log", log.string()}) args.push_back(a);
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 0) << Describe(args) << r.err;
    const std::string written = ReadWholeFile(log);
    // An empty log would pass the token search without proving anything, so tracing has to be
    // shown first.
    EXPECT_FALSE(written.empty()) << Describe(args);
    EXPECT_EQ(written.find(kToken), std::string::npos) << Describe(args);
    EXPECT_EQ(r.err.find(kToken), std::string::npos) << Describe(args);
    EXPECT_EQ(r.out.find(kToken), std::string::npos) << Describe(args);
  }
}

}  // namespace
