// Runs the real cav binary against the platform emulator (as a child process,
// seeded with fixtures/commands.json) with a temporary HOME whose default
// configuration points at the emulator: listings, lookups, every output
// format, the generic verbs' requests, and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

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

constexpr const char* kToken = "cmd-token-5d2e8f10a9b7c3e4";

using Outcome = cav::testing::CavOutcome;

using cav::testing::ReadWholeFile;

// CAV_EMULATOR_FIXTURES names the directory of the seed files. The ids, names and sizes expected
// throughout the tests come from commands.json, so a change to that seed has to be matched in the
// expected texts here.
std::string FixturePath() { return std::string(CAV_EMULATOR_FIXTURES) + "/commands.json"; }

// The tests share one seed and some of them change it: one renames project 4100005 and deletes
// ds.51a3, others create projects. PrintsListingsAndLookups counts exactly six projects and the
// ambiguity cases need two called "Twin Panel", so those expectations hold only against the seed
// as it was loaded.
class CommandsTest : public cav::testing::ChildEmulatorTest {
 protected:
  // GoogleTest calls this once, before the first test of the suite, so StartEmulator is not
  // repeated for each test.
  static void SetUpTestSuite() { StartEmulator(FixturePath(), kToken, "cav_cmd_it_"); }

  // The requests the emulator saw, as "METHOD path?query".
  static std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const auto& r : SeenRequests()) {
      // A record without one of these keys yields an empty string instead of an exception, because
      // value() falls back to its default. With DELETE, /v2/datasets/ds.51a3 and preserve=metadata
      // the line becomes "DELETE /v2/datasets/ds.51a3?preserve=metadata".
      std::string line = r.value("method", "") + " " + r.value("path", "");
      // The question mark appears only with a query, so a plain request can be compared whole, as
      // PropertySetSendsOneRequest does.
      if (!r.value("query", "").empty()) line += "?" + r.value("query", "");
      out.push_back(line);
    }
    return out;
  }

};

