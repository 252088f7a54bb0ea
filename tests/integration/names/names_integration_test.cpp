// What one command makes under a name, the commands that read, change and
// delete it take back under the same name, byte for byte; what a later
// command could not take back, the making command refuses before any
// request. The real cav binary runs against the platform emulator over a
// table of awkward names: properties on every kind that has them, projects
// (create, get, rename), biosamples (create, get) and a workflow's QC
// thresholds (add, edit, export, import, delete), each also read back from
// the YAML output.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cav_process.h"
#include "support/child_emulator_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Outcome = cav::testing::CavOutcome;

struct Name {
  std::string label;  // for the test's messages
  std::string text;
};

// The names every table runs through.
std::vector<Name> Names() {
  // 1000 characters, some of them of several bytes.
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += i % 10 == 0 ? "ü" : i % 10 == 5 ? "日" : i % 10 == 7 ? "/" : "n";
  return {
      {"slash", "a/b"},
      {"blank", "a b"},
      {"umlaut", "ü"},
      {"cjk", "日本"},
      {"hash", "a#b"},
      {"question mark", "a?b"},
      {"escaped slash", "a%2Fb"},
      {"plus", "a+b"},
      {"dot", "."},
      {"dot dot", ".."},
      {"line feed", "a\nb"},
      {"lone line feed", "\n"},
      {"tab", "a\tb"},
      {"leading blanks", "  lead"},
      {"trailing blanks", "trail  "},
      {"blanks at both ends", " both "},
      {"255 characters", std::string(255, 'n')},
      {"1000 characters", thousand},
      {"digits only", "0012"},
      {"quotes inside", "say \"hi\" it's"},
      {"double-quoted", "\"q\""},
      {"single-quoted", "'q'"},
      {"line separator", "a\u2028b"},
  };
}

// The name as an option's value: the parser reads an option value that
// begins with a double quote as a quoted text, so such a name is given
// quoted. Positional arguments are taken as they are.
std::string Arg(const std::string& name) {
  if (name.empty() || name.front() != '"') return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool HoldsControl(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string Describe(const std::vector<std::string>& args) {
  std::string s = "cav";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

json ParseJson(const std::string& text) { return json::parse(text, nullptr, false); }

// A JSON listing as a list: the formats write a listing of one record as
// that record.
json Listed(const std::string& text) {
  json j = ParseJson(text);
  if (j.is_object()) return json::array({j});
  return j;
}

// How often a list of records in YAML holds name under key; -1 when the
// text is no YAML.
int CountInYaml(const std::string& text, const std::string& key, const std::string& name) {
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception&) {
    return -1;
  }
  int n = 0;
  if (doc.IsMap()) return doc[key] && doc[key].as<std::string>() == name ? 1 : 0;
  for (const auto& item : doc) n += item[key] && item[key].as<std::string>() == name;
  return n;
}

int CountInJson(const json& list, const std::string& key, const std::string& name) {
  if (!list.is_array()) return -1;
  int n = 0;
  for (const auto& item : list) n += item.is_object() && item.value(key, "") == name;
  return n;
}

class NamesTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/commands.json", "cmd-token-5d2e8f10a9b7c3e4",
                  "cav_names_it_");
  }

  // Runs cav and expects it to succeed.
  Outcome Ok(const std::vector<std::string>& args) {
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 0) << Describe(args) << "\n" << r.err;
    return r;
  }
  // Runs cav and expects a refusal, by this text, before any request.
  void RefusedBeforeAnyRequest(const std::vector<std::string>& args, const std::string& err) {
    ClearRequests();
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 3) << Describe(args);
    EXPECT_EQ(r.out, "") << Describe(args);
    EXPECT_NE(r.err.find(err), std::string::npos) << Describe(args) << "\n" << r.err;
    EXPECT_EQ(SeenRequests(), json::array()) << Describe(args);
  }
};

// ---- properties, on every kind that has them ----

struct Kind {
  std::string noun, id;
};

