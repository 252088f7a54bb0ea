// The entity-kind registry: the kinds and their order, default columns,
// name lookups over listings (exact names, ambiguity, the whole listing
// read), application versions, and map-typed property values; the kinds'
// lookups and listings against the platform emulator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/project.h"
#include "emulator/emulator.h"
#include "base/http.h"
#include "types/kinds.h"
#include "types/property/content_map.h"
#include "types/types.h"

namespace {

namespace connector = cav::cartavokit::connector;
namespace models = cav::cartavokit::entity::models;
namespace w = cav::cartavokit::entity::types;
using cav::types::APIEntity;
using cav::types::EntityPtr;
using nlohmann::json;

// Reduces a registry to the kinds' names in registry order, so one vector comparison checks both
// which kinds are present and where each one stands.
std::vector<std::string> Names(const std::vector<EntityPtr>& kinds) {
  std::vector<std::string> out;
  for (const auto& k : kinds) out.push_back(k->Name());
  return out;
}

TEST(Registry, KindsInOrderWithSampleLastWhenEnabled) {
  const std::vector<std::string> nine = {"appsession", "appresult", "dataset",     "project", "biosample",
                                         "run",        "application", "file", "trash"};
  EXPECT_EQ(Names(cav::types::EntityTypesWith(false)), nine);
  // The longer list is built from the shorter one, so turning samples on may only append. A kind
  // slipped in ahead of the others would shift the first nine names and fail here.
  std::vector<std::string> ten = nine;
  ten.push_back("sample");
  EXPECT_EQ(Names(cav::types::EntityTypesWith(true)), ten);
  // Both registries share the kind values.
  EXPECT_EQ(cav::types::EntityTypesWith(false)[2], cav::types::EntityTypesWith(true)[2]);
}

TEST(Registry, DefaultColumnsByKindName) {
  struct Case {
    std::string kind;
    std::vector<std::string> columns;
  };
  const std::vector<Case> cases = {
      {"appsession", {"Name", "Id", "ExecutionStatus"}},
      {"appresult", {"Id", "Name", "AppSession.Name"}},
      {"dataset", {"Name", "Id", "Project.Name", "DataSetType.Id"}},
      {"project", {"Name", "Id", "TotalSize"}},
      {"biosample", {"BioSampleName", "Id", "ContainerName", "ContainerPosition", "Status"}},
      {"run", {"Name", "Id", "ExperimentName", "Status"}},
      {"application", {"Name", "Id", "VersionNumber"}},
      {"file", {"Name", "Id", "Size"}},
      {"trash", {"Id", "Name", "TotalSize", "TrashStatus", "Type"}},
  };
  // ASSERT_TRUE comes before the dereference because a failed result holds no column list to
  // compare. It leaves the test at once, so a failing kind also stops the rows after it.
  for (const auto& c : cases) {
    auto got = cav::types::GetEntityHeader(c.kind);
    ASSERT_TRUE(got.ok()) << c.kind << ": " << got.error().message();
    EXPECT_EQ(*got, c.columns) << c.kind;
  }
  // The lookup takes only the exact kind name. "Dataset" fails on its capital, "datasets" on its
  // plural, and an empty name is refused instead of falling back to a default. The message quotes
  // the name as given, so the empty one ends in a bare pair of quotes.
  for (std::string bad : {"Dataset", "datasets", "", "gizmo"}) {
    auto got = cav::types::GetEntityHeader(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error().message(), "Unsupported type: Cannot get headers for \"" + bad + "\"");
  }
}

// With RetrieveSamples set, the trash columns shrink from the five in the table above to three:
// TrashStatus and Type drop out and the order of the rest stays the same. The option is read from
// the object, so the listing by kind name does not see it.
TEST(Registry, SamplesOptionChangesTrashColumns) {
  cav::types::TrashEntity trash;
  trash.RetrieveSamples = true;
  EXPECT_EQ(trash.DefaultHeaders(), (std::vector<std::string>{"Id", "Name", "TotalSize"}));
  cav::types::SampleEntity sample;
  EXPECT_EQ(sample.DefaultHeaders(),
            (std::vector<std::string>{"Id", "Name", "SampleMetadata.Name", "SampleMetadata.SampleId", "TotalSize"}));
}

// A kind's zero record (what the column and field lists read) is the record
// its wrapper presents.
TEST(Registry, EachKindsZeroRecordIsItsWrappersRecord) {
  for (const EntityPtr& kind : cav::types::EntityTypesWith(true)) {
    // Both sides are read through RecordOf, first from the kind itself and then from a blank
    // wrapper. The schemas are compared as pointers, so two schemas that merely share a name still
    // count as different, and the names are printed only to help tell a mismatch apart.
    auto zero = cav::cartavokit::entity::RecordOf(kind->Model());
    auto wrapped = cav::cartavokit::entity::RecordOf(kind->Methods()->Model());
    ASSERT_TRUE(zero) << kind->Name();
    ASSERT_TRUE(wrapped) << kind->Name();
    EXPECT_EQ(zero.schema, wrapped.schema) << kind->Name() << ": " << zero.schema->name() << " against "
                                           << wrapped.schema->name();
  }
}

TEST(Registry, PropertyColumns) {
  auto property = std::make_shared<w::Property>();
  struct Case {
    std::string type;
    std::vector<std::string> columns;  // empty: a failure
  };
  // A property's type names a kind, with or without one trailing pair of brackets: "project[]"
  // gives the project columns and plain "dataset" the dataset ones. An unknown kind fails even in
  // brackets, and so does a second pair of brackets.
  const std::vector<Case> cases = {
      {"project[]", {"Name", "Id", "TotalSize"}},
      {"dataset", {"Name", "Id", "Project.Name", "DataSetType.Id"}},
      {"gizmo[]", {}},
      {"project[][]", {}},
  };
  for (const auto& c : cases) {
    // One property serves every row and only its Type is overwritten, so the columns can depend on
    // nothing else in the record.
    property->record().Type = c.type;
    auto got = cav::types::ExtendedPropertyHeaders(*property);
    if (c.columns.empty()) {
      EXPECT_FALSE(got.ok()) << c.type;
    } else {
      ASSERT_TRUE(got.ok()) << c.type << ": " << got.error().message();
      EXPECT_EQ(*got, c.columns) << c.type;
    }
  }
  auto attributes = cav::types::DefaultAttributeHeaders();
  ASSERT_TRUE(attributes.ok()) << attributes.error().message();
  EXPECT_EQ(*attributes, (std::vector<std::string>{"Name", "Value"}));
  auto properties = cav::types::DefaultPropertyHeaders();
  ASSERT_TRUE(properties.ok()) << properties.error().message();
  EXPECT_EQ(*properties, (std::vector<std::string>{"Name", "Description", "Type", "Content"}));
}

// A listing of projects with these names, held in memory.
connector::PaginatorPtr ProjectsNamed(const std::vector<std::string>& names, int* reads = nullptr) {
  // Ids are counted from 1 in the order of the names, so {"a", "a", "c"} becomes the ids 1, 2 and
  // 3. The id in a result therefore shows which of two equal names was picked.
  std::vector<connector::Item> items;
  int i = 0;
  for (const auto& n : names) {
    models::Project p;
    p.Name = n;
    p.Id = std::to_string(++i);
    items.emplace_back(w::Project(nullptr, p));
  }
  // Wraps the in-memory pager and counts the calls to Next, including the last one that finds
  // nothing left. Total is passed through uncounted.
  struct Counting : connector::Paginator {
    connector::StatefulPaginatorPtr inner;
    // Borrowed from the caller and may be null, in which case nothing is counted. When set, the
    // int must outlive the pager, because Next writes through it on each call.
    int* reads;
    cav::base::Result<connector::Item> Next() override {
      if (reads) ++*reads;
      return inner->Next();
    }
    cav::base::Result<int64_t> Total() override { return inner->Total(); }
  };
  auto p = std::make_shared<Counting>();
  p->inner = connector::NewVirtualPager(std::move(items));
  p->reads = reads;
  return p;
}

TEST(NameLookup, ExactUniqueNameOverTheWholeListing) {
  struct Case {
    std::vector<std::string> names;
    std::string wanted;
    std::string id;     // the match, or empty
    std::string error;  // the failure otherwise
  };
  // Names are compared exactly, with no case folding or trimming. "exome validation" picks id 2
  // and passes over the capitalised id 1, while "Twin " and "twin" both miss "Twin". Two equal
  // names are an error and not a first-come match, and an empty listing gives the same failure as
  // a listing without the name.
  const std::vector<Case> cases = {
      {{"Exome Validation", "exome validation"}, "exome validation", "2", ""},
      {{"Twin", "Twin"}, "Twin", "", "ambiguous name Twin: more than one match found"},
      {{"Twin ", "twin"}, "Twin", "", "could not find name Twin"},
      {{}, "x", "", "could not find name x"},
      {{"小麦", "Ω"}, "Ω", "2", ""},
  };
  for (const auto& c : cases) {
    auto p = ProjectsNamed(c.names);
    auto got = cav::types::FindUniqueByName(*p, c.wanted, cav::types::EntityItem<w::Project>());
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.wanted << ": " << got.error().message();
      EXPECT_EQ((*got)->ID(), c.id);
    } else {
      ASSERT_FALSE(got.ok()) << c.wanted;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  // FindUniqueByName reads past the first match; FindFirstByName stops there.
  int reads = 0;
  auto all = ProjectsNamed({"a", "b", "c"}, &reads);
  ASSERT_TRUE(cav::types::FindUniqueByName(*all, "a", cav::types::EntityItem<w::Project>()).ok());
  // Three items and the final call that reports the end make four reads. The match is the first
  // item, but a second "a" could only be ruled out by reading on.
  EXPECT_EQ(reads, 4);
  // Both pagers count into the same int, so it has to go back to zero before the second walk.
  reads = 0;
  auto first = ProjectsNamed({"a", "a", "c"}, &reads);
  auto got = cav::types::FindFirstByName(*first, "a", cav::types::EntityItem<w::Project>());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)->ID(), "1");
  // A single read is enough here, although the second item has the same name. FindFirstByName
  // therefore never notices that the name is ambiguous.
  EXPECT_EQ(reads, 1);
}

