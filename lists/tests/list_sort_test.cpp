#include "lists/sort/list_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "lists/access/collating_compare.h"
#include "lists/records/data_type.h"
#include "lists/request/comparison_criteria.h"
#include "lists/tests/support/collating_reference.h"
#include "testing/captured_stderr.h"
#include "testing/lists/id_lists.h"
#include "testing/lists/memory_file_reads.h"

using lists_testing::IdsOf;
using lists_testing::ListOf;

namespace {

// Field ids of the fixture's records, and their DataTypes: a 32-bit number,
// a double amount and a text of 10 characters.
constexpr std::int32_t kNumber = 3701, kAmount = 3702, kName = 3703, kNoRow = 3799;
constexpr std::int32_t kNumberType = 5, kAmountType = 11, kTextType = 16;

// Records with their field values, as the catalogue would read them.
class RecordSource : public SortFieldSource {
 public:
  struct Record {
    std::int32_t number = 0;
    double amount = 0;
    std::string name;
  };
  std::map<std::int32_t, Record> records;
  std::vector<std::int32_t> held;
  std::vector<std::int32_t> kept;  // records the reads keep, giving them without a hold
  int reads = 0;
  int holding = 0;

  bool DescribeField(std::int32_t field_id, Field& field) override {
    switch (field_id) {
      case kNumber: field = {kNumberType, 4}; return true;
      case kAmount: field = {kAmountType, 8}; return true;
      case kName: field = {kTextType, 10}; return true;
      default: return false;
    }
  }
  bool UseRecord(short file_id, std::int32_t record_id) override {
    EXPECT_EQ(file_id, 7);
    EXPECT_EQ(holding, 0);
    held.push_back(record_id);
    if (!records.contains(record_id)) return false;
    ++holding;
    return true;
  }
  void ReleaseRecord(short, std::int32_t) override { --holding; }
  bool KeepRecord(short, std::int32_t record_id) override {
    return std::find(kept.begin(), kept.end(), record_id) != kept.end();
  }
  void ReadField(std::int32_t record_id, std::int32_t field_id, std::uint8_t* value) override {
    ++reads;
    auto const found = records.find(record_id);
    if (found == records.end()) return;
    Record const& r = found->second;
    if (field_id == kNumber) codec::store_be32(value, static_cast<std::uint32_t>(r.number));
    if (field_id == kAmount) codec::store_be_f64(value, r.amount);
    if (field_id == kName) std::memcpy(value, r.name.data(), std::min<std::size_t>(r.name.size(), 255));
  }
  int CompareData(std::int32_t data_type, std::uint8_t const* a, std::uint8_t const* b) override {
    auto order = [](auto x, auto y) { return x < y ? 0 : y < x ? 4 : 2; };
    if (data_type == kNumberType) {
      return order(static_cast<std::int32_t>(codec::load_be32(a)), static_cast<std::int32_t>(codec::load_be32(b)));
    }
    if (data_type == kAmountType) return order(codec::load_be_f64(a), codec::load_be_f64(b));
    int const c = std::strcmp(reinterpret_cast<char const*>(a), reinterpret_cast<char const*>(b));
    return c < 0 ? 0 : c > 0 ? 4 : 2;
  }
};

std::vector<std::int32_t> Sorted(SortFieldSource& source, std::vector<std::int32_t> const& ids,
                                 std::vector<SortType> const& keys, short file_id = 7) {
  char** list = ListOf(ids);
  EXPECT_TRUE(SortRecordList(list, file_id, keys, source));
  std::vector<std::int32_t> result = IdsOf(list);
  muDisposeHandle(list);
  return result;
}

SortType Ascending(std::int32_t field) { return SortType{field, -1, -1, 0}; }

class ListSort : public ::testing::Test {
 protected:
  void SetUp() override {
    source.records = {
        {1, {30, 1.5, "Smith"}}, {2, {10, 2.5, "Jones"}}, {3, {20, 1.5, "Smith"}},
        {4, {10, 0.5, "Adams"}}, {5, {30, 2.5, "Jones"}}, {6, {10, 1.5, "Smith"}},
    };
  }
  RecordSource source;
};

TEST_F(ListSort, EqualTextsKeepTheBuildersOrder) {
  EXPECT_EQ(Sorted(source, {6, 5, 4, 3, 2, 1}, {Ascending(kName)}),
            (std::vector<std::int32_t>{4, 5, 2, 6, 3, 1}));
  // Each element is read once per key, its record held while it is read:
  // in the order of the identifiers, the list's last element last.
  EXPECT_EQ(source.reads, 6);
  EXPECT_EQ(source.held, (std::vector<std::int32_t>{2, 3, 4, 5, 6, 1}));
  EXPECT_EQ(source.holding, 0);
}

// Records the reads keep are read without a hold, in the same order; the
// list's last element is held all the same, so the Data Manager ends as
// before.
TEST_F(ListSort, KeptRecordsAreReadWithoutAHoldSaveTheListsLastElement) {
  struct Case {
    std::vector<std::int32_t> kept;
    std::vector<std::int32_t> held;
  };
  for (Case const& c : {Case{{1, 2, 3, 4, 5, 6}, {1}}, Case{{2, 4}, {3, 5, 6, 1}}, Case{{}, {2, 3, 4, 5, 6, 1}}}) {
    SCOPED_TRACE(c.held.size());
    source.kept = c.kept;
    source.held.clear();
    source.reads = 0;
    EXPECT_EQ(Sorted(source, {6, 5, 4, 3, 2, 1}, {Ascending(kName)}),
              (std::vector<std::int32_t>{4, 5, 2, 6, 3, 1}));
    EXPECT_EQ(source.reads, 6);
    EXPECT_EQ(source.held, c.held);
    EXPECT_EQ(source.holding, 0);
  }
}

TEST_F(ListSort, LaterKeysSortTheRunsOfEarlierOnes) {
  EXPECT_EQ(Sorted(source, {1, 2, 3, 4, 5, 6}, {Ascending(kNumber), Ascending(kName)}),
            (std::vector<std::int32_t>{4, 2, 6, 3, 5, 1}));
  SortType descending = Ascending(kAmount);
  descending.flags = SortType::kDescending;
  EXPECT_EQ(Sorted(source, {1, 2, 3, 4, 5, 6}, {Ascending(kNumber), descending}),
            (std::vector<std::int32_t>{2, 6, 4, 3, 5, 1}));
  // A grouped leading key is not sorted, only divides the runs.
  SortType grouped = Ascending(kNumber);
  grouped.flags = SortType::kGrouped;
  EXPECT_EQ(Sorted(source, {5, 1, 2, 6, 4}, {grouped, Ascending(kAmount)}),
            (std::vector<std::int32_t>{1, 5, 4, 6, 2}));
}

TEST_F(ListSort, ListsThatDoNotMoveAndRecordsItDoesNotHold) {
  EXPECT_EQ(Sorted(source, {5}, {Ascending(kName)}), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(Sorted(source, {5, 4, 3}, {}), (std::vector<std::int32_t>{5, 4, 3}));
  SortType grouped = Ascending(kName);
  grouped.flags = SortType::kGrouped;
  EXPECT_EQ(Sorted(source, {5, 4, 3}, {grouped}), (std::vector<std::int32_t>{5, 4, 3}));
  // A key without a descriptor sorts as empty: the order stays.
  EXPECT_EQ(Sorted(source, {5, 4, 3}, {Ascending(kNoRow)}), (std::vector<std::int32_t>{5, 4, 3}));
  EXPECT_EQ(Sorted(source, {5, 4, 1}, {Ascending(kNoRow), Ascending(kNumber)}),
            (std::vector<std::int32_t>{4, 5, 1}));
  // No sort file, or none of the 47 member files: no record held.
  source.held.clear();
  EXPECT_EQ(Sorted(source, {3, 4}, {Ascending(kNumber)}, 0), (std::vector<std::int32_t>{4, 3}));
  EXPECT_EQ(Sorted(source, {3, 4}, {Ascending(kNumber)}, 48), (std::vector<std::int32_t>{4, 3}));
  EXPECT_TRUE(source.held.empty());
  char** empty = muAllocHandle(0);
  std::vector<SortType> const keys{Ascending(kNumber)};
  EXPECT_TRUE(SortRecordList(empty, 7, keys, source));
  EXPECT_TRUE(SortRecordList(nullptr, 7, keys, source));
  muDisposeHandle(empty);
}

TEST_F(ListSort, NegativeIdentifiersReadThePositiveRecordAndStayNegative) {
  EXPECT_EQ(Sorted(source, {-1, 2, -3, INT32_MIN}, {Ascending(kNumber)}),
            (std::vector<std::int32_t>{INT32_MIN, 2, -3, -1}));
  EXPECT_EQ(source.held, (std::vector<std::int32_t>{1, 2, 3, 0}));
  // Record 0 could not be held, and is not given back.
  EXPECT_EQ(source.holding, 0);
}

// Record images whose number fields lie at known bytes (FieldRange), the
// records of `inMemory` also held in memory: a number key is read there,
// as ReadField would read it, and every other read goes through ReadField.
class ImageSource : public RecordSource {
 public:
  static constexpr std::uint32_t kNumberAt = 20, kAmountAt = 24;
  std::map<std::int32_t, std::vector<std::uint8_t>> images;
  std::vector<std::int32_t> inMemory;

  void Add(std::int32_t id, std::int32_t number, double amount, std::size_t size = 32) {
    std::vector<std::uint8_t>& image = images[id];
    image.assign(32, 0);
    codec::store_be32(&image[kNumberAt], static_cast<std::uint32_t>(number));
    codec::store_be_f64(&image[kAmountAt], amount);
    image.resize(size);
    records[id] = {};
  }
  bool FieldRange(short, std::int32_t field_id, std::size_t, std::uint32_t& at, std::uint32_t& length) override {
    if (field_id == kNumber) at = kNumberAt, length = 4;
    if (field_id == kAmount) at = kAmountAt, length = 8;
    return field_id == kNumber || field_id == kAmount;
  }
  bool RecordInMemory(short, std::int32_t record_id, std::uint8_t const*& bytes, std::int32_t& length) override {
    if (std::find(inMemory.begin(), inMemory.end(), record_id) == inMemory.end()) return false;
    bytes = images.at(record_id).data();
    length = static_cast<std::int32_t>(images.at(record_id).size());
    return true;
  }
  // The bytes of the image, zeros where it ends before them.
  void ReadField(std::int32_t record_id, std::int32_t field_id, std::uint8_t* value) override {
    ++reads;
    std::vector<std::uint8_t> const& image = images.at(record_id);
    std::uint32_t at = 0, length = 0;
    if (!FieldRange(7, field_id, 8, at, length) || at + length > image.size()) return;
    std::memcpy(value, &image[at], length);
  }
};

TEST(ListSortInPlace, NumbersOfRecordsInMemoryReadThereAsReadFieldReadsThem) {
  struct Case {
    std::vector<std::int32_t> inMemory;
    int reads;  // through ReadField: two keys of each record not in memory
  };
  for (Case const& c : {Case{{}, 16}, Case{{1, 2, 3, 4, 5, 6, 7, 8}, 0}, Case{{2, 4, 7}, 10}}) {
    SCOPED_TRACE(c.reads);
    ImageSource source;
    source.Add(1, 30, 1.5);
    source.Add(2, 10, 2.5);
    source.Add(3, 20, 1.5);
    source.Add(4, 10, 0.5);
    source.Add(5, 30, 2.5);
    source.Add(6, -5, 1.0);
    source.Add(7, 40, 9.0, 22);  // ends inside its number: both read as zeros
    source.Add(8, 10, 0.5);
    source.inMemory = c.inMemory;
    EXPECT_EQ(Sorted(source, {8, 7, 6, 5, 4, 3, 2, 1}, {Ascending(kNumber), Ascending(kAmount)}),
              (std::vector<std::int32_t>{6, 7, 8, 4, 2, 3, 1, 5}));
    EXPECT_EQ(source.reads, c.reads);
    EXPECT_EQ(source.holding, 0);
  }
}

TEST_F(ListSort, ElevenKeysSortByTenAndSayItOnce) {
  // Ten keys that leave the order to the eleventh, which is not used.
  std::vector<SortType> keys(10, Ascending(kNoRow));
  keys.push_back(Ascending(kNumber));
  std::vector<std::int32_t> result;
  std::string const log = testing_support::captured_stderr([&] { result = Sorted(source, {1, 2, 3}, keys); });
  EXPECT_EQ(result, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_NE(log.find("11 sort keys, the list is sorted by the first 10"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

// The sort as first written: an in-place merge that shifts the left run up
// to put the right element in front, reading each value at each comparison.
void InPlaceDoSort(std::vector<std::uint32_t>& index, std::size_t first, std::size_t last,
                   std::function<int(std::uint32_t, std::uint32_t)> const& compare, int right_first) {
  std::size_t const m = last - first + 1;
  if (m < 2) return;
  for (std::size_t w = 1; w < m; w *= 2) {
    for (std::size_t s = 0; s + w < m; s += 2 * w) {
      std::size_t i = s, left_end = s + w, j = s + w;
      std::size_t const right_end = std::min(s + 2 * w, m);
      while (i < left_end && j < right_end) {
        if (compare(index[first + i], index[first + j]) == right_first) {
          std::uint32_t const moved = index[first + j];
          std::memmove(&index[first + i + 1], &index[first + i], (j - i) * sizeof(std::uint32_t));
          index[first + i] = moved;
          ++left_end;
          ++j;
        }
        ++i;
      }
    }
  }
}

std::vector<std::int32_t> InPlaceSort(RecordSource& source, std::vector<std::int32_t> const& ids,
                                      std::vector<SortType> const& keys) {
  std::size_t const n = ids.size();
  std::vector<std::uint32_t> index(n);
  for (std::size_t i = 0; i < n; ++i) index[i] = static_cast<std::uint32_t>(i);
  auto compare_by = [&](std::size_t k) {
    return [&, k](std::uint32_t a, std::uint32_t b) {
      SortFieldSource::Field field;
      source.DescribeField(keys[k].fieldId, field);
      std::uint8_t va[256] = {}, vb[256] = {};
      source.ReadField(ids[a], keys[k].fieldId, va);
      source.ReadField(ids[b], keys[k].fieldId, vb);
      return source.CompareData(field.dataType, va, vb);
    };
  };
  for (std::size_t k = 0; k < keys.size(); ++k) {
    int const right_first = (keys[k].flags & SortType::kDescending) ? 0 : 4;
    std::size_t start = 0;
    while (start < n) {
      std::size_t end = start + 1;
      while (end < n) {
        bool equal = true;
        for (std::size_t j = 0; j < k && equal; ++j) equal = compare_by(j)(index[end - 1], index[end]) == 2;
        if (!equal) break;
        ++end;
      }
      InPlaceDoSort(index, start, end - 1, compare_by(k), right_first);
      start = end;
    }
  }
  std::vector<std::int32_t> result(n);
  for (std::size_t i = 0; i < n; ++i) result[i] = ids[index[i]];
  return result;
}

// The records are listed in identifier order, then out of it (some twice),
// so that the visit by record differs from the list's order the ties keep.
TEST(ListSortOrder, MatchesTheInPlaceMergeWithTiesAndNaNAmounts) {
  std::mt19937 random(20061010);
  for (int round = 0; round < 40; ++round) {
    RecordSource source;
    std::size_t const n = 1 + random() % 300;
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t const id = static_cast<std::int32_t>(i + 1);
      double const amount = random() % 7 == 0 ? std::nan("") : static_cast<double>(random() % 4);
      source.records[id] = {static_cast<std::int32_t>(random() % 5), amount, std::string(1, char('a' + random() % 3))};
      ids.push_back(id);
    }
    if (round % 2 == 1) {
      for (std::size_t i = 0; i < n / 8; ++i) ids.push_back(ids[random() % n]);
      std::shuffle(ids.begin(), ids.end(), random);
    }
    SortType descending = Ascending(kName);
    descending.flags = SortType::kDescending;
    std::vector<SortType> const keys{Ascending(kAmount), Ascending(kNumber), descending};
    ASSERT_EQ(Sorted(source, ids, keys, 0), InPlaceSort(source, ids, keys)) << "round " << round;
  }
}

// Texts compared as the criteria compare them, through a company file's
// collating sequence.
class CollatedReads : public MemoryFileReads {
 public:
  int CompareUsingAlternateSequenceTable(CKVString const& a, CKVString const& b) const override {
    return CompareCollated(std::string_view(a, static_cast<std::size_t>(a.GetSizeOfString())),
                           std::string_view(b, static_cast<std::size_t>(b.GetSizeOfString())), false);
  }
  int CompareCollated(std::string_view a, std::string_view b, bool fold_case) const override {
    return CompareCollating(weights.data(), a, b, fold_case);
  }
  bool MakeTextRanks(bool fold_case, CollatingRanks& ranks) const override {
    return ranked && MakeCollatingRanks(weights.data(), fold_case, ranks);
  }
  std::array<std::int16_t, 256> const weights = lists_testing::LetterWeights();
  bool ranked = false;  // the sort compares keys of ranks, else the texts
};

class CollatedSource : public RecordSource {
 public:
  CollatedSource(std::int32_t text_type, bool ranked) : mTextType(text_type) { reads.ranked = ranked; }
  bool DescribeField(std::int32_t field_id, Field& field) override {
    if (!RecordSource::DescribeField(field_id, field)) return false;
    if (field_id == kName) field.dataType = mTextType;
    return true;
  }
  int CompareData(std::int32_t data_type, std::uint8_t const* a, std::uint8_t const* b) override {
    return criteria.CompareData(data_type, a, b);
  }
  bool TextRanks(std::int32_t data_type, CollatingRanks& ranks) override {
    return criteria.TextRanks(data_type, ranks);
  }

 private:
  std::int32_t mTextType;
  CollatedReads reads;
  ComparisonCriteria criteria{reads};
};

// Thousands of names that differ in case and accents, or only in letters of
// the same weight, sort as a stable sort by the plain two-pass comparison
// does: equal names keep the builder's order, so a faster comparison that
// drops a pass or a tie shows here. Both roads: the texts compared at each
// step, and keys of the collating ranks compared as bytes; names longer
// than the field's 10 characters sort by those 10 on either.
TEST(ListSortOrder, CollatedTextsInCaseAndAccentsMatchAStableReference) {
  std::vector<std::string> const names = {"smith", "Smith", "SMITH", "sm\x8Eth", "SM\x83TH", "smixh", "smiyh",
                                          "Sm",    "sm",    "",      "\x8A",     "a",        "\x80", "A",
                                          "smith ", "b10",  "b9", "smithsonian", "SMITHSONIAx", "smithsoniaz"};
  for (bool const ranked : {false, true}) {
  SCOPED_TRACE(ranked ? "keys of ranks" : "texts");
  std::mt19937 random(1216);
  for (std::int32_t const type : {kDataTypeText, kDataTypeTextNoCase}) {
    CollatedSource source(type, ranked);
    std::vector<std::int32_t> ids;
    for (std::int32_t id = 1; id <= 3000; ++id) {
      source.records[id] = {static_cast<std::int32_t>(random() % 3), 0, names[random() % names.size()]};
      ids.push_back(id);
    }
    std::shuffle(ids.begin(), ids.end(), random);
    std::array<std::int16_t, 256> const weights = lists_testing::LetterWeights();
    auto names_order = [&](std::string const& a, std::string const& b) {
      CKVString first(a.substr(0, 10).c_str()), second(b.substr(0, 10).c_str());
      if (type == kDataTypeTextNoCase) {
        first.MakeUpper();
        second.MakeUpper();
      }
      return lists_testing::ReferenceCollatingCompare(weights.data(), first, second);
    };
    // By the number, then the name, ascending: a stable sort by both.
    std::vector<std::int32_t> expected = ids;
    std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t x, std::int32_t y) {
      RecordSource::Record const& a = source.records[x];
      RecordSource::Record const& b = source.records[y];
      if (a.number != b.number) return a.number < b.number;
      return names_order(a.name, b.name) < 0;
    });
    EXPECT_EQ(Sorted(source, ids, {Ascending(kNumber), Ascending(kName)}), expected) << "type " << type;
    SortType descending = Ascending(kName);
    descending.flags = SortType::kDescending;
    std::vector<std::int32_t> const down = Sorted(source, ids, {descending});
    // Descending keeps equal names in the builder's order too.
    std::vector<std::int32_t> reversed = ids;
    std::stable_sort(reversed.begin(), reversed.end(), [&](std::int32_t x, std::int32_t y) {
      return names_order(source.records[x].name, source.records[y].name) > 0;
    });
    EXPECT_EQ(down, reversed) << "type " << type;
  }
  }
}


// The keys of every number type compare as bytes exactly as the criteria
// compare the numbers: edges of each width, both zeros, infinities; a NaN
// has no key.
TEST(ListSortPacked, NumberKeysCompareAsTheCriteriaDo) {
  MemoryFileReads reads;
  ComparisonCriteria criteria(reads);
  std::vector<std::uint64_t> values = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u,
                                       0xFFFFFFFFu};
  for (std::uint64_t const v : std::vector<std::uint64_t>(values)) values.push_back(v << 32 | v);
  for (double const d : {0.0, -0.0, 1.0, -1.0, 1e-310, -1e-310, 1e308, -1e308, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    values.push_back(std::bit_cast<std::uint64_t>(d));
  }
  for (std::int32_t type = 0; type <= 15; ++type) {
    SCOPED_TRACE(type);
    NumberOrder const order = ComparisonCriteria::NumberOrderOf(type);
    ASSERT_NE(order, NumberOrder::kNone);
    std::size_t const size = NumberKeySize(order);
    for (std::uint64_t const x : values) {
      for (std::uint64_t const y : values) {
        // A number comes as the sort keeps it: its first bytes big-endian.
        std::uint8_t a[256] = {}, b[256] = {}, ka[8] = {}, kb[8] = {};
        std::uint64_t const wx = size == 8 ? x : x << (64 - 8 * size);
        std::uint64_t const wy = size == 8 ? y : y << (64 - 8 * size);
        codec::store_be64(a, wx);
        codec::store_be64(b, wy);
        bool const hasA = WriteNumberKey(order, a, ka), hasB = WriteNumberKey(order, b, kb);
        if (!hasA || !hasB) {
          EXPECT_EQ(order, NumberOrder::kFloat64);
          continue;
        }
        int const c = std::memcmp(ka, kb, size);
        EXPECT_EQ(c < 0 ? 0 : c > 0 ? 4 : 2, criteria.CompareData(type, a, b)) << std::hex << wx << " " << wy;
      }
    }
  }
  for (std::int32_t const type : {-1, 16, static_cast<int>(kDataTypeTextNoCase), 100}) {
    EXPECT_EQ(ComparisonCriteria::NumberOrderOf(type), NumberOrder::kNone);
  }
}

// ---- The packed road against the merges ----------------------------------------
// Values of every number order and two text types, read by the criteria's
// comparison. With `packed` the source gives the criteria's number orders
// and text ranks, so the sort packs keys; without, it compares every value
// through CompareData as it always did. Both must give the same list.
constexpr std::int32_t kByte = 3711, kShort = 3712, kLong = 3713, kUnsigned = 3714, kDouble = 3715, kText = 3716,
                       kTextNoCase = 3717, kLongText = 3718;

class TypedSource : public SortFieldSource {
 public:
  struct Record {
    std::uint8_t byte = 0;
    std::int16_t shortValue = 0;
    std::int32_t longValue = 0;
    std::uint32_t unsignedValue = 0;
    double amount = 0;
    std::string text;
  };
  explicit TypedSource(bool packed) : mPacked(packed) { mReads.ranked = packed; }
  std::map<std::int32_t, Record> records;

  bool DescribeField(std::int32_t field_id, Field& field) override {
    switch (field_id) {
      case kByte: field = {1, 1}; return true;
      case kShort: field = {4, 2}; return true;
      case kLong: field = {5, 4}; return true;
      case kUnsigned: field = {7, 4}; return true;
      case kDouble: field = {11, 8}; return true;
      case kText: field = {kDataTypeText, 10}; return true;
      case kTextNoCase: field = {kDataTypeTextNoCase, 10}; return true;
      case kLongText: field = {kDataTypeText, 40}; return true;
      default: return false;
    }
  }
  bool UseRecord(short, std::int32_t record_id) override { return records.contains(record_id); }
  void ReleaseRecord(short, std::int32_t) override {}
  void ReadField(std::int32_t record_id, std::int32_t field_id, std::uint8_t* value) override {
    auto const found = records.find(record_id);
    if (found == records.end()) return;
    Record const& r = found->second;
    switch (field_id) {
      case kByte: value[0] = r.byte; break;
      case kShort: codec::store_be16(value, static_cast<std::uint16_t>(r.shortValue)); break;
      case kLong: codec::store_be32(value, static_cast<std::uint32_t>(r.longValue)); break;
      case kUnsigned: codec::store_be32(value, r.unsignedValue); break;
      case kDouble: codec::store_be_f64(value, r.amount); break;
      default: std::memcpy(value, r.text.data(), std::min<std::size_t>(r.text.size(), 255)); break;
    }
  }
  int CompareData(std::int32_t data_type, std::uint8_t const* a, std::uint8_t const* b) override {
    ++compares;
    return mCriteria.CompareData(data_type, a, b);
  }
  bool TextRanks(std::int32_t data_type, CollatingRanks& ranks) override {
    return mCriteria.TextRanks(data_type, ranks);
  }
  int compares = 0;
  NumberOrder NumberOrderOf(std::int32_t data_type) override {
    return mPacked ? ComparisonCriteria::NumberOrderOf(data_type) : NumberOrder::kNone;
  }

 private:
  bool mPacked;
  CollatedReads mReads;
  ComparisonCriteria mCriteria{mReads};
};

SortType Flagged(std::int32_t field, std::uint16_t flags) { return SortType{field, -1, -1, flags}; }

// One case: the keys, and how the records' values are drawn from a few
// choices each, so that ties on every key are common.
struct PackedCase {
  char const* name;
  std::vector<SortType> keys;
  bool withNaN = false;
  bool missingRecords = false;  // some listed ids name no record
  bool duplicateIds = false;
  bool negativeIds = false;
};

TEST(ListSortPacked, GivesTheMergesOrderForEveryKeyKind) {
  constexpr std::uint16_t kDown = SortType::kDescending;
  constexpr std::uint16_t kGroup = SortType::kGrouped;
  std::vector<PackedCase> const cases = {
      {"text then long", {Ascending(kText), Ascending(kLong)}},
      {"case-folded text", {Ascending(kTextNoCase)}},
      {"every number order", {Ascending(kByte), Ascending(kShort), Ascending(kLong), Ascending(kUnsigned)}},
      {"amounts, -0 and 0", {Ascending(kDouble), Ascending(kByte)}},
      {"amounts with NaN", {Ascending(kDouble), Ascending(kText)}, true},
      {"descending", {Flagged(kShort, kDown), Ascending(kText), Flagged(kUnsigned, kDown)}},
      {"descending text", {Flagged(kTextNoCase, kDown), Flagged(kDouble, kDown)}},
      {"grouped leading keys", {Flagged(kByte, kGroup), Flagged(kText, kGroup), Ascending(kLong)}},
      {"a key without descriptor", {Ascending(kNoRow), Ascending(kShort), Ascending(kNoRow)}},
      {"long texts past a word", {Ascending(kLongText), Ascending(kText)}},
      {"records missing", {Ascending(kText), Ascending(kLong)}, false, true},
      {"duplicate ids", {Ascending(kTextNoCase), Ascending(kShort)}, false, false, true},
      {"negative ids", {Ascending(kLong), Ascending(kText)}, false, false, false, true},
  };
  std::vector<std::string> const texts = {"smith", "Smith", "SMITH", "sm\x8Eth", "Sm", "", "a", "A", "b10", "b9",
                                          "smithsonian", "smithsoniax"};
  std::vector<double> const amounts = {0.0, -0.0, 1.5, -1.5, 1e300, -1e300};
  std::mt19937 random(20261217);
  for (PackedCase const& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t const n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{57}, std::size_t{2000}}) {
      SCOPED_TRACE(n);
      TypedSource packed(true), merged(false);
      std::vector<std::int32_t> ids;
      for (std::size_t i = 0; i < n; ++i) {
        std::int32_t id = static_cast<std::int32_t>(random() % (c.duplicateIds ? n / 3 + 1 : 100000)) + 1;
        if (!(c.missingRecords && random() % 5 == 0)) {
          TypedSource::Record r;
          r.byte = static_cast<std::uint8_t>(random() % 2 == 0 ? 0 : 255 - random() % 3);
          r.shortValue = static_cast<std::int16_t>(static_cast<int>(random() % 5) - 2) * 16000;
          r.longValue = static_cast<std::int32_t>(static_cast<std::int64_t>(random() % 5) * 1000000000 - 2000000000);
          r.unsignedValue =
              0xFFFFFFF0u + static_cast<std::uint32_t>(random() % 3) - (random() % 2 == 0 ? 0u : 0x7FFFFFFFu);
          r.amount = c.withNaN && random() % 6 == 0 ? std::nan("") : amounts[random() % amounts.size()];
          r.text = texts[random() % texts.size()];
          if (random() % 4 == 0) r.text += r.text + "-" + std::to_string(random() % 3);
          packed.records[id] = r;
          merged.records[id] = r;
        }
        if (c.negativeIds && random() % 3 == 0) id = -id;
        ids.push_back(id);
      }
      ASSERT_EQ(Sorted(packed, ids, c.keys), Sorted(merged, ids, c.keys));
      // Packed keys compare as bytes: no value goes through CompareData
      // (grouped keys are compared to find their runs; a NaN has no key).
      bool const grouped =
          std::any_of(c.keys.begin(), c.keys.end(), [](SortType const& k) { return (k.flags & kGroup) != 0; });
      if (!c.withNaN && !grouped) {
        EXPECT_EQ(packed.compares, 0);
      }
    }
  }
}

}  // namespace
