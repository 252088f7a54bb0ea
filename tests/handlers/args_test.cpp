// Argument handlers against the platform emulator.
#include "handlers/args.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/trash.h"
#include "cli/args.h"
#include "emulator/emulator.h"
#include "handlers/multipager.h"
#include "support/emulator_fixture.h"

namespace cav::handlers {
namespace {

namespace connector = cartavokit::connector;
namespace types = cartavokit::entity::types;

// A kind that records how it was asked and answers with a trash item,
// which has no file listing.
class RecordingKind : public Entity {
 public:
  // One entry for each lookup, such as "id:77", so a test can also prove that no lookup took
  // place.
  std::vector<std::string> calls;
  base::Result<APIEntity> ByID(const cartavokit::Instance&, const std::string& id) override {
    calls.push_back("id:" + id);
    // The one ID that fails, used to see that a lookup error passes through the handler unchanged.
    if (id == "gone") return base::Error::New("TrashItem not found: gone");
    return APIEntity(std::make_shared<types::TrashItem>());
  }
  base::Result<APIEntity> ByName(const cartavokit::Instance&, const std::string& name) override {
    calls.push_back("name:" + name);
    return APIEntity(std::make_shared<types::TrashItem>());
  }
  std::vector<std::string> DefaultHeaders() override { return {}; }
  base::Result<connector::PaginatorPtr> Filter(const cartavokit::Instance&) override {
    // Filter, Methods and Model give empty answers and leave no trace in calls; just the two
    // lookups are recorded.
    return connector::PaginatorPtr();
  }
  APIEntity Methods() override { return nullptr; }
  std::any Model() override { return {}; }
  std::string Name() override { return "trash"; }
};

TEST(EntityHandlerTest, NameOrIdExactlyOne) {
  // Needs no connection, because RecordingKind ignores the instance it is given.
  cartavokit::Instance instance;
  struct C {
    // An empty call means the kind must not be asked at all, and an empty err means success.
    std::string name, id, call, err;
  } cases[] = {
      {"Old pilot", "", "name:Old pilot", ""},
      {"", "77", "id:77", ""},
      {"", "gone", "id:gone", "TrashItem not found: gone"},
      {"Old pilot", "77", "", "cannot specify both name (--name) and id (--id)"},
      {"", "", "", "either name (--name) or id (--id) must be specified"},
  };
  for (const auto& c : cases) {
    RecordingKind kind;
    // These two are plain strings, so empty means not given. The project and input handlers below
    // use optionals and treat an empty value as a mistake.
    EntityHandler h{c.name, c.id};
    auto e = h.FindInstance(instance, kind);
    // Checked for failures as well: with both or neither given, the refusal must come before any
    // lookup.
    EXPECT_EQ(kind.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    if (c.err.empty()) {
      EXPECT_TRUE(e.ok());
    } else {
      ASSERT_FALSE(e.ok());
      EXPECT_EQ(e.error().message(), c.err);
    }
  }
}

class ArgsEmulatorTest : public cav::testing::EmulatorTest {
 protected:
  cartavokit::Instance Instance() {
    auto i = cartavokit::NewInstance(emu().url(), cav::testing::kDemoToken, cav::testing::kAgent);
    // An ASSERT macro cannot be used here, as it returns without a value and this function has to
    // return an instance.
    EXPECT_TRUE(i.ok());
    return *i;
  }
};

TEST_F(ArgsEmulatorTest, ParentProjectByIdOrExactName) {
  const std::optional<std::string> none;
  struct C {
    // No value means the option was left out, while an empty string means it was given with
    // nothing in it.
    std::optional<std::string> name, id;
    std::string wantId, err;
  } cases[] = {
      {"Exome Validation", none, "349901223", ""},
      {none, "352018730", "352018730", ""},
      {"exome validation", none, "", "no project found with given name"},
      {"Exome", none, "", "no project found with given name"},
      {"Exome Validation", "349901223", "", "cannot specify both project name and ID"},
      {none, none, "", "Neither project name nor project ID specified"},
      // Given with an empty value: refused by name, whatever else is given.
      {"", none, "", "invalid argument for flag `--project-name' (expected a project name): the value is empty"},
      {none, "", "", "invalid argument for flag `--project-id' (expected a project ID): the value is empty"},
      {"", "352018730", "", "invalid argument for flag `--project-name' (expected a project name): the value is empty"},
  };
  // Names must match whole and in case, so both "exome validation" and "Exome" find nothing. The
  // last case gives an empty name with a usable ID and is still refused for the name, so the check
  // for empty values runs before the one for both being given.
  for (const auto& c : cases) {
    ProjectHandler h{c.name, c.id};
    auto p = h.GetProject(Instance());
    if (c.err.empty()) {
      ASSERT_TRUE(p.ok()) << p.error().message();
      EXPECT_EQ(p->ID(), c.wantId);
    } else {
      ASSERT_FALSE(p.ok()) << c.name.value_or("(none)");
      EXPECT_EQ(p.error().message(), c.err);
    }
  }
  ProjectHandler missing{"Nowhere", none};
  // Callers can compare against this error value instead of the message text.
  EXPECT_TRUE(missing.GetProject(Instance()).error() == NoProjectFound());
  ProjectHandler unknown{none, "999"};
  // Only the failure is checked, not its text, unlike the unknown name above.
  EXPECT_FALSE(unknown.GetProject(Instance()).ok());
}

// An option given with an empty value selects nothing: it is refused by name
// and nothing is asked of the service; left out, it means no filter.
TEST_F(ArgsEmulatorTest, EmptyValuesAreRefusedBeforeAnyRequest) {
  // Starts with the closing parenthesis because each want stops just before it; the loop puts the
  // fixed beginning, want and this tail together.
  const std::string empty = "): the value is empty";
  struct C {
    // Wrapped in functions because the handlers are different types, and some take an instance
    // while others build their own.
    std::function<base::Result<Filters>()> filters;
    std::string want;
  } cases[] = {
      {[&] { return ProjectHandler{"", std::nullopt}.Filters(); }, "`--project-name' (expected a project name"},
      {[&] { return ProjectHandler{std::nullopt, ""}.Filters(); }, "`--project-id' (expected a project ID"},
      {[&] { return InputBioSampleHandler{"", std::nullopt}.FiltersOn(Instance()); },
       "`--input-biosample' (expected a biosample name"},
      {[&] { return InputBioSampleHandler{std::nullopt, ""}.FiltersOn(Instance()); },
       "`--input-biosample-id' (expected a biosample ID"},
      {[&] { return InputBioSampleHandler{"", "6012250"}.Filters(); },
       "`--input-biosample' (expected a biosample name"},
      {[&] { return InputRunHandler{""}.FiltersOn(Instance()); }, "`--input-run' (expected a run ID"},
      {[&] { return InputRunHandler{""}.Filters(); }, "`--input-run' (expected a run ID"},
  };
  for (const auto& c : cases) {
    auto f = c.filters();
    ASSERT_FALSE(f.ok()) << c.want;
    EXPECT_EQ(f.error().message(), "invalid argument for flag " + c.want + empty);
  }
  // The empty log covers all the cases at once. It also shows that creating an instance sends
  // nothing, since several cases create one.
  EXPECT_TRUE(emu().Requests().empty());
}

// The service's name filter may return more than the exact name: only exact
// matches count.
TEST(ProjectNameTest, ExactMatchAmongWhatTheServiceReturns) {
  // The name filter is mapped to the Group field and not to Name, which imitates a loose search.
  // Asking for "Harbour survey" returns records 11 and 12, of which only 11 has exactly that name.
  // Asking for "Twin" returns 21 and 22, and both match exactly.
  nlohmann::json fixture = {
      {"accessToken", "tok-1"},
      {"collections",
       {{{"path", "/v1pre3/users/current/projects"},
         {"item", "/v1pre3/projects/{Id}"},
         {"filters", {{"name", "Group"}}},
         {"records",
          {{{"Name", "Harbour survey"}, {"Id", "11"}, {"Group", "Harbour survey"}},
           {{"Name", "Harbour survey (copy)"}, {"Id", "12"}, {"Group", "Harbour survey"}},
           {{"Name", "Twin"}, {"Id", "21"}, {"Group", "Twin"}},
           {{"Name", "Twin"}, {"Id", "22"}, {"Group", "Twin"}}}}}}}};
  emulator::Options options;
  options.fixture = fixture;
  std::string error;
  auto emu = emulator::Emulator::Start(options, &error);
  // Start returns null on failure and puts the reason in error.
  ASSERT_NE(emu, nullptr) << error;
  auto instance = cartavokit::NewInstance(emu->url(), "tok-1", cav::testing::kAgent);
  ASSERT_TRUE(instance.ok());

  auto p = ProjectHandler{"Harbour survey", std::nullopt}.GetProject(*instance);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->ID(), "11");
  auto twin = ProjectHandler{"Twin", std::nullopt}.GetProject(*instance);
  ASSERT_FALSE(twin.ok());
  // Two exact matches are an error of their own; the handler does not pick the first one.
  EXPECT_TRUE(twin.error() == ProjectAmbiguous());
  EXPECT_EQ(twin.error().message(), "project name is ambiguous");
  emu->Stop();
}

TEST_F(ArgsEmulatorTest, InputFilters) {
  {
    InputBioSampleHandler h{"TN-015-N", std::nullopt};
    auto f = h.FiltersOn(Instance());
    ASSERT_TRUE(f.ok()) << f.error().message();
    // The name is resolved first, so the filter carries the ID and not the name that was given.
    EXPECT_EQ(*f, (Filters{{"InputBiosamples", "6012253"}}));
  }
  {
    InputBioSampleHandler h{std::nullopt, "6012250"};
    auto f = h.FiltersOn(Instance());
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(*f, (Filters{{"InputBiosamples", "6012250"}}));
  }
  {
    InputBioSampleHandler h{"TN-099", std::nullopt};
    EXPECT_EQ(h.FiltersOn(Instance()).error().message(), "failed to find biosample with name: TN-099");
    InputBioSampleHandler both{"TN-015-N", "6012253"};
    EXPECT_EQ(both.FiltersOn(Instance()).error().message(), "cannot filter by both biosample name and ID");
    InputBioSampleHandler none;
    // With neither option the result is a success holding no filters, not an error.
    EXPECT_TRUE(none.FiltersOn(Instance())->empty());
  }
  {
    InputRunHandler h{"241122806"};
    auto f = h.FiltersOn(Instance());
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(*f, (Filters{{"InputRuns", "241122806"}}));
    InputRunHandler bad{"404404"};
    auto e = bad.FiltersOn(Instance());
    ASSERT_FALSE(e.ok());
    // Only the beginning is compared, since the rest is the text of the underlying failure.
    EXPECT_EQ(e.error().message().rfind("Failed getting run with ID 404404: ", 0), 0u) << e.error().message();
    EXPECT_TRUE(InputRunHandler{}.Filters()->empty()) << "no option: no instance, no filter";
  }
}

// A failure of the biosample listing itself comes back as it is; only one
// while its items are taken is wrapped.
TEST_F(ArgsEmulatorTest, AFailedBiosampleListingIsReturnedUnchanged) {
  struct C {
    int status;
    // The first answer fails as a request. The second is a valid page whose Id is an object and
    // not text, so it breaks only when the item is read. Its want is just the wrapping prefix.
    std::string body, want;
  } cases[] = {
      {500, R"({"ErrorCode":"Boom","ErrorMessage":"listing down"})", "Boom: listing down"},
      {200, R"({"Items":[{"Id":{"not":"a text"},"BioSampleName":"TN-015-N"}],"Paging":{"TotalCount":1}})",
       "failed to get first biosample from pager: "},
  };
  for (const auto& c : cases) {
    // Removes the fault of the previous pass, so that each answer is tested alone.
    emu().ClearFaults();
    emu().AddFault({"GET", "/v2/biosamples", c.status, c.body, "application/json", std::chrono::milliseconds(0), false, -1});
    auto f = InputBioSampleHandler{"TN-015-N", std::nullopt}.FiltersOn(Instance());
    ASSERT_FALSE(f.ok()) << c.body;
    EXPECT_EQ(f.error().message().substr(0, c.want.size()), c.want) << f.error().message();
    // For the failed request the whole message must match, which proves that no prefix was put in
    // front of it. The other case has a variable tail.
    if (c.status != 200) {
      EXPECT_EQ(f.error().message(), c.want);
    }
  }
  emu().ClearFaults();
}

TEST(StatusFilterTest, OneFilterPerValueInOrder) {
  ExecutionStatusHandler exec{{"Running", "Complete"}};
  // The same key may appear more than once, so Filters is an ordered list of pairs here and
  // repeated values are not merged.
  EXPECT_EQ(exec.Filters(), (Filters{{"ExecutionStatus", "Running"}, {"ExecutionStatus", "Complete"}}));
  EXPECT_EQ(DeliveryStatusHandler{{"Delivered"}}.Filters(), (Filters{{"DeliveryStatus", "Delivered"}}));
  EXPECT_EQ(QcStatusHandler{{"QcPassed"}}.Filters(), (Filters{{"QcStatus", "QcPassed"}}));
  EXPECT_TRUE(QcStatusHandler{}.Filters().empty());

  auto values = ToExecutionStatus(exec.Filters());
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, (std::vector<std::string>{"Running", "Complete"}));
  // The first entry is acceptable, but one foreign key makes the whole conversion fail rather than
  // return a partial list.
  auto bad = ToExecutionStatus({{"ExecutionStatus", "Running"}, {"QcStatus", "QcPassed"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "filter \"QcStatus\" is not an execution status");
  // Leaving out both options is fine when filtering, although GetProject treats the same state as
  // an error.
  EXPECT_TRUE(ProjectHandler{}.Filters()->empty());
}

TEST(MultiPagerTest, ChainsPaginators) {
  auto items = [](std::vector<connector::Item> v) { return connector::PaginatorPtr(connector::NewVirtualPager(std::move(v))); };
  MultiPager none;
  // Without any paginator the end is reported at once, through the same error value that marks the
  // end of a normal listing.
  EXPECT_TRUE(connector::IsEndOfData(none.Next().error()));
  EXPECT_EQ(*none.Total(), 0);

  // The empty paginator comes first, so Next has to move past it instead of reporting the end of
  // data. The total is 0 + 2 + 1 = 3.
  MultiPager m({items({}), items({std::string("a"), std::string("b")}), items({std::string("c")})});
  // Asked before the items are taken, because paginators that are used up are removed from Pages,
  // as the last check shows.
  EXPECT_EQ(*m.Total(), 3);
  std::vector<connector::Item> all;
  ASSERT_FALSE(connector::Expand(m, all));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(std::any_cast<std::string>(all[2]), "c");
  EXPECT_TRUE(m.Pages.empty());

  // Fails with an ordinary error, not the end of data, so that the two can be told apart.
  class Broken : public connector::Paginator {
   public:
    base::Result<connector::Item> Next() override { return base::Error::New("page failed"); }
    base::Result<int64_t> Total() override { return base::Error::New("total failed"); }
  };
  MultiPager b({items({}), std::make_shared<Broken>()});
  // The empty paginator is dropped on the way, and the error of the second is then passed on
  // unchanged.
  EXPECT_EQ(b.Next().error().message(), "page failed");
  EXPECT_EQ(b.Pages.size(), 1u) << "the failing paginator stays";
  EXPECT_EQ(b.Total().error().message(), "total failed");
}

}  // namespace
}  // namespace cav::handlers

namespace cav::handlers {
namespace {

// The handlers that build their own instance use the global connection options.
class GlobalArgsTest : public cav::testing::EmulatorTest {
 protected:
  // The base class goes first because the address of the emulator is needed here, and the old
  // options are saved before anything is overwritten. Config is cleared so that no named
  // configuration gets opened in place of the host and token set here.
  void SetUp() override {
    EmulatorTest::SetUp();
    saved_ = cli::GlobalArgs().Cartavo;
    cli::GlobalArgs().Cartavo.Config.clear();
    cli::GlobalArgs().Cartavo.Host = emu().url();
    cli::GlobalArgs().Cartavo.AccessToken = cav::testing::kDemoToken;
  }
  void TearDown() override {
    // These options are global to the process, so without this step later tests would keep
    // pointing at this emulator.
    cli::GlobalArgs().Cartavo = saved_;
    EmulatorTest::TearDown();
  }

