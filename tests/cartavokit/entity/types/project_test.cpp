/*
 * Exercises a project wrapper against the emulator: its identity, renames and updates, listings,
 * file getter, creation of children, deletion and properties. A test usually takes its project
 * from Get(), which leaves the request log empty, calls an operation, and then compares the logged
 * request and the record behind the wrapper with what is expected. FailNext and Answer script a
 * reply in advance, so they must stand before the call they are meant for. The table of updates
 * reloads the fixture before each row, because a rename changes the emulator's store.
 */
#include "cartavokit/entity/types/project.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/entity/types/apps_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using connector::filter::ExecutionStatus;
using connector::filter::Filter;

class ProjectTest : public cav::testing::AppsTest {
 protected:
  // Looks the project up and clears the log, so Sent() starts with the test's own request. A
  // failed lookup is recorded but does not stop the test, which goes on with an empty Project.
  Project Get(const std::string& id = "351862511") {
    auto p = getter::Project(conn_, id);
    EXPECT_TRUE(p.ok()) << p.error().message();
    emu().ClearRequests();
    return p.ok() ? *p : Project();
  }
  // Walks a listing to its end and returns the ids in the order served. W must be the exact type
  // stored in the item, or any_cast throws; a read error is recorded and the ids gathered so far
  // are returned.
  template <class W>
  static std::vector<std::string> Ids(connector::Paginator& p) {
    std::vector<std::string> out;
    base::Error err = connector::Walk(p, [&](connector::Item& i) {
      out.push_back(std::any_cast<W>(i).ID());
      return base::Error();
    });
    EXPECT_FALSE(err) << err.message();
    return out;
  }
};

TEST_F(ProjectTest, IdentityOfBothGenerations) {
  Project p = Get();
  EXPECT_EQ(p.Href(), "/v1pre3/projects/351862511");
  EXPECT_EQ(p.Name(), "Tumor-Normal WGS 2026");
  EXPECT_EQ(p.Size(), 1873920011264);
  EXPECT_EQ(p.DateCreated().Format(), "2026-02-11T14:05:31Z");
  V2Project link(p);
  EXPECT_EQ(link.Href(), "/v2/projects/351862511");
  EXPECT_EQ(link.ID(), "351862511");
  // The link shares the project's record and uses the project's own paths.
  ASSERT_FALSE(link.Rename("Renamed through the link"));
  EXPECT_EQ(Last().path, "/v1pre3/projects/351862511");
  EXPECT_EQ(p.Name(), "Renamed through the link");
}

TEST_F(ProjectTest, RenameAndFieldUpdates) {
  // Rename sends the name alone, while Update adds the id and, when the description changes, the
  // current name too. An empty name is left out of the body, so the row for it sends just the id
  // and the old name stays.
  struct Case {
    const char* what;
    std::function<base::Error(const Project&)> op;
    ordered_json body;
    std::string name, description;  // the record afterwards
  } cases[] = {
      {"rename", [](const Project& p) { return p.Rename("TN WGS"); }, {{"Name", "TN WGS"}}, "TN WGS",
       "Paired tumor/normal whole genomes, cohort B"},
      {"update name", [](const Project& p) { return p.Update("name", "TN WGS 2"); },
       {{"Id", "351862511"}, {"Name", "TN WGS 2"}}, "TN WGS 2", "Paired tumor/normal whole genomes, cohort B"},
      {"update empty name", [](const Project& p) { return p.Update("name", ""); }, {{"Id", "351862511"}},
       "Tumor-Normal WGS 2026", "Paired tumor/normal whole genomes, cohort B"},
      {"update description", [](const Project& p) { return p.Update("description", "cohort B and C"); },
       {{"Description", "cohort B and C"}, {"Id", "351862511"}, {"Name", "Tumor-Normal WGS 2026"}},
       "Tumor-Normal WGS 2026", "cohort B and C"},
  };
  for (const auto& c : cases) {
    // Rows write to the emulator, so the fixture is loaded again and a new wrapper read; otherwise
    // the second row would start from TN WGS.
    Reload();
    Project p = Get();
    // op takes a const Project, yet the checks below see the new values: the update goes into the
    // record behind the wrapper.
    ASSERT_FALSE(c.op(p)) << c.what;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].method, "POST") << c.what;
    EXPECT_EQ(sent[0].path, "/v1pre3/projects/351862511") << c.what;
    EXPECT_EQ(Body(sent[0]), c.body) << c.what;
    EXPECT_EQ(p.Name(), c.name) << c.what;
    EXPECT_EQ(p.record().Description, c.description) << c.what;
    EXPECT_EQ(p.record().UserOwnedBy.Name, "Dana Whitfield") << c.what;
  }
}

