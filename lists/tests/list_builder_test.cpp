/*
 * Exercises the list builder from its static catalogue check to the ownership of the finished
 * list. The fixture supplies the file access, criteria and sorter that go into each builder;
 * records are put first, then a list is either grown by hand between InitList and FinishList or
 * built by BuildList. The results are read back as identifiers, capacities and Handle sizes.
 * Errors and the sorter's keys outlive a single build, so some steps depend on what an earlier one
 * left behind.
 */
#include "lists/builders/list_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "foundation/handles.h"
#include "lists/access/file_access.h"
#include "lists/records/list_errors.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/tests/support/list_build_file.h"
#include "testing/foundation/heap_refusal.h"
#include "testing/lists/id_lists.h"
#include "testing/lists/link_records.h"

using lists_testing::IdsOf;

namespace {

// Catalogue fields of member file 15: the text at 140 and the record id.
constexpr std::int32_t kSaleText = 7904;
constexpr std::int32_t kSaleId = 7876;

class ListBuilderTest : public ListBuildFile {
 protected:
  std::vector<std::int32_t> ids(ListBuilder const& builder) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < builder.GetElementCount(); ++i) out.push_back(builder.GetElement(i));
    return out;
  }

  // Handed to the builders as it stands: without sort keys a list stays in index order, and a
  // build that sorts uses the keys up.
  ListSorter sorter;
};

// The buildable identifiers, typed from the list of buildable lists.
std::set<int> BuildableIds() {
  std::set<int> ids;
  // Both ends are included, so range(26, 27) adds two identifiers.
  auto range = [&ids](int from, int to) {
    for (int id = from; id <= to; ++id) ids.insert(id);
  };
  range(1, 10);
  range(17, 22);
  range(26, 27);
  range(29, 29);
  range(38, 41);
  range(70, 70);
  range(72, 73);
  range(78, 81);
  range(109, 109);
  range(114, 114);
  range(122, 126);
  range(134, 134);
  range(136, 136);
  range(141, 145);
  range(153, 157);
  range(161, 165);
  range(167, 168);
  range(173, 183);
  range(206, 207);
  for (int id : {238, 259, 266, 296, 310, 360, 369, 375, 381}) ids.insert(id);
  return ids;
}

TEST(ListBuilderCatalogue, CanBuildExactlyTheCataloguedIdsPerRegion) {
  std::set<int> const buildable = BuildableIds();
  // Guards the typed table itself: a dropped or doubled entry would change the size of the set.
  ASSERT_EQ(buildable.size(), 78u);
  for (char const* region : {"en_US", "en_AU", "en_GB"}) {
    // Identifier 211 depends on the region, so it is kept out of the common set and expected
    // everywhere but in en_AU.
    bool const australia = CKVString(region) == "en_AU";
    for (int id = -1; id <= 400; ++id) {
      bool const expected = buildable.count(id) != 0 || (id == 211 && !australia);
      EXPECT_EQ(ListBuilder::CanBuildList(id, CKVString(region)), expected) << "list " << id << " in " << region;
    }
  }
}