TEST(NameLookup, AnItemThatIsNoEntityEndsTheWalk) {
  // The item is plain JSON whose Name does match. A matching field is not enough: the lookup wants
  // an entity, and it fails instead of skipping the item.
  auto p = connector::NewVirtualPager({connector::Item(json{{"Name", "x"}})});
  auto got = cav::types::FindUniqueByName(*p, "x");
  ASSERT_FALSE(got.ok());
  // rfind with position 0 works as a starts-with test. Only the start of the message and the
  // wanted name are pinned, and the type's own spelling between them is left open.
  EXPECT_EQ(got.error().message().rfind("unexpected type ", 0), 0u) << got.error().message();
  EXPECT_NE(got.error().message().find(" looking for x"), std::string::npos);
}

TEST(VersionLookup, ThreePartVersionsAndExactMatches) {
  struct Case {
    std::string version;
    bool valid;
  };
  // Three numeric parts are required. A leading "v" and a suffix after the third part are
  // accepted, so "v2.10.3" and "1.2.3-beta" pass, while two parts, an empty text or letters in
  // place of numbers fail.
  for (const Case& c : std::vector<Case>{{"1.0.0", true}, {"v2.10.3", true}, {"1.2.3-beta", true},
                                         {"1.2", false}, {"", false}, {"a.b.c", false}}) {
    cav::base::Error err = cav::types::ValidateVersion(c.version);
    // An Error is true when it holds a failure, so its negation is what has to equal valid.
    EXPECT_EQ(!err, c.valid) << c.version;
    if (err) {
      EXPECT_EQ(err.message(), "version " + c.version + " is not in expected format (e.g. 1.0.0)");
    }
  }
  // Builds a pager of applications with the ids v1, v2 and so on in the order given, so the id
  // tells which entry matched when version numbers repeat.
  auto versions = [](std::vector<std::string> numbers) {
    std::vector<connector::Item> items;
    int i = 0;
    for (auto& n : numbers) {
      models::Application a;
      a.Id = "v" + std::to_string(++i);
      a.VersionNumber = n;
      items.emplace_back(w::Application(nullptr, a));
    }
    return connector::NewVirtualPager(std::move(items));
  };
  // The pager is a temporary that is gone at the end of this statement. The lookup has to finish
  // reading within the call, and the entity it returns is used after the pager has been destroyed.
  auto one = cav::types::FindAppVersion(*versions({"1.0.0", "1.0.1"}), "1.0.1");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ((*one)->ID(), "v2");
  auto two = cav::types::FindAppVersion(*versions({"1.0.1", "1.0.1"}), "1.0.1");
  EXPECT_EQ(two.error().message(), "ambiguous version 1.0.1: more than one match found");
  auto none = cav::types::FindAppVersion(*versions({"1.0.0"}), "1.0.10");
  EXPECT_EQ(none.error().message(), "could not find version 1.0.10 of application");
}

