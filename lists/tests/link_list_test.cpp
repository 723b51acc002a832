#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/byte_order.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/tests/support/list_build_file.h"
#include "testing/lists/link_records.h"

namespace {

using Ids = std::vector<std::int32_t>;

// Jobs of member file 13 by index 3 (level, name, the word at 804): level
// 0 in that order 12, 10, 11; level 1 is 13. The names are empty: the
// kit's collating sequence weighs the empty character highest, and an
// ascending key-prefix search pads with it (a descending one with the
// character weighed lowest, so no descending walk here goes over text).
// Records 30, 31 and 32 of member file 8 by index 12 (the currency at 120,
// then the id): 32 of currency 5, then 30 and 31 of currency 9.
// Lines of member file 7 by index 2 (set, line): set 5 holds 21, 22, 23,
// 24 and 25 in line order, entered in windows 22, 19, -1, 300 and 22; set 6
// holds 26.
class LinkListTest : public ListBuildFile {
 protected:
  void SetUp() override {
    ListBuildFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put(JobRecord{10, 0, "", 2});
    put(JobRecord{11, 0, "", 3});
    put(JobRecord{12, 0, "", 1});
    put(JobRecord{13, 1, "", 0});
    put(WindowLine{25, 5, 4, 22});
    put(WindowLine{21, 5, 0, 22});
    put(WindowLine{23, 5, 2, -1});
    put(WindowLine{22, 5, 1, 19});
    put(WindowLine{24, 5, 3, 300});
    put(WindowLine{26, 6, 0, 19});
    // Index 2 of member file 8 keys on 52 and 56 without duplicates.
    write(RecordImage(8, 31).i32(52, 31).i32(120, 9));
    write(RecordImage(8, 30).i32(52, 30).i32(120, 9));
    write(RecordImage(8, 32).i32(52, 32).i32(120, 5));
  }

  // User 0 (the link lists' user) may not open window 22.
  void restrictWindow22() { put(RestrictedWindows{40, 0, {22, -1, -1, -1}}); }

  // The link list as request 118 builds it: plain list parameters (user 0)
  // and an empty sorter.
  // `fileOrderMost` bounds the keys a walk reads in file order (0: the
  // record walk).
  Ids link(std::int16_t file, int index, std::vector<std::uint8_t> const& key, bool ascending, bool restrict,
           std::size_t fileOrderMost = ListBuilder::kFileOrderMostRecords) {
    ListSorter sorter;
    ListUIData parameters(access());
    ListBuilder builder(access(), 0, criteria(), &parameters, sorter);
    builder.SetFileOrderMostForTesting(fileOrderMost);
    EXPECT_TRUE(builder.BuildList(file, index, key.empty() ? nullptr : key.data(), static_cast<int>(key.size()),
                                  ascending, restrict));
    Ids ids;
    for (std::int32_t i = 0; i < builder.GetElementCount(); ++i) ids.push_back(builder.GetElement(i));
    return ids;
  }
  static std::vector<std::uint8_t> be32(std::int32_t id) {
    std::vector<std::uint8_t> key(4);
    codec::store_be32(key.data(), static_cast<std::uint32_t>(id));
    return key;
  }

