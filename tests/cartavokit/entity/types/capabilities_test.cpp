/*
 * Checks that the wrapper types offer exactly the capabilities their table rows name. Wrappers()
 * pairs each type name with two sets, one from its base classes and one asked of a value, and the
 * table tests compare both with the row found under that name. The fixture test goes further: it
 * fetches real values from the service, looks up operations on them through As and confirms that
 * each one found sends a request. The remaining tests cover the lookup and the set type on their
 * own.
 */
#include "cartavokit/entity/types/capabilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/capability_table.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/domain.h"
#include "cartavokit/entity/types/file.h"
#include "cartavokit/entity/types/lab_runs_fixture.h"
#include "cartavokit/entity/types/lane.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/pool.h"
#include "cartavokit/entity/types/preprequest.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/entity/types/seqstats.h"
#include "cartavokit/entity/types/token.h"
#include "cartavokit/entity/types/trash.h"
#include "cartavokit/entity/types/user.h"

namespace cav::cartavokit::entity::types {
namespace {

using C = Capability;
using cav::testing::CapabilityName;
using cav::testing::CapabilityTable;
using cav::testing::CapabilityText;
using cav::testing::Offered;
using cav::testing::TableRow;

// For a wrapper that is not an entity both sets come from the type, so the second comparison
// repeats the first.
struct Offering {
  std::string wrapper;
  CapabilitySet byType;          // from the interfaces the type derives from
  CapabilitySet byValue;         // asked of a wrapper value through Entity
};

// Wrappers that are entities are also asked at run time; the others
// (lanes, tokens, ...) only by type.
template <class W>
Offering Of(std::string name) {
  // This must be if constexpr: the discarded branch is not instantiated, so a wrapper that does
  // not derive from Entity never has to be default constructible or accepted by OfferedBy.
  if constexpr (std::is_base_of_v<connector::Entity, W>) {
    W w;
    return {std::move(name), Offered<W>(), OfferedBy(w)};
  } else {
    return {std::move(name), Offered<W>(), Offered<W>()};
  }
}

// The names are lookup keys for TableRow and must match the table's spelling exactly. A new
// wrapper needs an entry here, a row in the table, and a change to the name list and the count of
// 23 further down.
std::vector<Offering> Wrappers() {
  return {
      Of<Application>("Application"),
      Of<AppResult>("AppResult"),
      Of<AppSession>("AppSession"),
      Of<V1AppSession>("V1AppSession"),
      Of<Project>("Project"),
      Of<V2Project>("V2Project"),
      Of<Sample>("Sample"),
      Of<BioSample>("BioSample"),
      Of<DataSet>("DataSet"),
      Of<File>("File"),
      Of<Run>("Run"),
      Of<V2Run>("V2Run"),
      Of<SeqStatItem>("SeqStatItem"),
      Of<Domain>("Domain"),
      Of<Lane>("Lane"),
      Of<LaneLibraryMapping>("LaneLibraryMapping"),
      Of<RunLaneSummary>("RunLaneSummary"),
      Of<Library>("Library"),
      Of<Pool>("Pool"),
      Of<PrepRequest>("PrepRequest"),
      Of<Token>("Token"),
      Of<TrashItem>("TrashItem"),
      Of<User>("User"),
  };
}

TEST(Capabilities, EveryWrapperOffersExactlyItsRowOfTheTable) {
  for (const auto& w : Wrappers()) {
    auto row = TableRow(w.wrapper);
    // Stops the test on an unknown name, since the comparisons dereference row.
    ASSERT_TRUE(row.has_value()) << w.wrapper;
    // Compared as text so that a failure prints names: File gives "Getter", Lane gives "none". The
    // text follows the enum's order, so the order in which a row lists its members does not
    // matter.
    EXPECT_EQ(CapabilityText(w.byType), CapabilityText(*row)) << w.wrapper;
    EXPECT_EQ(CapabilityText(w.byValue), CapabilityText(*row)) << w.wrapper;
  }
}

TEST(Capabilities, TableCoversEveryWrapperOnce) {
  // The views point into the static table, which outlives this set.
  std::set<std::string_view> names;
  for (const auto& row : CapabilityTable()) EXPECT_TRUE(names.insert(row.wrapper).second) << row.wrapper;
  // Equal sizes alone would miss one name replaced by another, so the literal list below pins each
  // name.
  EXPECT_EQ(Wrappers().size(), CapabilityTable().size());
  for (const char* w : {"Application", "AppResult", "AppSession", "V1AppSession", "Project", "V2Project", "Sample",
                        "BioSample", "DataSet", "File", "Run", "V2Run", "SeqStatItem", "Domain", "Lane",
                        "LaneLibraryMapping", "RunLaneSummary", "Library", "Pool", "PrepRequest", "Token",
                        "TrashItem", "User"}) {
    EXPECT_TRUE(names.count(w)) << w;
  }
  // With the 23 literal names all found, a size of 23 leaves no room for an extra row.
  EXPECT_EQ(names.size(), 23u);
}

class CapabilityBehaviourTest : public cav::testing::LabRunsTest {};

// Wrappers read from the service: every operation that the command layer
// finds on a value is one its table row names, and each one it finds goes to
// the service; the row's other operations are not found at all.
TEST_F(CapabilityBehaviourTest, OperationsFoundOnAWrapperAreItsRowAndEachReachesTheService) {
  // The optional separates "not offered" (nullopt) from "offered and tried" (an Error object,
  // which may or may not hold a failure).
  struct Operation {
    Capability capability;
    // Runs the operation when the value offers it; nullopt when it does not.
    // field: a field the value's kind may update.
    std::function<std::optional<base::Error>(const connector::Entity&, const std::string& field)> run;
  };
  // Six of the eleven capabilities are tried here. Putter, Getter, Attributes, Properties and
  // SetProperties are not, so this test says nothing about those parts of a row.
  const Operation operations[] = {
      {C::Rename, [](const connector::Entity& e, const std::string&) -> std::optional<base::Error> {
         if (const auto* i = As<Renamer>(e)) return i->Rename("Renamed by test");
         return std::nullopt;
       }},
      {C::Update, [](const connector::Entity& e, const std::string& field) -> std::optional<base::Error> {
         if (const auto* i = As<Updater>(e)) return i->Update(field, "QcPassed");
         return std::nullopt;
       }},
      {C::Archive, [](const connector::Entity& e, const std::string&) -> std::optional<base::Error> {
         if (const auto* i = As<Archiver>(e)) return i->Archive();
         return std::nullopt;
       }},
      {C::Unarchive, [](const connector::Entity& e, const std::string&) -> std::optional<base::Error> {
         if (const auto* i = As<Unarchiver>(e)) return i->Unarchive();
         return std::nullopt;
       }},
      {C::DeletePreserveMetadata, [](const connector::Entity& e, const std::string&) -> std::optional<base::Error> {
         if (const auto* i = As<PreserveMetadataDeleter>(e)) return i->DeletePreserveMetadata();
         return std::nullopt;
       }},
      {C::Delete, [](const connector::Entity& e, const std::string&) -> std::optional<base::Error> {
         if (const auto* i = As<Deleter>(e)) return i->Delete();
         return std::nullopt;
       }},
  };
  // Moves each getter's result to the heap as its own concrete type. Copying it into a plain
  // Entity would slice off the interfaces that As looks for. A failed fetch becomes a null
  // pointer, which the loop below rejects.
  auto keep = [](auto r) -> std::shared_ptr<connector::Entity> {
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (!r.ok()) return nullptr;
    return std::make_shared<std::decay_t<decltype(*r)>>(std::move(*r));
  };
  // The name selects the table row, so it is the wrapper type and not the getter: getter::Run is
  // held to the V2Run row. The field stays empty where the row has no Update.
  const struct {
    const char* name;
    std::shared_ptr<connector::Entity> entity;
    std::string field;
  } values[] = {
      {"DataSet", keep(getter::DataSet(conn_, "ds.3f1c9a2b7e")), "qc-status"},
      {"V2Run", keep(getter::Run(conn_, "241003371")), ""},
      {"BioSample", keep(getter::BioSample(conn_, "6012250")), "status"},
      {"File", keep(getter::File(conn_, "fl.9001")), ""},
      {"TrashItem", keep(getter::TrashItem(conn_, "tr.60210")), ""},
  };
  for (const auto& [name, entity, field] : values) {
    ASSERT_NE(entity, nullptr) << name;
    auto row = TableRow(name);
    ASSERT_TRUE(row.has_value()) << name;
    for (const auto& op : operations) {
      // Needed before every operation because some of them archive or delete the very entity the
      // next one works on. The wrapper itself is fetched once and reused.
      Reload();
      auto result = op.run(*entity, field);
      const std::string what = std::string(name) + " " + std::string(CapabilityName(op.capability));
      // Checks both directions. V2Run must yield a result for Delete and DeletePreserveMetadata
      // and nullopt for the other four; TrashItem must yield nullopt for all six.
      EXPECT_EQ(result.has_value(), row->Has(op.capability)) << what;
      if (result.has_value()) {
        // Only the sending of a request is required; an error returned by the operation does not
        // fail the test.
        EXPECT_FALSE(Sent().empty()) << what << " sent nothing";
      }
    }
  }
}

TEST(Capabilities, InterfacesAreReachedFromAnEntity) {
  Project p;
  // Held as an Entity so that As has to find the sibling interfaces from the base, as a caller
  // that knows only Entity would.
  const connector::Entity& e = p;
  EXPECT_NE(As<Renamer>(e), nullptr);
  EXPECT_NE(As<GetterEntity>(e), nullptr);
  EXPECT_EQ(As<Archiver>(e), nullptr);
  EXPECT_EQ(As<PutterEntity>(e), nullptr);
  V1AppSession v1;
  EXPECT_NE(As<PropertyLister>(v1), nullptr);
  EXPECT_EQ(As<PropertySetter>(v1), nullptr);
}

// A set of one member answers for that member alone, so Has tests membership and not merely
// whether the set is filled.
TEST(Capabilities, SetMembers) {
  EXPECT_TRUE((CapabilitySet{C::Getter}).Has(C::Getter));
  EXPECT_FALSE((CapabilitySet{C::Getter}).Has(C::Putter));
}

}  // namespace
}  // namespace cav::cartavokit::entity::types