TEST(ContentMap, EncodesAndDecodesKeyedValues) {
  cav::types::property::ContentMap map;
  // A null element is skipped, and a repeated key replaces the earlier values instead of adding to
  // them. "lane" first holds 1 and ends with 2 and 3, which leaves two keys from four elements.
  ASSERT_FALSE(map.UnmarshalJSON(json::parse(
      R"([{"Key":"lane","Values":["1"]},null,{"Key":"op","Values":["Quill","Ωmega"]},{"Key":"lane","Values":["2","3"]}])")));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map["lane"], (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(map.MarshalJSON(),
            json::parse(R"([{"Key":"lane","Values":["2","3"]},{"Key":"op","Values":["Quill","Ωmega"]}])"));
  // A failed decoding leaves the map as it was.
  for (const char* bad : {R"({"Key":"x"})", R"([{"Key":1}])", R"([{"Key":"x","Values":[1]}])", R"([3])"}) {
    // Each text breaks at a different depth: an object where the array belongs, a key that is no
    // string, a value that is no string, and an element that is neither an object nor null.
    EXPECT_TRUE(map.UnmarshalJSON(json::parse(bad))) << bad;
    EXPECT_EQ(map.size(), 2u) << bad;
  }
  auto made = cav::types::property::ConstructContentMap(nullptr, json::parse(R"([{"Key":"k","Values":[]}])"));
  ASSERT_TRUE(made.ok());
  // The pointer form of any_cast returns null on a type mismatch instead of throwing, so this
  // checks that the result holds exactly a shared_ptr to ContentMap. An empty Values list is valid
  // input.
  EXPECT_NE(std::any_cast<std::shared_ptr<cav::types::property::ContentMap>>(&*made), nullptr);
}

// ---- against the emulator ----

class KindsTest : public ::testing::Test {
 protected:
  // Derived fixtures override this to load other records. It is called from SetUp and not from a
  // constructor, so the override is already in effect.
  virtual std::string Fixture() const { return "commands.json"; }
  // Gives each test its own emulator and points instance_ at it. A failed ASSERT here makes the
  // test framework skip the test body, but TearDown still runs.
  void SetUp() override {
    cav::emulator::Options options;
    options.fixturePath = std::string(CAV_EMULATOR_FIXTURES) + "/" + Fixture();
    std::string error;
    emu_ = cav::emulator::Emulator::Start(options, &error);
    ASSERT_NE(emu_, nullptr) << error;
    auto host = connector::Url::Parse(emu_->url());
    ASSERT_TRUE(host.ok());
    instance_.Host = *host;
    instance_.AccessToken = emu_->accessToken();
    instance_.UserAgent = "CartavoCLI/1.7.1";
    instance_.Client = cav::base::http::NewCurlClient();
  }
  void TearDown() override {
    // emu_ is null when the emulator did not start, and TearDown is reached in that case too.
    if (emu_) emu_->Stop();
  }
  // Writes each logged request as method, path and raw query, with the question mark only if there
  // is a query. The query stays encoded, so expected values have to spell a space as "+" and a
  // comma as "%2C".
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : emu_->Requests()) out.push_back(r.method + " " + r.path + (r.rawQuery.empty() ? "" : "?" + r.rawQuery));
    return out;
  }
  // Walks the listing to its end and collects the ids. An item of another type becomes "?", so it
  // shows up as a mismatch instead of vanishing. Returning an empty error tells the walk to go on.
  std::vector<std::string> IdsOf(const connector::PaginatorPtr& p) {
    std::vector<std::string> ids;
    cav::base::Error err = connector::Walk(*p, [&](connector::Item& item) -> cav::base::Error {
      if (auto* d = std::any_cast<w::DataSet>(&item)) ids.push_back(d->ID());
      else if (auto* s = std::any_cast<w::AppSession>(&item)) ids.push_back(s->ID());
      else ids.push_back("?");
      return {};
    });
    // This has to be an EXPECT, because the ASSERT macros return without a value and do not
    // compile in a function that returns a vector.
    EXPECT_FALSE(err) << err.message();
    return ids;
  }

  // The kind named name fetches id with the one request given, into the
  // wrapper its Methods gives.
  void ExpectFetchedById(const std::string& name, const std::string& id, const std::string& request) {
    EntityPtr kind;
    for (const EntityPtr& k : cav::types::EntityTypesWith(true)) {
      if (k->Name() == name) kind = k;
    }
    ASSERT_NE(kind, nullptr) << name;
    // The helper runs several times against one emulator, so the log is emptied first. Otherwise
    // Paths would also hold the requests of earlier kinds.
    emu_->ClearRequests();
    auto got = kind->ByID(instance_, id);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().message();
    EXPECT_EQ((*got)->ID(), id) << name;
    const APIEntity blank = kind->Methods();
    // typeid on a reference to a polymorphic object gives the type of the object behind it, so the
    // references compare the concrete wrappers and not the common base.
    const connector::Entity& fetched = **got;
    const connector::Entity& empty = *blank;
    EXPECT_EQ(typeid(fetched), typeid(empty)) << name;
    EXPECT_EQ(Paths(), std::vector<std::string>{request}) << name;
  }

  std::unique_ptr<cav::emulator::Emulator> emu_;
  cav::cartavokit::Instance instance_;
};