TEST_F(ProjectTest, UnknownFieldAndRefusedUpdates) {
  Project p = Get();
  // Field names match by exact case: name is accepted elsewhere, Name is refused, and the refusal
  // comes before any request.
  for (const char* field : {"Name", "size", "Description"}) {
    base::Error err = p.Update(field, "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), std::string("unknown field '") + field + "', available options are: description, name");
  }
  EXPECT_TRUE(Sent().empty());
  FailNext("POST", "/v1pre3/projects/351862511", 400,
           R"({"ResponseStatus":{"ErrorCode":"BadRequest","Message":"Name is too long"}})");
  base::Error err = p.Update("name", std::string(300, 'n'));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "BadRequest: Name is too long");
  EXPECT_EQ(p.Name(), "Tumor-Normal WGS 2026");
  // Text in the numeric TotalSize makes the reply undecodable, so Rename reports an error even
  // though the request was answered.
  Answer("POST", "/v1pre3/projects/351862511", {{"TotalSize", "a lot"}});
  EXPECT_TRUE(p.Rename("y"));
}

TEST_F(ProjectTest, ListingsOfTheProject) {
  Project p = Get();
  // list builds the paginator, ids reads it to the end with the item type that listing yields, and
  // path and params describe the first request.
  struct Case {
    const char* what;
    std::function<connector::PaginatorPtr()> list;
    std::function<std::vector<std::string>(connector::Paginator&)> ids;
    std::string path;
    std::map<std::string, std::string> params;  // expected query members besides paging
    std::vector<std::string> want;
  } cases[] = {
      {"app results", [&] { return p.AppResults(); }, Ids<AppResult>, "/v1pre3/projects/351862511/appresults", {},
       {"230441117", "230441250"}},
      {"app results by status", [&] { return p.AppResults({ExecutionStatus("Complete"), ExecutionStatus("Aborted")}); },
       Ids<AppResult>, "/v1pre3/projects/351862511/appresults", {{"Statuses", "Complete,Aborted"}},
       {"230441117", "230441250"}},
      {"aborted app results", [&] { return p.AppResults({ExecutionStatus("Aborted")}); }, Ids<AppResult>,
       "/v1pre3/projects/351862511/appresults", {{"Statuses", "Aborted"}}, {"230441250"}},
      {"samples", [&] { return p.Samples({ExecutionStatus("Complete")}); }, Ids<Sample>,
       "/v1pre3/projects/351862511/samples", {{"Statuses", "Complete"}}, {"44102233"}},
      {"app sessions", [&] { return p.AppSessions({ExecutionStatus("Aborted")}); }, Ids<AppSession>, "/v2/appsessions",
       {{"ExecutionStatus", "Aborted"}, {"OutputProjects", "351862511"}}, {"710019988"}},
      {"datasets", [&] { return p.DataSets(); }, Ids<DataSet>, "/v2/projects/351862511/datasets", {},
       {"ds.3f1c9a2b7e", "ds.3f1c9a2b7f", "ds.a0b1c2d3e4"}},
      {"datasets by type", [&] { return p.DataSets({connector::filter::DataSetTypeFilter("norvane.fastq.v1.8")}); },
       Ids<DataSet>, "/v2/projects/351862511/datasets", {{"DatasetTypes", "norvane.fastq.v1.8"}}, {}},
  };
  for (const auto& c : cases) {
    emu().ClearRequests();
    auto pager = c.list();
    // Building a paginator sends nothing; the first request goes out when ids starts reading.
    EXPECT_TRUE(Sent().empty()) << c.what;
    auto ids = c.ids(*pager);
    // An empty want next to a filter means the ids are not compared: the row for datasets by type
    // checks its query only. Without a filter, an empty want would demand an empty listing.
    if (!c.want.empty() || c.params.empty()) {
      EXPECT_EQ(ids, c.want) << c.what;
    }
    auto r = Sent().front();
    EXPECT_EQ(r.method, "GET") << c.what;
    EXPECT_EQ(r.path, c.path) << c.what;
    std::map<std::string, std::string> got;
    for (const auto& [k, v] : r.params) {
      // Paging members are dropped, and what remains must equal params exactly, so a stray
      // parameter fails too. Two statuses arrive as the one value Complete,Aborted.
      if (k != "Offset" && k != "Limit") got[k] = v.front();
    }
    EXPECT_EQ(got, c.params) << c.what;
  }
}