 private:
  cli::options::CartavoInstanceHandler saved_;
};

TEST_F(GlobalArgsTest, GetterOfAnEntityWithoutDownloads) {
  RecordingKind kind;
  // Getter takes no instance and connects through the global options prepared in SetUp. The lookup
  // succeeds, and the error arises only afterwards, from the type of the entity found.
  GetterResult r = EntityHandler{"", "5"}.Getter(kind);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error.message(), "type TrashItem does not support download");
  EXPECT_NE(r.entity, nullptr) << "the entity is still returned";
  EXPECT_EQ(r.container, nullptr);

  // Filters connects by itself too, because a project name has to be turned into its ID before it
  // can be used as a filter.
  auto filters = ProjectHandler{"RNA-Seq Time Course", std::nullopt}.Filters();
  ASSERT_TRUE(filters.ok()) << filters.error().message();
  EXPECT_EQ(*filters, (Filters{{"ProjectId", "352018730"}}));
}

TEST_F(GlobalArgsTest, ConnectionFailureComesFirst) {
  // Names a configuration that cannot be opened, so that building the instance fails.
  cli::GlobalArgs().Cartavo.Config = "no-such-configuration-7f3a";
  RecordingKind kind;
  // Giving both a name and an ID is an error as well, yet the connection error is the one
  // reported: the instance is built before the arguments are checked.
  auto e = EntityHandler{"a", "b"}.Find(kind);
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.error().message().find("could not open config"), std::string::npos) << e.error().message();
  EXPECT_TRUE(kind.calls.empty());
}

}  // namespace
}  // namespace cav::handlers