TEST_F(KindsTest, ProjectByNameIsExactAfterTheServiceFilter) {
  cav::types::ProjectEntity kind;
  auto got = kind.ByName(instance_, "exome validation");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((*got)->ID(), "4100003");
  auto twins = kind.ByName(instance_, "Twin Panel");
  // Both fixture projects with this name pass the service's filter, and the client turns that into
  // an error instead of choosing one.
  EXPECT_EQ(twins.error().message(), "ambiguous name Twin Panel: more than one match found");
  auto paths = Paths();
  ASSERT_FALSE(paths.empty());
  // The log still holds both lookups, and front is the first of them. The name goes out as a
  // filter with its space written as "+", and the exact comparison follows on what comes back.
  EXPECT_EQ(paths.front(), "GET /v1pre3/users/current/projects?Limit=200&Offset=0&name=exome+validation");
}

TEST_F(KindsTest, DatasetListingFiltersOrWalksProjects) {
  cav::types::DataSetEntity kind;
  auto all = kind.Filter(instance_);
  ASSERT_TRUE(all.ok()) << all.error().message();
  // Without options: every project's datasets, project by project.
  EXPECT_EQ(IdsOf(*all), (std::vector<std::string>{"ds.51a0", "ds.51a1", "ds.51a3", "ds.51a2"}));
  EXPECT_EQ(Paths().front(), "GET /v1pre3/users/current/projects?Limit=200&Offset=0");
  emu_->ClearRequests();
  // Setting Like or Not switches the listing from walking the projects to one filtered request.
  // Like values are marked with "~" and Not values with "-", joined by a comma that is encoded as
  // "%2C". The data set ds.51a2 drops out of the result.
  kind.Like = {"fastq"};
  kind.Not = {"common.files"};
  auto filtered = kind.Filter(instance_);
  ASSERT_TRUE(filtered.ok()) << filtered.error().message();
  EXPECT_EQ(IdsOf(*filtered), (std::vector<std::string>{"ds.51a0", "ds.51a1", "ds.51a3"}));
  auto paths = Paths();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_NE(paths[0].find("DatasetTypes=~fastq%2C-common.files"), std::string::npos) << paths[0];
}

