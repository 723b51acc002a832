/*
 * Sorts handles of record ids by catalogue fields, stored and computed, and checks the resulting
 * order. The fixture puts three cash lines and three job lines under the same ids into an
 * in-memory store, with values chosen so that each sort key gives a different order or a tie.
 * Sorting happens in place on the handle, later keys decide only where earlier ones tie, and full
 * ties keep the order of the input.
 */
#include "lists/sort/criteria_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/handles.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "schema/member_record_sizes.h"
#include "testing/lists/id_lists.h"
#include "testing/lists/memory_file_reads.h"

using lists_testing::IdsOf;
using lists_testing::ListOf;

namespace {

using R = MemoryFileReads;

// Catalogue fields: 3702 a signed 16-bit field of the cash line (member
// file 7) at 102; 26087 the computed id text of a cash line, or of the job
// line of the same id for included types 5 and 6.
constexpr std::int32_t kCashShort = 3702;
constexpr std::int32_t kSortByIdNum = 26087;

class CriteriaSort : public ::testing::Test {
 protected:
  void SetUp() override {
    struct Line {
      std::int32_t id;
      std::int16_t value;
      char const* cash_id;
      char const* job_id;
    };
    for (Line const& l : {Line{1, 5, "30", "1"}, Line{2, -2, "10", "3"}, Line{3, 5, "20", "2"}}) {
      auto& cash = access.AddRecord(7, l.id, schema::defaultRecordLength(7));
      R::PutShort(cash, 102, l.value);
      R::PutText(cash, 112, l.cash_id);
      auto& job = access.AddRecord(9, l.id, schema::defaultRecordLength(9));
      R::PutText(job, 56, l.job_id);
    }
  }

  // The order of the fields is the order of the keys. The handle belongs to this helper, so the
  // ids are copied out before it is freed.
  std::vector<std::int32_t> Sort(std::vector<std::int32_t> const& ids, std::vector<std::int32_t> const& fields) {
    ListSorter sorter(7);
    for (std::int32_t field : fields) sorter.AddSort(field);
    char** list = ListOf(ids);
    EXPECT_TRUE(SortList(criteria, list, data, sorter));
    std::vector<std::int32_t> result = IdsOf(list);
    muDisposeHandle(list);
    EXPECT_EQ(access.HeldCount(), 0);
    return result;
  }

  MemoryFileReads access;
  ComparisonCriteria criteria{access};
  ListUIData data{access};
};

TEST_F(CriteriaSort, SortsByCatalogueAndComputedFields) {
  EXPECT_EQ(Sort({1, 2, 3}, {kSortByIdNum}), (std::vector<std::int32_t>{2, 3, 1}));
  EXPECT_EQ(Sort({1, 2, 3}, {kCashShort, kSortByIdNum}), (std::vector<std::int32_t>{2, 3, 1}));
  EXPECT_EQ(Sort({-3, 2, 1}, {kCashShort}), (std::vector<std::int32_t>{2, -3, 1}));
}

TEST_F(CriteriaSort, ComputedFieldsSeeTheListParameters) {
  // With included type 5 the text comes from the job lines, "1", "3" and "2" for ids 1, 2 and 3,
  // which gives 1, 3, 2.
  data.SetIncludedType(5);
  EXPECT_EQ(Sort({1, 2, 3}, {kSortByIdNum}), (std::vector<std::int32_t>{1, 3, 2}));
}

TEST_F(CriteriaSort, KeysWithoutARowSortAsEmpty) {
  // Field 0 lies in no slot; 70000 is no 16-bit field id.
  EXPECT_EQ(Sort({3, 1, 2}, {0, 70000}), (std::vector<std::int32_t>{3, 1, 2}));
  // The first key is empty for every record, so all tie on it and the second key decides alone.
  EXPECT_EQ(Sort({3, 1, 2}, {70000, kSortByIdNum}), (std::vector<std::int32_t>{2, 3, 1}));
}

}  // namespace