// Quoting each argument keeps empty values and blanks visible in a failure message: an empty name
// shows as cav 'get' 'project' '-n' ''. Quotes inside an argument are not escaped, so the text is
// for reading and not for pasting into a shell.
std::string Describe(const std::vector<std::string>& args) {
  std::string s = "cav";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

// ---- listings and lookups: exact output ----

struct OutputCase {
  // The arguments after the program name; Describe puts "cav" in front for messages.
  std::vector<std::string> args;
  // The whole of standard output, compared byte for byte, so the final newline and the column
  // order count.
  std::string out;
};

// Each case is a separate run of the binary that must exit with 0. The expected rows follow the
// seed's order unless the case sorts them.
TEST_F(CommandsTest, PrintsListingsAndLookups) {
  // In the reverse sort the sizes run 1873920011264, 412334012416, 98211022848, 2100133889,
  // 2100133888, 5, which gives the ids ending in 1, 4, 2, 6, 5, 3; the two Twin Panels differ by a
  // single byte so that their order is fixed. The csv case with a single -F expects the bare value
  // without a header line, unlike the csv cases with several columns.
  const std::vector<OutputCase> cases = {
      {{"list", "projects", "-f", "csv"},
       "Name,Id,TotalSize\n"
       "Lumen Cohort Ω,4100001,1873920011264\n"
       "Exome Validation,4100002,98211022848\n"
       "exome validation,4100003,5\n"
       "小麦の乾燥ストレス,4100004,412334012416\n"
       "Twin Panel,4100005,2100133888\n"
       "Twin Panel,4100006,2100133889\n"},
      // The noun-first form runs the same command.
      {{"project", "list", "-f", "csv", "--filter-term", "^Twin"},
       "Name,Id,TotalSize\nTwin Panel,4100005,2100133888\nTwin Panel,4100006,2100133889\n"},
      {{"list", "projects", "--terse", "--sort-by", "TotalSize", "--reverse-sort"},
       "4100001\n4100004\n4100002\n4100006\n4100005\n4100003\n"},
      {{"list", "projects", "--count"}, "6\n"},
      {{"list", "projects", "--template", "{{.Name}}|{{.UserOwnedBy.Name}}", "--filter-term", "xome"},
       "Exome Validation|Ines Korvath\nexome validation|Ines Korvath\n"},
      // A name selects the one project carrying it exactly, though the
      // service's name filter also returns the other letter case.
      {{"project", "get", "--name", "Exome Validation", "-F", "Id", "-f", "csv"}, "4100002\n"},
      {{"get", "project", "-n", "exome validation", "--template", "{{.Id}} {{.Name}}"}, "4100003 exome validation\n"},
      {{"get", "project", "-i", "4100004", "--template", "{{.Name}} {{.DateCreated}}"},
       "小麦の乾燥ストレス 2026-04-02 08:15:00 -0500 -0500\n"},
      {{"list", "datasets", "--is-type", "common.files", "-f", "csv"},
       "Name,Id,Project.Name,DataSetType.Id\nRésumé ½ 走査,ds.51a2,小麦の乾燥ストレス,common.files\n"},
      {{"dataset", "list", "--project-id", "4100002", "--terse"}, "ds.51a3\n"},
      {{"list", "datasets", "--not-type", "common.files", "--terse"}, "ds.51a0\nds.51a1\nds.51a4\nds.51a3\n"},
      {{"list", "applications", "--category", "Workflow", "-f", "csv"},
       "Name,Id,VersionNumber\nHelix QC,9100002,1.0.3\n"},
      {{"list", "appsessions", "--exec-status", "Running", "-f", "csv"},
       "Name,Id,ExecutionStatus\nHelix QC ☕ nightly,8100002,Running\n"},
      {{"list", "biosamples", "--project-id", "4100004", "-f", "csv"},
       "BioSampleName,Id,ContainerName,ContainerPosition,Status\nQuill-002,6200002,Plate-7,B04,Active\n"},
      {{"list", "runs", "-f", "csv"},
       "Name,Id,ExperimentName,Status\nNV-261201-A,7100001,Pilot α,Complete\nNV-261202-B,7100002,,Failed\n"},
      // A run of the older generation is named by its experiment.
      {{"get", "run", "-n", "Pilot α", "--terse"}, "7100001\n"},
      {{"list", "trash", "-f", "csv"},
       "Id,Name,TotalSize,TrashStatus,Type\ntr.31,Old Cortex run,1024,Trashed,Run\n"},
      {{"list", "trashs", "--samples", "-f", "csv"}, "Id,Name,TotalSize\ntr.41,Cortex-00,2048\n"},
      {{"get", "file", "-i", "fl.9100", "--terse"}, "fl.9100\n"},
      {{"get", "biosample", "--name", "Quill-001", "--terse"}, "6200001\n"},
      {{"get", "application", "-n", "Helix QC", "--terse"}, "9100002\n"},
      {{"content", "dataset", "-i", "ds.51a0", "-f", "csv"},
       "Id,Path\nfl.7001,Cortex-01_S1_L001_R1_001.fastq.gz\nfl.7002,reports/summary.csv\n"},
      {{"dataset", "dir", "-i", "ds.51a0", "--exclude", "*", "--include", "*.csv", "-f", "csv"},
       "Id,Path\nfl.7002,reports/summary.csv\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    // EXPECT lets the remaining cases run after a failure; standard error goes into the message
    // because it usually tells why the status is not 0.
    EXPECT_EQ(r.status, 0) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << Describe(c.args);
  }
}

// The filter leaves exactly one dataset, the case in which a list could be mistaken for a single
// object. Scripts that read the list need an array whatever the number of matches.
TEST_F(CommandsTest, JsonListStaysAListWhileGetPrintsOneObject) {
  Outcome list = Cav({"list", "datasets", "--is-type", "common.files", "-f", "json"});
  ASSERT_EQ(list.status, 0) << list.err;
  json l = json::parse(list.out);
  // These two checks must stop the test, since indexing a JSON object with 0 throws and indexing
  // an empty array would quietly add a null element.
  ASSERT_TRUE(l.is_array());
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["Name"], "Résumé ½ 走査");

  Outcome get = Cav({"dataset", "get", "-i", "ds.51a0", "-f", "json"});
  ASSERT_EQ(get.status, 0) << get.err;
  json g = json::parse(get.out);
  ASSERT_TRUE(g.is_object());
  EXPECT_EQ(g["Id"], "ds.51a0");
  EXPECT_EQ(g["Project"]["Name"], "Lumen Cohort Ω");
}

TEST_F(CommandsTest, GetPrintsEveryFieldOfTheModelVertically) {
  Outcome r = Cav({"get", "project", "-i", "4100001"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The bar and the blanks around the word matter: the row "| UserOwnedBy.Name " does not contain
  // "| Name ", so the nested field cannot satisfy the check for the plain one.
  EXPECT_NE(r.out.find("| Name "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Lumen Cohort Ω"), std::string::npos);
  EXPECT_NE(r.out.find("| UserOwnedBy.Name "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Ines Korvath"), std::string::npos);
}

TEST_F(CommandsTest, TableOfWideNamesLinesUp) {
  // The pattern is an alternation that picks two unlike names. "小麦の乾燥ストレス" is 27 bytes but 18
  // columns, "Lumen Cohort Ω" is 15 bytes but 14 columns, so padding by bytes or by characters
  // would leave the rows uneven.
  Outcome r = Cav({"list", "projects", "--filter-term", "小麦|Ω"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Every line of the table is equally wide on a terminal: wide characters
  // take two columns.
  std::istringstream lines(r.out);
  std::string line;
  std::vector<size_t> widths;
  // Counts terminal columns by stepping from one UTF-8 lead byte to the next. It is good enough
  // for the names in this seed and not a general width function: combining marks and four-byte
  // characters count as one column each.
  auto width = [](const std::string& s) {
    size_t w = 0;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // The lead byte tells the length of the sequence: 0xCE, which starts Ω, gives 2 bytes and
      // one column, while 0xE5, which starts 小, gives 3 bytes and two columns. Well-formed text is
      // assumed, as a stray continuation byte would be taken for a two-byte lead.
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      w += (len == 3 && c >= 0xE3) ? 2 : 1;  // CJK blocks used here are wide
      i += len;
    }
    return w;
  };
  while (std::getline(lines, line)) widths.push_back(width(line));
  // Without a minimum number of lines the comparison below would pass on a single line, which is
  // as wide as itself. It also guarantees that front() has an element.
  ASSERT_GE(widths.size(), 5u) << r.out;
  for (size_t w : widths) EXPECT_EQ(w, widths.front()) << r.out;
}

TEST_F(CommandsTest, HeaderNeedsNoConnection) {
  // With the default configuration gone, the command has nothing there that points it at the
  // emulator, so success shows that the column names are found without it.
  fs::remove(home_ / ".cartavo" / "default.cfg");
  Outcome r = Cav({"header", "project", "-P"});
  ASSERT_EQ(r.status, 0) << r.err;
  json h = json::parse(r.out);
  ASSERT_TRUE(h.is_array());
  EXPECT_EQ(h[0], "Name");
  EXPECT_NE(std::find(h.begin(), h.end(), "UserOwnedBy.Name"), h.end());
  // The first newline must be the last character, which allows exactly one line. Empty output
  // would also satisfy the equation, as npos equals size() - 1 when the size is 0, but json::parse
  // above has already thrown in that case.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "-P prints one line";
  Outcome indented = Cav({"project", "headers"});
  ASSERT_EQ(indented.status, 0) << indented.err;
  // rfind with position 0 tests for a prefix: it can match only at the very start. The same idiom
  // is used below for request lines and for the samples header.
  EXPECT_EQ(indented.out.rfind("[\n  \"Name\",\n", 0), 0u) << indented.out;
}

TEST_F(CommandsTest, HeaderWritesWhereItsOwnStdoutSays) {
  // The relative file name is expected to land under home_, and the process's real standard output
  // has to stay empty.
  Outcome r = Cav({"header", "run", "--stdout", "columns.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  json h = json::parse(ReadWholeFile(home_ / "columns.json"));
  ASSERT_TRUE(h.is_array());
  EXPECT_NE(std::find(h.begin(), h.end(), "Id"), h.end());
  EXPECT_NE(std::find(h.begin(), h.end(), "ExperimentName"), h.end());
}

// ---- properties and attributes ----

TEST_F(CommandsTest, Properties) {
  const std::vector<OutputCase> cases = {
      {{"get", "properties", "dataset", "-i", "ds.51a0", "--property-name", "Notes.Text"},
       "\"first pass ✓ \\u003cok\\u003e \\u0026 done\"\n"},
      {{"dataset", "property", "get", "-i", "ds.51a0", "--property-name", "Lab.Tags"},
       "[{\"Key\":\"lane\",\"Values\":[\"1\",\"2\"]},{\"Key\":\"operator\",\"Values\":[\"Quill\"]}]\n"},
      {{"get", "property", "datasets", "-i", "ds.51a0", "--property-name", "Input.Projects", "-f", "csv"},
       "Name,Id,TotalSize\nLumen Cohort Ω,4100001,1873920011264\n小麦の乾燥ストレス,4100004,412334012416\n"},
      {{"dataset", "property", "all", "-i", "ds.51a0", "-f", "csv", "-F", "Name", "-F", "Type"},
       "Name,Type\nNotes.Text,string\nLab.Tags,map\nInput.Projects,project[]\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 0) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << Describe(c.args);
  }
}

TEST_F(CommandsTest, PropertySetSendsOneRequest) {
  // Requests made earlier would otherwise be counted below.
  ClearRequests();
  Outcome r = Cav({"set", "property", "dataset", "-i", "ds.51a0", "--property-name", "A.x", "--property-content",
                   "1", "--property-name", "A.y", "--property-content", "2", "--property-description", "d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Two properties must travel in a single POST. The whole line is compared, so a POST to another
  // path does not count towards the total.
  int posts = 0;
  for (const auto& line : Requests()) posts += line == "POST /v2/datasets/ds.51a0/properties";
  EXPECT_EQ(posts, 1);
  // Reading back the second name shows that names and contents are paired by position: A.y got "2"
  // and not "1". The quotes are part of the JSON output.
  Outcome back = Cav({"get", "property", "dataset", "-i", "ds.51a0", "--property-name", "A.y"});
  EXPECT_EQ(back.out, "\"2\"\n") << back.err;
}

// A property text that is not UTF-8 is refused in cav's own words, naming
// the member, with one value or several; no property is sent.
TEST_F(CommandsTest, PropertySetRefusesTextThatIsNotUTF8NamingTheMember) {
  struct Case {
    std::vector<std::string> args;
    std::string member;
  };
  // Indices in the member name start at 0, so the second --property-name is Properties[1]. One
  // name with two contents becomes a list, and its second value is Items[1]. \xff cannot occur in
  // UTF-8 at all, while \xe2\x82 is a three-byte sequence cut short, so both a wrong byte and an
  // unfinished character are covered.
  const std::vector<Case> cases = {
      {{"set", "property", "project", "--id", "4100001", "--property-name", "x", "--property-content", "bad\xffx"},
       "Properties[0].Content"},
      {{"dataset", "property", "set", "-i", "ds.51a0", "--property-name", "a", "--property-content", "fine",
        "--property-name", "b", "--property-content", "cut \xe2\x82"},
       "Properties[1].Content"},
      {{"set", "property", "dataset", "-i", "ds.51a0", "--property-name", "x", "--property-content", "one",
        "--property-content", "t\xffwo"},
       "Properties[0].Items[1]"},
      {{"set", "property", "dataset", "-i", "ds.51a0", "--property-name", "x\xff", "--property-content", "one"},
       "Properties[0].Name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    ClearRequests();
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("*** cannot encode request body: the text of " + c.member + " is not valid UTF-8 ***"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("unexpectedly"), std::string::npos) << r.err;
    // Just POST lines are ruled out here, so a lookup made before the body is encoded would be
    // tolerated.
    for (const auto& line : Requests()) EXPECT_EQ(line.rfind("POST ", 0), std::string::npos) << line;
  }
}

TEST_F(CommandsTest, Attributes) {
  Outcome list = Cav({"list", "attributes", "dataset", "-i", "ds.51a0", "-f", "csv"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The expected 4.82193e+06 pins the number format: large values appear with six significant
  // digits and an exponent. The lookup of one attribute below has to print the same text.
  EXPECT_EQ(list.out, "Name,Value\nIsPairedEnd,true\nMaxLengthRead1,151\nTotalReadsPF,4.82193e+06\n");
  Outcome get = Cav({"dataset", "attribute", "get", "-i", "ds.51a0", "--attribute-name", "TotalReadsPF", "-f", "csv"});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "Name,Value\nTotalReadsPF,4.82193e+06\n");
}

// Properties and attributes have no Id of their own: the terse
// form prints what identifies them.
TEST_F(CommandsTest, TerseNamesItemsWithoutAnId) {
  const std::vector<OutputCase> cases = {
      {{"dataset", "property", "all", "-i", "ds.51a0", "--terse"}, "Notes.Text\nLab.Tags\nInput.Projects\n"},
      {{"list", "attributes", "dataset", "-i", "ds.51a0", "--terse"}, "IsPairedEnd\nMaxLengthRead1\nTotalReadsPF\n"},
      {{"dataset", "attribute", "get", "-i", "ds.51a0", "--attribute-name", "TotalReadsPF", "--terse"},
       "TotalReadsPF\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 0) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << Describe(c.args);
  }
}

// ---- verbs that change entities ----

TEST_F(CommandsTest, RenameUpdateDeleteArchive) {
  // The steps depend on their order: the second rename is refused only because this one has
  // already given 4100005 the new name.
  Outcome rename = Cav({"rename", "project", "-i", "4100005", "--new", "Twin Panel (left)", "-f", "csv"});
  ASSERT_EQ(rename.status, 0) << rename.err;
  EXPECT_EQ(rename.out, "Name,Id,TotalSize\nTwin Panel (left),4100005,2100133888\n");
  // The same name again changes nothing and asks nothing of the service.
  ClearRequests();
  Outcome again = Cav({"project", "rename", "-i", "4100005", "-r", "Twin Panel (left)"});
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("Entity is already named 'Twin Panel (left)'"), std::string::npos) << again.err;
  // Reading the project to learn its present name is allowed; a POST is not.
  for (const auto& line : Requests()) EXPECT_EQ(line.rfind("POST", 0), std::string::npos) << line;

  // The field name is given in lower case and the template reads .Description, so the option has
  // to accept a different letter case from that of the model.
  Outcome update = Cav({"update", "project", "-i", "4100002", "--field-name", "description", "--field-content",
                        "re-run ✓", "--template", "{{.Description}}"});
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.out, "re-run ✓\n");

  ClearRequests();
  Outcome del = Cav({"delete", "dataset", "-i", "ds.51a3", "--preserve-metadata"});
  ASSERT_EQ(del.status, 0) << del.err;
  EXPECT_EQ(del.out, "");
  // The list is taken right after the delete, as the option shows nowhere else: standard output is
  // empty, and --preserve-metadata can be seen only as preserve=metadata in the query.
  std::vector<std::string> seen = Requests();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "DELETE /v2/datasets/ds.51a3?preserve=metadata"), seen.end())
      << ::testing::PrintToString(seen);

  Outcome arch = Cav({"archive", "dataset", "-i", "ds.51a0"});
  EXPECT_EQ(arch.status, 0) << arch.err;
}

// ---- bad input: a clear error, status 3, nothing printed ----

struct BadCase {
  std::vector<std::string> args;
  // In BadInputFailsCleanly and OutputOptionsAreRefusedBeforeAnyRequest this is searched for as it
  // stands. EmptyValuesAreRefusedNamingTheOptionBeforeAnyRequest instead puts it between "invalid
  // argument for flag " and ": the value is empty", so its entries hold just the option and what
  // it expects.
  std::string err;  // a part of standard error
};

TEST_F(CommandsTest, BadInputFailsCleanly) {
  // Quantities decide several of these. "5" has one character where a number and a unit need two.
  // Two names with three contents cannot be paired, so the counts are reported; one name with two
  // contents is a valid list, and there the two descriptions are what is refused. In
  // --older-than=-3d the equals sign ties the value to the option although it starts with a dash.
  const std::vector<BadCase> cases = {
      {{"list", "projects", "-F", "Nmae", "-f", "csv"}, "Name \"Nmae\" not found"},
      {{"list", "projects", "-f", "tsv"}, "tsv"},
      {{"list", "gizmos"}, "gizmos"},
      {{"list", "projects", "--template", "{{.Name"}, "template"},
      {{"list", "projects", "--template", "{{.Nope}}"}, "Nope"},
      {{"list", "projects", "--filter-term", "(["}, "missing"},
      {{"list", "projects", "--older-than", "10x"}, "invalid duration unit"},
      {{"list", "projects", "--newer-than", "5"}, "expected at least 2 characters, got 1"},
      {{"list", "projects", "--older-than=-3d"}, "invalid duration"},
      {{"list", "projects", "--older-than", "xd"},
       "invalid argument for flag `--older-than' (expected a whole number of 0 or more and one unit of s, m, h, d, w, "
       "y, such as 10d): parsing \"x\": invalid syntax"},
      {{"list", "projects", "--sort-by", "Description", "--reverse-sort", "--count", "--sort-by", "Nope"},
       "Name \"Nope\" not found"},
      {{"get", "project", "-n", "Twin Panel"}, "ambiguous name Twin Panel: more than one match found"},
      {{"get", "project", "-n", "No Such Project"}, "could not find name No Such Project"},
      {{"get", "project", "-n", "x", "-i", "4100001"}, "cannot specify both name (--name) and id (--id)"},
      {{"get", "project"}, "either name (--name) or id (--id) must be specified"},
      // An id with a blank and a slash stays one path segment.
      {{"get", "dataset", "-i", "ds 51/a0"}, "/v2/datasets/ds%2051%2Fa0"},
      {{"get", "dataset", "-i", ".."}, ".."},
      {{"get", "file", "-n", "plate-map.xlsx"}, "cannot get file by name, use ID instead"},
      // A name that is also a command word keeps the connection options: the
      // lookup reaches the service.
      {{"get", "project", "--name", "config"}, "could not find name config"},
      {{"get", "project", "-c", "elsewhere", "-i", "4100001"}, "elsewhere"},
      // The application kind's options belong to listing and launching.
      {{"get", "application", "-n", "Ferrite Aligner", "--app-version", "2.1.0"}, "app-version"},
      {{"rename", "project", "-i", "4100001"}, "a new name is required"},
      {{"rename", "project", "-i", "4100001", "--new", ""}, "a new name is required"},
      {{"list", "attributes", "dataset", "-i", "ds.51a1"}, "Dataset has more than one attribute group"},
      {{"get", "attribute", "dataset", "-i", "ds.51a0", "--attribute-name", "Nope"},
       "could not find attribute name Nope"},
      {{"set", "properties", "dataset", "-i", "ds.51a0", "--property-name", "a", "--property-name", "b",
        "--property-content", "1", "--property-content", "2", "--property-content", "3"},
       "mismatching quantities trying to set properties: There were 2 names and 3 contents."},
      {{"set", "properties", "dataset", "-i", "ds.51a0", "--property-name", "a", "--property-content", "1",
        "--property-content", "2", "--property-description", "x", "--property-description", "y"},
       "too many descriptions"},
      {{"list", "datasets", "--project-name", "Twin Panel"}, "project name is ambiguous"},
      {{"delete", "project", "-i", "4100001", "--preserve-metadata"}, "preserve-metadata"},
      {{"header", "datasets"}, "datasets"},
      {{"list", "files"}, "files"},
      {{"file", "list"}, "list"},
      {{"get", "dataset", "-i", "ds.51a0", "--is-type", "x"}, "is-type"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 3) << Describe(c.args) << "\n" << r.out << r.err;
    // Nothing may reach standard output on failure, or a script reading it could take a partial
    // result for a complete one.
    EXPECT_EQ(r.out, "") << Describe(c.args);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << Describe(c.args) << "\nstderr: " << r.err;
  }
}

// An option given with an empty value where the value selects or names
// something is refused naming the option, and nothing is asked; an empty
// duration or property name likewise.
TEST_F(CommandsTest, EmptyValuesAreRefusedNamingTheOptionBeforeAnyRequest) {
  // An empty value is refused in both spellings, as a separate empty argument and as
  // --project-name= with nothing after it. It is also refused when another option is valid, as
  // with "Exome Validation", and when it is the second of a repeated option.
  const std::vector<BadCase> cases = {
      {{"list", "datasets", "--project-name", ""}, "`--project-name' (expected a project name)"},
      {{"list", "datasets", "--project-id", ""}, "`--project-id' (expected a project ID)"},
      {{"list", "datasets", "--input-run", ""}, "`--input-run' (expected a run ID)"},
      {{"list", "datasets", "--input-biosample-id", "", "--project-name", "Exome Validation"},
       "`--input-biosample-id' (expected a biosample ID)"},
      {{"list", "appsessions", "--input-biosample", ""}, "`--input-biosample' (expected a biosample name)"},
      {{"list", "appsessions", "--input-run", "241122806", "--project-id", ""},
       "`--project-id' (expected a project ID)"},
      {{"list", "biosamples", "--project-name="}, "`--project-name' (expected a project name)"},
      {{"copy", "dataset", "--id", "ds.51a0", "-p", ""}, "`--project' (expected a project ID)"},
      {{"create", "project", "-n", ""}, "`--name' (expected a project name)"},
      {{"set", "property", "project", "-i", "4100001", "--property-name", "", "--property-content", "x"},
       "`--property-name' (expected a property name)"},
      {{"set", "property", "dataset", "-i", "ds.51a0", "--property-name", "a", "--property-content", "1",
        "--property-name", "", "--property-content", "2"},
       "`--property-name' (expected a property name)"},
      {{"get", "property", "dataset", "-i", "ds.51a0", "--property-name", ""},
       "`--property-name' (expected a property name)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    // Each case starts from an empty record, because the check at the end of the loop demands that
    // no request of any kind was seen.
    ClearRequests();
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    // For the first case the complete text is: invalid argument for flag `--project-name'
    // (expected a project name): the value is empty.
    EXPECT_NE(r.err.find("invalid argument for flag " + c.err + ": the value is empty"), std::string::npos) << r.err;
    EXPECT_EQ(Requests(), std::vector<std::string>{});
  }
  // Left out, the options still mean no filter.
  Outcome all = Cav({"list", "datasets", "-f", "csv", "-F", "Id"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("ds.51a0"), std::string::npos) << all.out;
}

// A template that does not parse, a format no encoder writes and a --field
// that the printed record cannot have are refused naming the option, before
// the command creates, launches or uploads anything: the emulator hears
// nothing at all.
TEST_F(CommandsTest, OutputOptionsAreRefusedBeforeAnyRequest) {
  // The upload cases get a folder that exists and holds a RunInfo.xml, so a missing path cannot be
  // what stops them.
  const fs::path runFolder = home_ / "RUN";
  fs::create_directories(runFolder);
  // The stream is a temporary, closed at the end of this statement, so the content is on disk
  // before cav starts.
  std::ofstream(runFolder / "RunInfo.xml") << "<RunInfo/>\n";
  const std::string run = runFolder.string();
  // Positions in template errors are line and column counted from 1: in {{.Name}}{{break}} the
  // first action fills columns 1 to 9 and the braces 10 and 11, so the word break is at 1:12. A
  // dotted field is checked part by part and the message names the part that failed, which is why
  // UserOwnedBy.Naame is reported as "Naame".
  const std::vector<BadCase> cases = {
      {{"upload", "run", "-n", "r2", "-t", "NV-Core 200", "--field", "Nope", run},
       "invalid argument for flag `--field': Name \"Nope\" not found in object"},
      {{"upload", "run", "-n", "r2", "-t", "NV-Core 200", "--template", "{{.Nope", run},
       "invalid argument for flag `--template': template: encoder:1:1: unclosed action"},
      {{"launch", "application", "-n", "Ferrite Aligner", "--field", "Nope"},
       "invalid argument for flag `--field': Name \"Nope\" not found in object"},
      {{"launch", "application", "-n", "Ferrite Aligner", "--template", "{{.Nope"},
       "invalid argument for flag `--template': template: encoder:1:1: unclosed action"},
      // With --list the printed rows are the form's options, not a session.
      {{"launch", "application", "-n", "Ferrite Aligner", "--list", "-F", "ExecutionStatus"},
       "invalid argument for flag `--field': Name \"ExecutionStatus\" not found in object"},
      {{"create", "project", "--name", "P", "--template", "{{.Nope"},
       "invalid argument for flag `--template': template: encoder:1:1: unclosed action"},
      {{"create", "project", "--name", "P", "-F", "Name", "-F", "UserOwnedBy.Naame"},
       "invalid argument for flag `--field': Name \"Naame\" not found in object (Did you mean \"Name\"?)"},
      {{"create", "project", "--name", "P", "-f", "csv", "-F", "Name.Length"},
       "invalid argument for flag `--field': Name \"Length\" not found in object"},
      {{"rename", "project", "-i", "4100001", "--new", "Q", "-F", "Nope"}, "`--field': Name \"Nope\" not found"},
      {{"update", "project", "-i", "4100001", "--field-name", "Description", "--field-content", "d", "-F", "Nope"},
       "`--field': Name \"Nope\" not found"},
      {{"get", "project", "-i", "4100001", "-F", "Nope"}, "`--field': Name \"Nope\" not found"},
      {{"list", "projects", "--template", "{{.Name}}{{break}}"},
       "`--template': template: encoder:1:12: {{break}} outside {{range}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    ClearRequests();
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Even reads are ruled out, so for rename, update and get the field must be checked before the
    // entity is looked up.
    EXPECT_EQ(Requests(), std::vector<std::string>{});
  }
}

// What the check lets through still works, and a template that parses but
// fails on the record is reported after the work, as before.
TEST_F(CommandsTest, OutputOptionsThatMayWorkAreLeftToThePrinting) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;  // in the output when status is 0, in the errors otherwise
  };
  // {{.Nope}} is sound template syntax and fails only when the record is printed, whereas the
  // unclosed {{.Nope of P3 does no harm because --count wins over the template. P1's expected text
  // ends after the comma, leaving the owner's name open.
  const std::vector<Case> cases = {
      {{"create", "project", "--name", "P1", "-f", "csv", "-F", "Name", "-F", "UserOwnedBy.Name"}, 0,
       "Name,UserOwnedBy.Name\nP1,"},
      // --field matters only to csv and table; --count and --template win over it.
      {{"create", "project", "--name", "P2", "-f", "json", "-F", "Nope"}, 0, "\"Name\": \"P2\""},
      {{"create", "project", "--name", "P3", "--count", "-F", "Nope", "--template", "{{.Nope"}, 0, "1\n"},
      {{"create", "project", "--name", "P4", "--template", "{{define \"T\"}}<{{.Name}}>{{end}}{{template \"T\" .}}"},
       0, "<P4>\n"},
      // --terse stands for its own template, whatever --template says.
      {{"create", "project", "--name", "P6", "--terse", "--template", "{{if}}"}, 0, "\n"},
      {{"create", "project", "--name", "P5", "--template", "{{.Nope}}"}, 3,
       "can't evaluate field Nope in type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    ClearRequests();
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
    bool created = false;
    for (const std::string& line : Requests()) created = created || line.rfind("POST ", 0) == 0;
    // This holds for P5 too: status 3 does not mean that nothing was created, so a caller that
    // simply repeats the command could create a second project.
    EXPECT_TRUE(created) << "the project was not created";
  }
}

TEST_F(CommandsTest, ListingWithUnsetValues) {
  // A dataset without a project prints its empty cells.
  Outcome csv = Cav({"list", "datasets", "--is-type", "orphan.type", "-f", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The missing project leaves an empty cell between two commas, so the type stays in the fourth
  // column.
  EXPECT_EQ(csv.out, "Name,Id,Project.Name,DataSetType.Id\nLoose ends,ds.51a4,,orphan.type\n");
  Outcome table = Cav({"list", "datasets", "--is-type", "orphan.type"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("| Loose ends | ds.51a4 |"), std::string::npos) << table.out;
}

// ---- the trees ----

TEST_F(CommandsTest, SampleKindOnlyWhenEnabled) {
  // The disabled state is checked first, in both the command and the help text, so that the later
  // successes can be put down to the environment variable.
  Outcome off = Cav({"list", "samples"});
  EXPECT_EQ(off.status, 3) << off.out;
  EXPECT_EQ(Cav({"--help"}).out.find("View and manage samples"), std::string::npos);
  // The variable is handed to the individual runs through Cav's second argument, so runs without
  // it see the kind as disabled.
  const std::map<std::string, std::string> enabled = {{"CARTAVO_V1PRE3_ENABLED", "1"}};
  Outcome help = Cav({"--help"}, enabled);
  EXPECT_NE(help.out.find("View and manage samples"), std::string::npos) << help.out;
  Outcome on = Cav({"list", "samples", "-f", "csv"}, enabled);
  EXPECT_EQ(on.status, 0) << on.err;
  // Just the header line is compared, so the check does not depend on which samples the seed
  // holds.
  EXPECT_EQ(on.out.rfind("Id,Name,SampleMetadata.Name,SampleMetadata.SampleId,TotalSize\n", 0), 0u) << on.out;
}

// The headings and one description from each group are searched for separately, which leaves the
// order and spacing of the help text free to change.
TEST_F(CommandsTest, HelpListsActionsAndEntities) {
  Outcome r = Cav({"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Available actions:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Available entities:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("View and manage datasets"), std::string::npos);
  EXPECT_NE(r.out.find("List and filter entities"), std::string::npos);
}

}  // namespace