TEST_F(KindsTest, FileKindNeitherListsNorFindsByName) {
  cav::types::FileEntity kind;
  // Both calls are refused by the client itself, which the empty request log at the end confirms.
  EXPECT_EQ(kind.Filter(instance_).error().message(), "cannot iterate over all files");
  EXPECT_EQ(kind.ByName(instance_, "x").error().message(), "cannot get file by name, use ID instead");
  EXPECT_TRUE(Paths().empty());
}

TEST_F(KindsTest, AppSessionFiltersInOrderUnderAParentProject) {
  cav::types::AppSessionEntity kind;
  kind.ExecutionStatus.Status = {"Complete"};
  kind.QCStatus.Status = {"QcPassed"};
  // A parent project costs one request more: the project is fetched first, and its id then goes
  // into the listing as OutputProjects. The checks on the second request look for each parameter
  // separately, so they do not pin the order.
  kind.ParentProject.ID = "4100001";
  auto got = kind.Filter(instance_);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(IdsOf(*got), (std::vector<std::string>{"8100001"}));
  auto paths = Paths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "GET /v1pre3/projects/4100001");
  EXPECT_NE(paths[1].find("ExecutionStatus=Complete"), std::string::npos) << paths[1];
  EXPECT_NE(paths[1].find("OutputProjects=4100001"), std::string::npos) << paths[1];
  EXPECT_NE(paths[1].find("QcStatus=QcPassed"), std::string::npos) << paths[1];
}