class PropertyNamesTest : public NamesTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(PropertyNamesTest, WhatSetAcceptsGetListAndDeleteTakeBack) {
  const Kind kind = GetParam();
  const std::vector<std::string> on = {kind.noun, "-i", kind.id};
  auto args = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), on.begin(), on.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  for (const Name& name : Names()) {
    SCOPED_TRACE(name.label);
    const std::string& n = name.text;
    const std::vector<std::string> set =
        args({"set", "property"}, {"--property-name", Arg(n), "--property-content", "value of " + n});
    if (n == "." || n == ".." || HoldsControl(n)) {
      // A name that could not be read or deleted later is never made.
      RefusedBeforeAnyRequest(set, "invalid argument for flag `--property-name' (expected a property name): ");
      if (!HoldsControl(n)) {
        RefusedBeforeAnyRequest(args({"get", "property"}, {"--property-name", n}), "--property-name");
        RefusedBeforeAnyRequest(args({"delete", "property"}, {"--property-name", n}), "--property-name");
      }
      continue;
    }
    Ok(set);
    Outcome got = Ok(args({"get", "property"}, {"--property-name", Arg(n)}));
    EXPECT_EQ(ParseJson(got.out), json("value of " + n)) << got.out;
    Outcome listed = Ok(args({"list", "properties"}, {"-f", "json"}));
    EXPECT_EQ(CountInJson(Listed(listed.out), "Name", n), 1) << listed.out;
    Outcome yaml = Ok(args({"list", "properties"}, {"-f", "yaml"}));
    EXPECT_EQ(CountInYaml(yaml.out, "Name", n), 1) << yaml.out;
    Ok(args({"delete", "property"}, {"--property-name", Arg(n)}));
    listed = Ok(args({"list", "properties"}, {"-f", "json"}));
    EXPECT_EQ(CountInJson(Listed(listed.out), "Name", n), 0) << listed.out;
    Outcome gone = Cav(args({"get", "property"}, {"--property-name", Arg(n)}));
    EXPECT_EQ(gone.status, 3) << gone.out;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PropertyNamesTest,
                         ::testing::Values(Kind{"project", "4100001"}, Kind{"dataset", "ds.51a0"},
                                           Kind{"biosample", "6200001"}, Kind{"run", "7100001"},
                                           Kind{"appsession", "8100002"}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.noun; });

// A property name that is no UTF-8, or a property that is not, cannot be
// sent: refused before the entity is looked up.
TEST_F(NamesTest, PropertyTextThatCannotBeSentIsRefusedBeforeAnyRequest) {
  RefusedBeforeAnyRequest({"set", "property", "project", "-i", "4100001", "--property-name", "x\xff",
                           "--property-content", "v"},
                          "cannot encode request body: the text of Properties[0].Name is not valid UTF-8");
  RefusedBeforeAnyRequest({"set", "property", "dataset", "-i", "ds.51a0", "--property-name", "x",
                           "--property-content", "cut \xe2\x82"},
                          "cannot encode request body: the text of Properties[0].Content is not valid UTF-8");
}

// ---- projects: create, get, rename ----

TEST_F(NamesTest, ProjectsAreCreatedReadAndRenamedUnderEveryName) {
  int i = 0;
  for (const Name& name : Names()) {
    SCOPED_TRACE(name.label);
    const std::string& n = name.text;
    const std::string seed = "seed " + std::to_string(++i);
    Outcome made = Ok({"create", "project", "--name", Arg(n), "-f", "json"});
    json record = ParseJson(made.out);
    ASSERT_TRUE(record.is_object()) << made.out;
    EXPECT_EQ(record.value("Name", ""), n);
    const std::string id = record.value("Id", "");
    Outcome got = Ok({"get", "project", "--name", Arg(n), "-f", "json"});
    EXPECT_EQ(ParseJson(got.out).value("Id", ""), id) << got.out;
    Outcome yaml = Ok({"get", "project", "-i", id, "-f", "yaml"});
    EXPECT_EQ(CountInYaml(yaml.out, "Name", n), 1) << yaml.out;
    // Renamed away, and another project renamed to the name.
    Ok({"rename", "project", "-i", id, "--new", seed + " old"});
    Outcome other = Ok({"create", "project", "--name", seed, "--terse"});
    const std::string otherId = other.out.substr(0, other.out.find('\n'));
    Ok({"rename", "project", "-i", otherId, "--new", Arg(n)});
    got = Ok({"get", "project", "--name", Arg(n), "-f", "json"});
    EXPECT_EQ(ParseJson(got.out).value("Id", ""), otherId) << got.out;
    got = Ok({"get", "project", "-i", otherId, "-f", "json"});
    EXPECT_EQ(ParseJson(got.out).value("Name", ""), n) << got.out;
  }
  // A name the request cannot carry is refused before the check for an
  // existing project.
  RefusedBeforeAnyRequest({"create", "project", "--name", "bad\xff"},
                          "cannot encode request body: the text of Name is not valid UTF-8");
}

