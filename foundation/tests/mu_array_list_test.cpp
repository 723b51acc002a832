/*
 * Exercises a growable array of fixed-size elements, its iterator and the three-way compare
 * functions used to order it. Storage grows in whole steps up to a cap, so the first tests pin
 * exact byte counts and the point where adding fails. Later tests install a compare function
 * through Sort, after which adding and binary searching follow key order. The tag in each item
 * tells which of several equal elements was placed, found or probed.
 */
#include "foundation/mu_array_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/mu_list_compare.h"

namespace {

// An element of 8 bytes: a sort key and a tag that tells equal keys apart.
struct Item {
  int32_t key;
  int32_t tag;
};

// The compare functions see every probe; the tests record the tags probed.
short compare_keys(MUList const*, void const* element, void const* key, void* user_data) {
  Item e;
  Item k;
  std::memcpy(&e, element, sizeof e);
  std::memcpy(&k, key, sizeof k);
  if (user_data != nullptr) static_cast<std::vector<int32_t>*>(user_data)->push_back(e.tag);
  return MUListCompareLong(e.key, k.key);
}

std::vector<Item> contents(const MUArrayList& list) {
  std::vector<Item> items(static_cast<size_t>(list.GetNumItems()));
  for (short i = 0; i < list.GetNumItems(); ++i)
    EXPECT_TRUE(list.GetData(i, &items[static_cast<size_t>(i)], sizeof(Item)));
  return items;
}

std::vector<int32_t> keys(const MUArrayList& list) {
  std::vector<int32_t> out;
  for (const Item& item : contents(list)) out.push_back(item.key);
  return out;
}

// Tags count up from 0 in order of adding. Call it before a compare function is set, as a sorted
// list chooses positions itself. A failed ASSERT leaves only this helper, not the calling test.
void fill(MUArrayList& list, std::initializer_list<int32_t> values) {
  int32_t tag = 0;
  for (int32_t v : values) {
    const Item item{v, tag++};
    ASSERT_GE(list.Add(-1, &item), 0);
  }
}

TEST(MUArrayList, GrowsByWholeStepsBelow64K) {
  unsigned char record[52] = {};
  MUArrayList users(52, 16);
  EXPECT_EQ(users.GetStorageSize(), 0u);
  ASSERT_EQ(users.Add(-1, record), 0);
  // One step is 16 elements of 52 bytes, so 832 bytes last until the 17th element needs a second
  // step.
  EXPECT_EQ(users.GetStorageSize(), 832u);
  for (int i = 2; i <= 16; ++i) ASSERT_GE(users.Add(-1, record), 0);
  EXPECT_EQ(users.GetStorageSize(), 832u);
  ASSERT_EQ(users.Add(-1, record), 16);
  EXPECT_EQ(users.GetStorageSize(), 1664u);

  users.Clear(false);
  EXPECT_EQ(users.GetNumItems(), 0);
  // Clear(false) drops the items but keeps both steps; Clear(true) goes back to one step, not to
  // none.
  EXPECT_EQ(users.GetStorageSize(), 1664u);
  users.Clear(true);
  EXPECT_EQ(users.GetStorageSize(), 832u);

  while (users.GetNumItems() < 1248) ASSERT_GE(users.Add(-1, record), 0);
  // 78 steps of 832 bytes make 64896. A 79th would reach 65728 and pass 64K, so the list ends at
  // 78 * 16 = 1248 elements.
  EXPECT_EQ(users.GetStorageSize(), 64896u);
  EXPECT_EQ(users.Add(-1, record), -1);  // the 1249th
  EXPECT_EQ(users.GetNumItems(), 1248);
  EXPECT_EQ(users.GetStorageSize(), 64896u);

  MUArrayList ids(4, 16);
  const uint32_t id = 7;
  while (ids.Add(-1, &id) >= 0) {
  }
  // Steps are 64 bytes here: 1023 of them take 65472 bytes and one more would make 65536, so the
  // limit is 1023 * 16 = 16368.
  EXPECT_EQ(ids.GetNumItems(), 16368);
}

TEST(MUArrayList, GrowthNeverWrapsAndCountNeverPassesAShort) {
  // One step of 4096 * 16 bytes is 65536: no storage at all.
  std::vector<unsigned char> big(4096, 0xAB);
  MUArrayList huge(4096, 16);
  EXPECT_EQ(huge.Add(-1, big.data()), -1);
  EXPECT_EQ(huge.GetNumItems(), 0);

  // 255-byte elements grown by 255: the second step (130050 bytes) must be
  // refused, not wrapped to a size that looks valid.
  std::vector<unsigned char> element(255);
  // The first step takes 65025 bytes and fits. Cut to 16 bits, 130050 would become 64514, less
  // than the elements already fill.
  MUArrayList wide(255, 255);
  for (int i = 0; i < 255; ++i) {
    element[0] = static_cast<unsigned char>(i);
    ASSERT_EQ(wide.Add(-1, element.data()), i);
  }
  EXPECT_EQ(wide.Add(-1, element.data()), -1);
  EXPECT_EQ(wide.GetNumItems(), 255);
  ASSERT_TRUE(wide.GetData(254, element.data(), 255));
  EXPECT_EQ(element[0], 254);

  // One-byte elements would fit 65520 in the storage; indexes stop at 32767.
  MUArrayList bytes(1, 16);
  const char c = 'x';
  // The item count is a short, so 32767 is the highest count it can report, with 32766 as the last
  // index.
  for (int i = 0; i < MUArrayList::kMaxItems; ++i) ASSERT_EQ(bytes.Add(-1, &c), i);
  EXPECT_EQ(bytes.Add(-1, &c), -1);
  EXPECT_EQ(bytes.GetNumItems(), 32767);

  // Element size or step below 1 stores nothing.
  MUArrayList zero(0, 16);
  MUArrayList no_step(4, 0);
  EXPECT_EQ(zero.Add(-1, &c), -1);
  const uint32_t word = 1;
  EXPECT_EQ(no_step.Add(-1, &word), -1);
}

TEST(MUArrayList, PositionalAddGetSetDelete) {
  MUArrayList list(sizeof(Item), 4);
  fill(list, {10, 20, 30});
  const Item front{5, 99};
  const Item past{40, 98};
  EXPECT_EQ(list.Add(0, &front), 0);
  // A position past the end appends, so 17 becomes index 4.
  EXPECT_EQ(list.Add(17, &past), 4);
  const Item appended{50, 97};
  EXPECT_EQ(list.Add(-1, &appended), 5);
  const Item middle{25, 96};
  EXPECT_EQ(list.Add(3, &middle), 3);
  EXPECT_EQ(keys(list), (std::vector<int32_t>{5, 10, 20, 25, 30, 40, 50}));

  list.Delete(-1);
  list.Delete(list.GetNumItems());
  EXPECT_EQ(list.GetNumItems(), 7);
  // The second index counts after the first deletion: once 5 is gone, index 5 holds 50.
  list.Delete(0);
  list.Delete(5);
  EXPECT_EQ(keys(list), (std::vector<int32_t>{10, 20, 25, 30, 40}));

  const Item replacement{21, 1};
  EXPECT_TRUE(list.SetData(1, &replacement));
  EXPECT_FALSE(list.SetData(5, &replacement));
  EXPECT_EQ(keys(list)[1], 21);

  // A size one byte off copies nothing.
  unsigned char buffer[sizeof(Item) + 1];
  // The filler would show a partial copy by any of the three refused reads.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_FALSE(list.GetData(0, buffer, sizeof(Item) - 1));
  EXPECT_FALSE(list.GetData(0, buffer, sizeof(Item) + 1));
  EXPECT_FALSE(list.GetData(5, buffer, sizeof(Item)));
  for (unsigned char b : buffer) EXPECT_EQ(b, 0xEE);
}

TEST(MUArrayList, SortedInsertPlacesEqualElementsAsProbed) {
  struct Case {
    int32_t key;
    // The list is 10, 20, 30 each time. A new 10 or 20 goes in ahead of its equal, at 0 or 1, but
    // a new 30 goes in behind the old one, at 3.
    short expected_index;
  } const cases[] = {{20, 1}, {30, 3}, {10, 0}, {25, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    MUArrayList list(sizeof(Item), 16);
    fill(list, {10, 20, 30});
    ASSERT_TRUE(list.Sort(compare_keys, nullptr));
    const Item added{c.key, 100};
    // With a compare function set, -1 no longer means append: the list picks the index and returns
    // it.
    EXPECT_EQ(list.Add(-1, &added), c.expected_index);
    const std::vector<Item> items = contents(list);
    EXPECT_EQ(items[static_cast<size_t>(c.expected_index)].tag, 100);
    for (size_t i = 1; i < items.size(); ++i) EXPECT_LE(items[i - 1].key, items[i].key);
  }

  MUArrayList empty(sizeof(Item), 16);
  ASSERT_TRUE(empty.Sort(compare_keys, nullptr));
  EXPECT_EQ(empty.FindSortLocation(&cases[0]), -1);
  const Item first{42, 0};
  EXPECT_EQ(empty.Add(5, &first), 0);
}

TEST(MUArrayList, BinarySearchProbesLowHighMiddle) {
  MUArrayList list(sizeof(Item), 16);
  fill(list, {10, 20, 20, 20, 30});  // tags 0 to 4
  const Item twenty{20, -1};
  const Item five{5, -1};
  const Item thirty_five{35, -1};

  EXPECT_EQ(list.BinaryFindData(&twenty), -1);  // no compare function yet
  // Sort keeps this address as user data for later searches, so the vector must outlive them. It
  // is cleared before each search because sorting may record probes too.
  std::vector<int32_t> probed;
  ASSERT_TRUE(list.Sort(compare_keys, &probed));  // already sorted: nothing moves
  EXPECT_EQ(keys(list), (std::vector<int32_t>{10, 20, 20, 20, 30}));

  probed.clear();
  // Indexes 0 and 4 hold 10 and 30, which bracket 20, and the middle, index 2, matches at once.
  // The result need not be the first of several equal elements.
  EXPECT_EQ(list.BinaryFindData(&twenty), 2);
  EXPECT_EQ(probed, (std::vector<int32_t>{0, 4, 2}));
  probed.clear();
  EXPECT_EQ(list.BinaryFindData(&five), -1);
  // The first element, 10, is already above 5, so one probe settles it; 35 also needs a look at
  // the last element.
  EXPECT_EQ(probed, (std::vector<int32_t>{0}));
  probed.clear();
  EXPECT_EQ(list.BinaryFindData(&thirty_five), -1);
  EXPECT_EQ(probed, (std::vector<int32_t>{0, 4}));

  // The given function and user data, not the list's own.
  std::vector<int32_t> other;
  const Item thirty{30, -1};
  EXPECT_EQ(list.BinarySearch(&thirty, compare_keys, &other), 4);
  EXPECT_EQ(other, (std::vector<int32_t>{0, 4}));
  const Item missing{25, -1};
  EXPECT_EQ(list.BinarySearch(&missing, compare_keys, nullptr), -1);
  EXPECT_EQ(list.SequentialSearch(&twenty, compare_keys, nullptr), 1);
  EXPECT_EQ(list.SequentialSearch(&missing, compare_keys, nullptr), -1);
}

TEST(MUArrayList, ExchangeSortAndRemovingTheCompareFunction) {
  MUArrayList list(sizeof(Item), 16);
  fill(list, {3, 1, 2});
  ASSERT_TRUE(list.Sort(compare_keys, nullptr));
  EXPECT_EQ(keys(list), (std::vector<int32_t>{1, 2, 3}));

  // Passing no function keeps the present order but ends sorted inserting, so the 0 below stays at
  // index 2 although it is the smallest key.
  ASSERT_TRUE(list.Sort(nullptr, nullptr));
  EXPECT_EQ(keys(list), (std::vector<int32_t>{1, 2, 3}));
  const Item zero{0, 9};
  EXPECT_EQ(list.Add(2, &zero), 2);  // positional again
  EXPECT_EQ(keys(list), (std::vector<int32_t>{1, 2, 0, 3}));
}

// Elements larger than the usual probe buffers: sorting and searching must
// copy whole elements (the key sits in the last bytes).
TEST(MUArrayList, ElementsAbove512BytesSortAndSearch) {
  constexpr short kSize = 600;
  // kSize is a constant expression, so the lambda needs no capture and can still convert to a
  // plain function pointer.
  auto compare_tail = [](MUList const*, void const* element, void const* key, void*) -> short {
    return MUListCompareDWORD(codec::load_be32(static_cast<const unsigned char*>(element) + kSize - 4),
                              codec::load_be32(static_cast<const unsigned char*>(key) + kSize - 4));
  };
  MUArrayList list(kSize, 4);
  std::vector<unsigned char> element(kSize, 0);
  for (uint32_t key : {30u, 10u, 20u}) {
    // Elements differ only in bytes 596 to 599; a copy cut at 512 bytes would lose the key.
    codec::store_be32(element.data() + kSize - 4, key);
    ASSERT_GE(list.Add(-1, element.data()), 0);
  }
  ASSERT_TRUE(list.Sort(compare_tail, nullptr));
  std::vector<uint32_t> sorted;
  for (short i = 0; i < list.GetNumItems(); ++i) {
    ASSERT_TRUE(list.GetData(i, element.data(), kSize));
    sorted.push_back(codec::load_be32(element.data() + kSize - 4));
  }
  EXPECT_EQ(sorted, (std::vector<uint32_t>{10, 20, 30}));
  codec::store_be32(element.data() + kSize - 4, 20);
  EXPECT_EQ(list.BinaryFindData(element.data()), 1);
  codec::store_be32(element.data() + kSize - 4, 25);
  EXPECT_EQ(list.Add(-1, element.data()), 2);
}

TEST(MUArrayList, FindDataComparesLeadingBytes) {
  MUArrayList list(sizeof(Item), 16);
  EXPECT_EQ(list.FindData("", 0), -1);  // empty
  fill(list, {10, 20, 20});
  const Item probe{20, 2};
  // Four bytes cover just the key and match the first 20, at index 1. Eight take in the tag and
  // match only index 2. Zero bytes match the first element, if there is one.
  EXPECT_EQ(list.FindData(&probe, 4), 1);
  EXPECT_EQ(list.FindData(&probe, sizeof(Item)), 2);
  EXPECT_EQ(list.FindData(&probe, 0), 0);
  const Item absent{11, 0};
  EXPECT_EQ(list.FindData(&absent, 4), -1);
  // More bytes than an element holds find nothing rather than read past it.
  unsigned char longer[sizeof(Item) + 4] = {};
  EXPECT_EQ(list.FindData(longer, sizeof longer), -1);
  EXPECT_EQ(list.FindData(&probe, -1), -1);
}

TEST(MUListIter, WalksBothWaysAndStopsAtTheEnds) {
  MUArrayList list(sizeof(Item), 16);
  Item item{};
  MUListIter empty(&list);
  EXPECT_FALSE(empty.GetFirst(&item, sizeof item));
  EXPECT_FALSE(empty.GetLast(&item, sizeof item));
  EXPECT_FALSE(empty.GetNext(&item, sizeof item));

  fill(list, {1, 2, 3});
  MUListIter it(&list);
  std::vector<int32_t> seen;
  for (bool ok = it.GetFirst(&item, sizeof item); ok; ok = it.GetNext(&item, sizeof item))
    seen.push_back(item.key);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  // Running off the end leaves the position just behind the last item, and trying again moves it
  // no further, so GetPrev returns 3.
  EXPECT_FALSE(it.GetNext(&item, sizeof item));
  ASSERT_TRUE(it.GetPrev(&item, sizeof item));
  EXPECT_EQ(item.key, 3);

  seen.clear();
  for (bool ok = it.GetLast(&item, sizeof item); ok; ok = it.GetPrev(&item, sizeof item))
    seen.push_back(item.key);
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 1}));
  ASSERT_TRUE(it.GetNext(&item, sizeof item));
  EXPECT_EQ(item.key, 1);
  EXPECT_FALSE(it.GetFirst(&item, sizeof item - 1));
}