TEST_F(KindsTest, ApplicationByNameAndVersion) {
  cav::types::ApplicationEntity kind;
  kind.Version = "2.1.0";
  auto got = kind.ByName(instance_, "Ferrite Aligner");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((*got)->ID(), "9100001");
  // A two-part version fails before any request.
  emu_->ClearRequests();
  // The same kind object is reused with only Version changed, so the failure can come from nothing
  // but the missing third part.
  kind.Version = "2.1";
  EXPECT_FALSE(kind.ByName(instance_, "Ferrite Aligner").ok());
  EXPECT_TRUE(Paths().empty());
}

TEST_F(KindsTest, EachKindFetchesByIdIntoItsOwnWrapper) {
  struct Case {
    std::string kind, id, request;
  };
  // The full request is spelled out because the kinds do not share one API version: some are read
  // under v2 and others under v1pre3. The two kinds left out here are covered with the other
  // fixture below.
  const std::vector<Case> cases = {
      {"appsession", "8100001", "GET /v2/appsessions/8100001"},
      {"dataset", "ds.51a0", "GET /v2/datasets/ds.51a0"},
      {"project", "4100001", "GET /v1pre3/projects/4100001"},
      {"biosample", "6200001", "GET /v2/biosamples/6200001"},
      {"run", "7100001", "GET /v1pre3/runs/7100001"},
      {"application", "9100001", "GET /v1pre3/applications/9100001"},
      {"file", "fl.7001", "GET /v2/files/fl.7001"},
      {"trash", "tr.41", "GET /v1pre3/trash/tr.41"},
  };
  // A failed ASSERT inside the helper leaves only the helper, so the remaining kinds are still
  // tried.
  for (const auto& c : cases) ExpectFetchedById(c.kind, c.id, c.request);
}

// The kinds whose records only the other fixture holds.
class MoreKindsTest : public KindsTest {
 protected:
  std::string Fixture() const override { return "kinds.json"; }
};

TEST_F(MoreKindsTest, EachKindFetchesByIdIntoItsOwnWrapper) {
  // With these two, the by-id checks reach all ten kinds of the registry.
  ExpectFetchedById("appresult", "520001", "GET /v1pre3/appresults/520001");
  ExpectFetchedById("sample", "9", "GET /v1pre3/samples/9");
}

}  // namespace