  // Whether a record of the member file was ever held: the block's list of
  // held records is made on the first hold and kept.
  bool everHeld(std::int16_t file) { return state().GetMemFCB(file).GetRecCtlCapacity() != 0; }

};

TEST_F(LinkListTest, KeyWalkWithoutCriteriaHoldsNoRecord) {
  std::vector<std::uint8_t> const level0 = {0, 0};
  ASSERT_FALSE(everHeld(13));
  EXPECT_EQ(link(13, 3, level0, true, false), (Ids{12, 10, 11}));
  EXPECT_FALSE(everHeld(13));
  // Restrictions apply to member files 7 and 15 only: on member file 8
  // it is still the key walk.
  restrictWindow22();
  ASSERT_FALSE(everHeld(8));
  EXPECT_EQ(link(8, 12, be32(9), true, true), (Ids{30, 31}));
  EXPECT_FALSE(everHeld(8));

  // A criterion makes it the record walk, which reads the records without
  // holding any.
  criteria().AddCriteriaAndDataField(11, kCmprNE, 13, 8, kDataTypeRecordId);
  EXPECT_EQ(link(13, 3, level0, true, false), (Ids{12, 10}));
  EXPECT_FALSE(everHeld(13));
  EXPECT_EQ(state().GetMemFCB(13).GetNumRecCtlInUse(), 0);
}

// Jobs whose index order is the reverse of the order they lie in the file,
// more of them than one Data Manager call steps over (and enough that their
// positions sort by radix): with a criterion
// the records are read in file order after the keys, yet listed in the
// index's order, as the record walk lists them; past the walk's bound it
// is the record walk.
TEST_F(LinkListTest, CriteriaReadTheRecordsInFileOrderAndListThemInTheIndexs) {
  constexpr std::int32_t kFirst = 100, kJobs = 300;
  for (std::int32_t id = kFirst; id < kFirst + kJobs; ++id) {
    put(JobRecord{id, 0, "", static_cast<std::uint16_t>(1000 - id)});
  }
  put(JobRecord{99, 1, "", 0});
  criteria().AddCriteriaAndDataField(150, kCmprLT, 13, 8, kDataTypeRecordId);
  Ids expected = {12, 10, 11};
  for (std::int32_t id = 149; id >= kFirst; --id) expected.push_back(id);
  std::vector<std::uint8_t> const level0 = {0, 0};
  struct Road {
    char const* name;
    std::size_t most;
  };
  Road const roads[] = {{"file order", ListBuilder::kFileOrderMostRecords},
                        {"the record walk", 0},
                        {"more keys than the bound", kJobs}};
  for (Road const& road : roads) {
    SCOPED_TRACE(road.name);
    EXPECT_EQ(link(13, 3, level0, true, false, road.most), expected);
    // Every level: the key bytes are none.
    Ids every = expected;
    every.insert(every.end(), {13, 99});
    EXPECT_EQ(link(13, 3, {}, true, false, road.most), every);
    EXPECT_EQ(link(13, 3, {0, 2}, true, false, road.most), Ids{});
    EXPECT_EQ(state().GetMemFCB(13).GetNumRecCtlInUse(), 0);
  }
}

TEST_F(LinkListTest, RestrictedWindowLeavesOutItsLinesOnly) {
  restrictWindow22();
  // Window 22 is left out; 19 stays, and so do -1 and 300, which are no
  // window of the set.
  EXPECT_EQ(link(7, 2, be32(5), true, true), (Ids{22, 23, 24}));
  EXPECT_EQ(link(7, 2, be32(5), true, false), (Ids{21, 22, 23, 24, 25}));
  EXPECT_EQ(state().GetMemFCB(7).GetNumRecCtlInUse(), 0);
}

TEST_F(LinkListTest, DescendingIsTheReverseOfAscending) {
  EXPECT_EQ(link(8, 12, be32(9), false, false), (Ids{31, 30}));
  EXPECT_FALSE(everHeld(8));
  EXPECT_EQ(link(7, 2, be32(5), false, false), (Ids{25, 24, 23, 22, 21}));
  restrictWindow22();
  EXPECT_EQ(link(7, 2, be32(5), false, true), (Ids{24, 23, 22}));
}

TEST_F(LinkListTest, NoKeyBytesMatchEveryRecordOfTheIndex) {
  EXPECT_EQ(link(13, 3, {}, true, false), (Ids{12, 10, 11, 13}));
  EXPECT_EQ(link(7, 2, {}, true, false), (Ids{21, 22, 23, 24, 25, 26}));
  EXPECT_EQ(link(8, 12, {}, false, false), (Ids{31, 30, 32}));
  EXPECT_EQ(link(7, 2, be32(7), true, false), Ids{});
}

}  // namespace