TEST(MUListCompare, ThreeWayResults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN gives 1 on either side, so swapping the arguments does not flip the sign.
  EXPECT_EQ(MUListCompareDouble(nan, 1.0), 1);
  EXPECT_EQ(MUListCompareDouble(1.0, nan), 1);
  EXPECT_EQ(MUListCompareDouble(1.0, 2.0), -1);
  EXPECT_EQ(MUListCompareDouble(2.0, 2.0), 0);
  EXPECT_EQ(MUListCompareFloat(std::nanf(""), 0.0f), 1);
  EXPECT_EQ(MUListCompareChar(-1, 1), -1);
  EXPECT_EQ(MUListCompareBYTE(0xFF, 1), 1);
  // The difference, -65535, would turn into 1 if cut to a short, so subtracting could not give
  // this sign.
  EXPECT_EQ(MUListCompareShort(-32768, 32767), -1);
  EXPECT_EQ(MUListCompareWORD(65535, 0), 1);
  EXPECT_EQ(MUListCompareLong(-5, -5), 0);
  EXPECT_EQ(MUListCompareDWORD(0xFFFFFFFFul, 1), 1);

  const struct {
    const char* a;
    const char* b;
    bool ignore_case;
    // Exactly -1, 0 or 1. A null string sorts before an empty one, and bytes count as unsigned, so
    // \xff comes after a.
    short expected;
  } strings[] = {
      {"abc", "abd", false, -1}, {"abd", "abc", false, 1}, {"abc", "abc", false, 0},
      {"abc", "ABC", true, 0},   {"abc", "ABC", false, 1}, {"", "zzzz", false, -1},
      {"z", "", false, 1},       {"\xff", "a", false, 1},  {nullptr, "", false, -1},
      {nullptr, nullptr, true, 0},
  };
  for (const auto& c : strings)
    EXPECT_EQ(MUListCompareString(c.a, c.b, c.ignore_case), c.expected)
        << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
}

}  // namespace
