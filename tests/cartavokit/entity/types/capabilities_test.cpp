#include "cartavokit/entity/types/capabilities.h"

#include <gtest/gtest.h>

#include <set>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/domain.h"
#include "cartavokit/entity/types/file.h"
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

struct Offering {
  std::string wrapper;
  CapabilitySet byType;          // from the interfaces the type derives from
  CapabilitySet byValue;         // asked of a wrapper value through Entity
};

// Wrappers that are entities are also asked at run time; the others
// (lanes, tokens, ...) only by type.
template <class W>
Offering Of(std::string name) {
  if constexpr (std::is_base_of_v<connector::Entity, W>) {
    W w;
    return {std::move(name), Offered<W>(), OfferedBy(w)};
  } else {
    return {std::move(name), Offered<W>(), Offered<W>()};
  }
}

std::vector<Offering> Wrappers() {
  return {
      Of<Application>("Application"),
      Of<AppResult>("AppResult"),
      Of<AppSession>("AppSession"),
      Of<V1AppSession>("V1AppSession"),
      Of<Project>("Project"),
      Of<v2Project>("v2Project"),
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
    auto row = Specified(w.wrapper);
    ASSERT_TRUE(row.has_value()) << w.wrapper;
    EXPECT_EQ(w.byType.Text(), row->Text()) << w.wrapper;
    EXPECT_EQ(w.byValue.Text(), row->Text()) << w.wrapper;
  }
}

TEST(Capabilities, TableCoversEveryWrapperOnce) {
  std::set<std::string_view> names;
  for (const auto& row : CapabilityTable()) EXPECT_TRUE(names.insert(row.wrapper).second) << row.wrapper;
  EXPECT_EQ(Wrappers().size(), CapabilityTable().size());
  for (const char* w : {"Application", "AppResult", "AppSession", "V1AppSession", "Project", "v2Project", "Sample",
                        "BioSample", "DataSet", "File", "Run", "V2Run", "SeqStatItem", "Domain", "Lane",
                        "LaneLibraryMapping", "RunLaneSummary", "Library", "Pool", "PrepRequest", "Token",
                        "TrashItem", "User"}) {
    EXPECT_TRUE(names.count(w)) << w;
  }
  EXPECT_EQ(names.size(), 23u);
  EXPECT_FALSE(Specified("Widget").has_value());
}

TEST(Capabilities, RowsOfTheOtherWrappersAsSpecified) {
  struct Case {
    const char* wrapper;
    CapabilitySet want;
  } cases[] = {
      {"BioSample", {C::Rename, C::Update, C::Getter, C::Properties, C::SetProperties}},
      {"DataSet",
       {C::Archive, C::Unarchive, C::Delete, C::DeletePreserveMetadata, C::Update, C::Putter, C::Getter,
        C::Attributes, C::Properties, C::SetProperties}},
      {"File", {C::Getter}},
      {"Run",
       {C::Archive, C::Unarchive, C::Delete, C::DeletePreserveMetadata, C::Rename, C::Getter, C::Properties,
        C::SetProperties}},
      {"V2Run", {C::Delete, C::DeletePreserveMetadata, C::Putter, C::Getter, C::Properties, C::SetProperties}},
      {"SeqStatItem", {}},
      {"TrashItem", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Specified(c.wrapper)->Text(), c.want.Text()) << c.wrapper;
}

TEST(Capabilities, InterfacesAreReachedFromAnEntity) {
  Project p;
  const connector::Entity& e = p;
  EXPECT_NE(As<Renamer>(e), nullptr);
  EXPECT_NE(As<GetterEntity>(e), nullptr);
  EXPECT_EQ(As<Archiver>(e), nullptr);
  EXPECT_EQ(As<PutterEntity>(e), nullptr);
  V1AppSession v1;
  EXPECT_NE(As<PropertyLister>(v1), nullptr);
  EXPECT_EQ(As<PropertySetter>(v1), nullptr);
}

TEST(Capabilities, SetText) {
  EXPECT_EQ(CapabilitySet().Text(), "none");
  EXPECT_EQ((CapabilitySet{C::SetProperties, C::Archive}).Text(), "Archive, SetProperties");
  EXPECT_TRUE((CapabilitySet{C::Getter}).Has(C::Getter));
  EXPECT_FALSE((CapabilitySet{C::Getter}).Has(C::Putter));
}

}  // namespace
}  // namespace cav::cartavokit::entity::types