TEST_F(ListBuilderTest, ListGrowsByStepsAndIsTrimmedToItsCount) {
  ListBuilder builder(access(), 80, criteria(), nullptr, sorter);
  builder.InitList();
  EXPECT_EQ(builder.GetCapacity(), 64);
  // Twofold up to a step of 1024, then a step at a time.
  struct Growth {
    std::int32_t count;
    std::int32_t capacity;
  };
  Growth const growths[] = {{64, 64}, {65, 128}, {129, 256}, {513, 1024}, {1024, 1024}, {1025, 2048}};
  // Carries over from row to row, so each row only adds the difference. Identifier n ends up at
  // index n - 1, which the element checks below rely on.
  std::int32_t added = 0;
  for (Growth const& growth : growths) {
    while (added < growth.count) builder.AddToList(++added);
    EXPECT_EQ(builder.GetCapacity(), growth.capacity) << growth.count << " identifiers";
  }
  // Four bytes an identifier: the Handle has the size of the capacity, not of the count, until
  // FinishList trims it.
  EXPECT_EQ(muHandleSize(builder.GetList()), 2048 * 4);
  builder.FinishList();
  EXPECT_EQ(builder.GetCapacity(), 1025);
  EXPECT_EQ(muHandleSize(builder.GetList()), 1025 * 4);
  EXPECT_EQ(builder.GetElement(0), 1);
  EXPECT_EQ(builder.GetElement(1024), 1025);
  // An index outside the list yields 0 rather than an error.
  EXPECT_EQ(builder.GetElement(1025), 0);
  EXPECT_EQ(builder.GetElement(-1), 0);

  // The copy is a Handle of its own that the caller disposes of; the builder keeps its list and
  // goes on growing it below.
  char** copy = builder.GetCopyOfList();
  std::vector<std::int32_t> const copied = IdsOf(copy);
  muDisposeHandle(copy);
  ASSERT_EQ(copied.size(), 1025u);
  EXPECT_EQ(copied.back(), 1025);

  // A trimmed list grows again by a step, and so does one trimmed to no
  // room at all.
  builder.AddToList(1026);
  // The step is 1024 from the trimmed capacity: 1025 + 1024 = 2049, not a doubling.
  EXPECT_EQ(builder.GetCapacity(), 2049);
  EXPECT_EQ(builder.GetElement(1025), 1026);
  builder.InitList();
  builder.FinishList();
  EXPECT_EQ(builder.GetCapacity(), 0);
  builder.AddToList(7);
  EXPECT_EQ(ids(builder), std::vector<std::int32_t>{7});
  EXPECT_EQ(builder.GetCapacity(), 64);
  EXPECT_EQ(builder.GetOwnError(), 0);
}

// The list handed over holds the count and nothing past it, whether the
// trim succeeded (the builder's own Handle) or was refused (a copy).
TEST_F(ListBuilderTest, TakenListHoldsExactlyItsCount) {
  for (bool const trimmed : {true, false}) {
    SCOPED_TRACE(trimmed ? "trimmed" : "trim refused");
    ListBuilder builder(access(), 80, criteria(), nullptr, sorter);
    builder.InitList();
    for (std::int32_t id : {5, 3, 9}) builder.AddToList(id);
    {
      // The argument is how many allocations succeed before one is refused: 0 refuses the trim at
      // once, -1 refuses none. The scope ends before TakeList, which needs memory for its copy
      // when the trim failed.
      HeapRefusal refusal(trimmed ? -1 : 0);
      builder.FinishList();
    }
    EXPECT_EQ(builder.GetCapacity(), trimmed ? 3 : 64);
    char** const own = builder.GetList();
    char** const taken = builder.TakeList();
    ASSERT_NE(taken, nullptr);
    // After a refused trim the builder still has its 64-place Handle, so the Handle taken is a
    // different one with just the 3 identifiers. Either way the taken one is the test's to dispose
    // of.
    EXPECT_EQ(taken == own, trimmed);
    EXPECT_EQ(muHandleSize(taken), 3 * 4);
    EXPECT_EQ(IdsOf(taken), (std::vector<std::int32_t>{5, 3, 9}));
    EXPECT_EQ(builder.GetList() == nullptr, trimmed);
    muDisposeHandle(taken);
  }
}

TEST_F(ListBuilderTest, ListThatCannotGrowFailsTheBuildWithTheMemoryError) {
  // More than one step of 64, so the build has to grow its list: the 65th job meets the refusal.
  for (std::int32_t id = 1; id <= 1025; ++id) put(JobRecord{id, 0, "", 0});
  ListBuilder builder(access(), 80, criteria(), nullptr, sorter);
  std::uint8_t const key[2] = {0, 0};
  {
    // The first step of the list is allocated, its growth is refused; the
    // key walk allocates nothing of its own.
    HeapRefusal refusal(1);
    EXPECT_FALSE(builder.BuildList(13, 3, key, sizeof key, true, false));
  }
  EXPECT_EQ(builder.GetError(), kListErrorMemory);
  EXPECT_EQ(builder.GetList(), nullptr);
  char** const copy = builder.GetCopyOfList();
  EXPECT_EQ(copy, nullptr);
  muDisposeHandle(copy);

  // The same builder is used again, so the memory error is cleared before the final check for 0.
  access().ClearError();
  ASSERT_TRUE(builder.BuildList(13, 3, key, sizeof key, true, false));
  EXPECT_EQ(builder.GetElementCount(), 1025);
  EXPECT_EQ(builder.GetError(), 0);
}