// ---- biosamples: create, get ----

TEST_F(NamesTest, BioSamplesAreCreatedAndReadUnderEveryName) {
  for (const Name& name : Names()) {
    SCOPED_TRACE(name.label);
    const std::string& n = name.text;
    Ok({"create", "biosample", "-n", Arg(n), "-p", "Lumen Cohort Ω"});
    Outcome got = Ok({"get", "biosample", "--name", Arg(n), "-f", "json"});
    json record = ParseJson(got.out);
    ASSERT_TRUE(record.is_object()) << got.out;
    EXPECT_EQ(record.value("BioSampleName", ""), n) << got.out;
    Outcome yaml = Ok({"get", "biosample", "--name", Arg(n), "-f", "yaml"});
    EXPECT_EQ(CountInYaml(yaml.out, "BioSampleName", n), 1) << yaml.out;
  }
}

// ---- required names given empty ----

TEST_F(NamesTest, RequiredNamesGivenEmptyAreRefusedByNameBeforeAnyRequest) {
  RefusedBeforeAnyRequest({"upload", "run", "-n", "", "-t", "NV-Arc", home_.string()},
                          "invalid argument for flag `--name' (expected an experiment name): the value is empty");
  RefusedBeforeAnyRequest({"download", "dataset", "-i", "ds.51a0", "-z", "-o", ""},
                          "invalid argument for flag `--output' (expected an archive name): the value is empty");
  EXPECT_FALSE(fs::exists(home_ / ".tar.gz"));
  RefusedBeforeAnyRequest({"workflow", "threshold", "add", "-i", "9300003", "", "--operator", "GreaterThan",
                           "--dataset-type", "x", "--values", "1"},
                          "invalid value for argument `name` (expected a threshold name): the value is empty");
}

// ---- a workflow's QC thresholds ----

class ThresholdNamesTest : public NamesTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/launch.json", "launch-token-71c4e09b2d5a",
                  "cav_names_qc_it_");
  }
};

TEST_F(ThresholdNamesTest, ThresholdsAreAddedEditedExportedImportedAndDeletedUnderEveryName) {
  const std::vector<std::string> wf = {"-i", "9300003"};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), wf.begin(), wf.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The thresholds' names read back from get in JSON.
  auto names = [&]() {
    std::vector<std::string> out;
    Outcome r = Ok(with({"workflow", "threshold", "get"}, {"-f", "json"}));
    json list = Listed(r.out);
    for (const auto& t : list.is_array() ? list : json::array()) out.push_back(t.value("Name", ""));
    return out;
  };
  for (const Name& name : Names()) {
    SCOPED_TRACE(name.label);
    const std::string& n = name.text;
    Control("POST", "/_emulator/reset");
    Ok(with({"workflow", "threshold", "add"},
            {n, "--operator", "GreaterThan", "--dataset-type", "t.v1", "--values", "1"}));
    Ok(with({"workflow", "threshold", "edit"},
            {n, "--operator", "LessThan", "--dataset-type", "t.v1", "--values", "2"}));
    Outcome one = Ok(with({"workflow", "threshold", "get"}, {n, "-f", "json"}));
    json got = Listed(one.out);
    ASSERT_TRUE(got.is_array() && got.size() == 1) << one.out;
    EXPECT_EQ(got[0].value("Name", ""), n);
    EXPECT_EQ(got[0].value("Operator", ""), "LessThan");
    Outcome yaml = Ok(with({"workflow", "threshold", "get"}, {n, "-f", "yaml"}));
    EXPECT_EQ(CountInYaml(yaml.out, "Name", n), 1) << yaml.out;

    // Exported, cleared and imported again: the same thresholds.
    const std::vector<std::string> before = names();
    Outcome exported = Ok(with({"workflow", "threshold", "export"}, {}));
    const fs::path file = home_ / "thresholds.csv";
    std::ofstream(file, std::ios::binary) << exported.out;
    Ok(with({"workflow", "threshold", "clear"}, {}));
    EXPECT_TRUE(names().empty());
    Ok(with({"workflow", "threshold", "import"}, {"-f", file.string()}));
    EXPECT_EQ(names(), before);

    Ok(with({"workflow", "threshold", "delete"}, {n}));
    const std::vector<std::string> after = names();
    EXPECT_EQ(std::count(after.begin(), after.end(), n), 0);
    EXPECT_EQ(after.size() + 1, before.size());
  }
}

}  // namespace