TEST_F(ProjectTest, GetterRunsThroughTheDatasetsInOrder) {
  Project p = Get();
  auto files = p.Getter();
  ASSERT_TRUE(files.ok()) << files.error().message();
  ASSERT_EQ(Sent().size(), 1u);  // the datasets, read now
  EXPECT_EQ(Sent()[0].path, "/v2/projects/351862511/datasets");
  auto total = (*files)->Total();
  ASSERT_TRUE(total.ok()) << total.error().message();
  EXPECT_EQ(*total, 3);
  std::vector<std::pair<std::string, std::string>> seen;  // file id, its dataset
  // The end of the files arrives as an error, told from a real failure by IsEndOfData. Entity()
  // names the dataset of the file just returned, so it is read right after NextFile.
  while (true) {
    auto f = (*files)->NextFile();
    if (!f.ok()) {
      EXPECT_TRUE(connector::IsEndOfData(f.error())) << f.error().message();
      break;
    }
    seen.emplace_back((*f)->FileName(), (*files)->Entity()->ID());
  }
  // The project lists three datasets, but ds.3f1c9a2b7f gives no file and is passed over without
  // ending the run: two files, then one, make the total of 3.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"TN-014-T_S1_L001_R1_001.fastq.gz", "ds.3f1c9a2b7e"},
                      {"TN-014-T_S1_L001_R2_001.fastq.gz", "ds.3f1c9a2b7e"},
                      {"TN-014.hard-filtered.vcf.gz", "ds.a0b1c2d3e4"}}));
  EXPECT_EQ((*files)->Entity(), nullptr);
}

TEST_F(ProjectTest, GetterFailsWhenTheDatasetsCannotBeRead) {
  Project p = Get();
  // The datasets are read while the getter is being made, so this failure comes from Getter itself
  // and not from a later NextFile.
  FailNext("GET", "/v2/projects/351862511/datasets", 500, R"({"ErrorCode":"InternalError","ErrorMessage":"index offline"})");
  auto files = p.Getter();
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().message(), "InternalError: index offline");
}