TEST_F(ListBuilderTest, RestrictedWindowsAffectJournalAndSaleListsOnly) {
  put(RestrictedWindows{40, 7, {26, -1, -1, -1}});
  ListUIData restricted(access(), 7, false, false, false);
  ListBuilder builder(access(), 17, criteria(), &restricted, sorter);
  EXPECT_EQ(access().GetUserId(), 7);
  EXPECT_TRUE(builder.IsWindowPasswordRestricted(26));
  // The -1 that fills the record's unused places does not count as a restricted window, nor do
  // numbers past 255.
  for (int window : {-1, 0, 25, 27, 255, 256, 300}) EXPECT_FALSE(builder.IsWindowPasswordRestricted(window)) << window;
  EXPECT_TRUE(builder.SourceRestrictionsApply(7));
  EXPECT_TRUE(builder.SourceRestrictionsApply(15));
  EXPECT_FALSE(builder.SourceRestrictionsApply(9));

  // Another user's record is not this user's.
  ListUIData other(access(), 8, false, false, false);
  ListBuilder unrestricted(access(), 17, criteria(), &other, sorter);
  EXPECT_FALSE(unrestricted.IsWindowPasswordRestricted(26));
  // Member file 7 alone is not enough: the restrictions apply only if the user has a restricted
  // window too.
  EXPECT_FALSE(unrestricted.SourceRestrictionsApply(7));
}

TEST_F(ListBuilderTest, IdsWithoutARowBuildNoList) {
  // Both sides of the catalogue and a gap in it: 11 lies between the ranges 1 to 10 and 17 to 22,
  // and 382 follows the highest identifier.
  for (int id : {0, 11, 382, -1}) {
    ListBuilder builder(access(), id, criteria(), nullptr, sorter);
    EXPECT_FALSE(builder.BuildList()) << id;
    EXPECT_EQ(builder.GetList(), nullptr) << id;
  }
}

TEST_F(ListBuilderTest, SortedListEmptiesTheSorterAnEmptyOneKeepsIt) {
  // Index order: kind, text (empty: see link_list_test.cpp), then the
  // word at 132: 2, 3, 1. By text and then id: 1, 2, 3.
  put(SaleRecord{1, 22, "", 2});
  put(SaleRecord{2, 22, "", 0});
  put(SaleRecord{3, 22, "", 1});
  // Of another kind than the 22 that list 26 takes, so it must appear in neither result.
  put(SaleRecord{4, 23, "", 0});

  ListBuilder unsorted(access(), 26, criteria(), nullptr, sorter);
  ASSERT_TRUE(unsorted.BuildList());
  EXPECT_EQ(ids(unsorted), (std::vector<std::int32_t>{2, 3, 1}));

  sorter.SetFileId(15);
  sorter.AddSort(kSaleText);
  // The texts are all equal, so this second key decides the order.
  sorter.AddSort(kSaleId);
  ListBuilder sorted(access(), 26, criteria(), nullptr, sorter);
  ASSERT_TRUE(sorted.BuildList());
  EXPECT_EQ(ids(sorted), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(sorter.SortCount(), 0);

  // List 266 lists the jobs of level 1, and there are none.
  ListSorter kept(15);
  kept.AddSort(kSaleText);
  kept.AddSort(kSaleId);
  ListBuilder empty(access(), 266, criteria(), nullptr, kept);
  ASSERT_TRUE(empty.BuildList());
  EXPECT_EQ(empty.GetElementCount(), 0);
  // An empty list is still a list: its Handle exists with size 0, whereas a failed build leaves
  // none.
  EXPECT_NE(empty.GetList(), nullptr);
  EXPECT_EQ(muHandleSize(empty.GetList()), 0);
  EXPECT_EQ(kept.SortCount(), 2);
}

}  // namespace