TEST_F(ProjectTest, NewDatasetsSamplesAndAppResults) {
  Project p = Get();
  models::DataSetType fastq;
  fastq.Id = "common.files";
  // A null session and an empty JSON value are left out of the body, which is compared as text, so
  // member order and the final newline count too.
  auto bare = p.NewDataSet("notes", fastq, nullptr, schema::JsonValue());
  ASSERT_TRUE(bare.ok()) << bare.error().message();
  EXPECT_EQ(Last().path, "/v2/projects/351862511/datasets");
  EXPECT_EQ(Last().body, "{\"Name\":\"notes\",\"DatasetTypeId\":\"common.files\"}\n");
  EXPECT_EQ(bare->record().DataSetType.Id, "common.files");
  EXPECT_EQ(bare->record().Project.Id, "351862511");

  auto session = getter::AppSession(conn_, "710020011");
  ASSERT_TRUE(session.ok());
  auto full = p.NewDataSet("calls", fastq, &*session, json{{"common.files", {{"Lane", 1}}}});
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(Last().body,
            "{\"Name\":\"calls\",\"AppSessionId\":\"710020011\",\"DatasetTypeId\":\"common.files\","
            "\"Attributes\":{\"common.files\":{\"Lane\":1}}}\n");
  EXPECT_EQ(full->record().AppSession.Id, "710020011");
  auto listed = p.DataSets();
  // Three datasets from the fixture plus the two just created; -1 would show a failed count.
  EXPECT_EQ(listed->Total().value_or(-1), 5);

  // Only members that were set are sent. IsPairedEnd was set to false, so it is in the body,
  // unlike the members left untouched.
  models::SampleMetadata md;
  md.Name = "TN-016-T";
  md.SampleId = "TN-016-T";
  md.SampleNumber = 4;
  md.Read1 = 151;
  md.IsPairedEnd = false;
  auto sample = p.NewSample(md);
  ASSERT_TRUE(sample.ok()) << sample.error().message();
  EXPECT_EQ(Last().path, "/v1pre3/projects/351862511/samples");
  EXPECT_EQ(Last().body,
            "{\"Name\":\"TN-016-T\",\"SampleId\":\"TN-016-T\",\"SampleNumber\":4,\"Read1\":151,\"IsPairedEnd\":false}\n");
  EXPECT_EQ(sample->Name(), "TN-016-T");
  EXPECT_FALSE(sample->record().AppSession.Id.empty());

  auto result = p.NewAppResult("report", "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(Last().path, "/v1pre3/projects/351862511/appresults");

  FailNext("POST", "/v2/projects/351862511/datasets", 400,
           R"({"ErrorCode":"BadRequest","ErrorMessage":"Invalid dataset","FormValidationErrors":[{"ControlId":"DatasetTypeId","Message":"unknown type"},{"ControlId":"Name","Message":"taken"}]})");
  auto refused = p.NewDataSet("notes", fastq, nullptr, schema::JsonValue());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "BadRequest: Invalid dataset (DatasetTypeId: unknown type, Name: taken)");
}

TEST_F(ProjectTest, CreatedListedAndDeleted) {
  auto made = creator::Project(conn_, "Pilot 2027", "first look");
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(Last().body, "{\"Name\":\"Pilot 2027\",\"Description\":\"first look\"}\n");
  auto byName = filters::Projects(conn_, {"Pilot 2027"});
  ASSERT_TRUE(byName.ok());
  EXPECT_EQ(Ids<Project>(**byName), std::vector<std::string>{made->ID()});
  EXPECT_EQ(Last().Param("name"), "Pilot 2027");
  // A fresh project has no datasets and so no files.
  auto files = made->Getter();
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_EQ((*files)->Total().value_or(-1), 0);
  ASSERT_FALSE(made->Delete());
  // The second delete meets a project that is already gone; its error puts the path in front of
  // the service's message.
  base::Error again = made->Delete();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.message(), "Unable to delete \"/v1pre3/projects/" + made->ID() +
                                 "\": NotFound: The requested resource was not found: /v1pre3/projects/" + made->ID());
}

TEST_F(ProjectTest, PropertiesOnTheProjectPath) {
  Project p = Get();
  ASSERT_FALSE(p.SetProperties({property::NewString("Lab.Cohort", "cohort", "B")}));
  EXPECT_EQ(Last().path, "/v1pre3/projects/351862511/properties");
  auto all = p.Properties();
  ASSERT_TRUE(all.ok()) << all.error().message();
  // One property in all, so the fixture's project starts without any; the write above has to come
  // before both reads.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0]->Name(), "Lab.Cohort");
  auto one = p.Property("Lab.Cohort");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(Last().path, "/v1pre3/projects/351862511/properties/Lab.Cohort");
}

}  // namespace
}  // namespace cav::cartavokit::entity::types
