#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "isam/control/kept_bytes.h"
#include "isam/control/slot_table.h"

namespace {

constexpr uint32_t kNone = ixslottable<uint64_t>::kNone;

// Keys as the engine makes them (positions on page and node boundaries,
// with a kind in the high word), neighbours and keys far apart, past several
// growths, then again after a clear: the table must agree with a plain map
// at every step.
TEST(SlotTableTest, AgreesWithAMapThroughCollisionsGrowthAndClears) {
  ixslottable<uint64_t> table;
  EXPECT_EQ(table.get(0), kNone) << "an empty table";
  std::vector<uint64_t> keys;
  for (uint64_t k = 0; k < 300; ++k) {
    keys.push_back(k * 4096);
    keys.push_back((uint64_t{1} << 32) | (k * 2048));
    keys.push_back(k);
    keys.push_back((k << 32) | k);
  }
  for (int round = 0; round < 2; ++round) {
    std::map<uint64_t, uint32_t> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const uint32_t value = static_cast<uint32_t>(i + round);
      uint32_t& slot = table.put(keys[i]);
      const auto it = expected.find(keys[i]);
      EXPECT_EQ(slot, it == expected.end() ? kNone : it->second) << "round " << round << " key " << keys[i];
      slot = value;
      expected[keys[i]] = value;
    }
    for (const auto& [key, value] : expected) EXPECT_EQ(table.get(key), value) << key;
    EXPECT_EQ(table.get((uint64_t{777} << 32) | 1), kNone) << "a key never put";
    EXPECT_FALSE(table.empty());
    table.clear();
    EXPECT_TRUE(table.empty());
    for (const auto& [key, value] : expected) EXPECT_EQ(table.get(key), kNone) << "cleared " << key;
  }
}

// Copies keyed by kind and position: the first copy of a key stays, the
// kinds of one position stay apart, many copies outlive the table's
// growth, and a clear forgets them all.
TEST(SlotTableTest, KeptBytesKeepTheFirstCopyOfEachKindAndPositionUntilAClear) {
  ixkeptbytes kept;
  for (int round = 0; round < 2; ++round) {
    for (uint32_t p = 0; p < 500; ++p) {
      const uint8_t page[3] = {uint8_t(p), uint8_t(round), 1};
      const uint8_t node[2] = {uint8_t(p >> 8), 2};
      ASSERT_TRUE(kept.add(ixkeptkind::page, p * 4096, page, sizeof page)) << p;
      ASSERT_TRUE(kept.add(ixkeptkind::node, p * 4096, node, sizeof node)) << p;
      const uint8_t later[1] = {9};
      EXPECT_FALSE(kept.add(ixkeptkind::page, p * 4096, later, sizeof later)) << "kept already " << p;
    }
    for (uint32_t p = 0; p < 500; ++p) {
      uint32_t length = 0;
      const uint8_t* page = kept.find(ixkeptkind::page, p * 4096, &length);
      ASSERT_NE(page, nullptr) << p;
      EXPECT_EQ(std::vector<uint8_t>(page, page + length), (std::vector<uint8_t>{uint8_t(p), uint8_t(round), 1}));
      const uint8_t* node = kept.find(ixkeptkind::node, p * 4096, &length);
      ASSERT_NE(node, nullptr) << p;
      EXPECT_EQ(std::vector<uint8_t>(node, node + length), (std::vector<uint8_t>{uint8_t(p >> 8), 2}));
      EXPECT_FALSE(kept.has(ixkeptkind::header, p * 4096)) << p;
      EXPECT_FALSE(kept.has(ixkeptkind::page, p * 4096 + 1)) << p;
    }
    kept.clear();
    uint32_t length = 0;
    EXPECT_EQ(kept.find(ixkeptkind::page, 0, &length), nullptr);
    EXPECT_FALSE(kept.has(ixkeptkind::node, 499 * 4096));
  }
}

TEST(SlotTableTest, ACopyPastTheBudgetIsRefusedAndLeavesTheOthers) {
  ixkeptbytes kept;
  std::vector<uint8_t> big(ixkeptbytes::kBudget - 10, 0xAB);
  ASSERT_TRUE(kept.add(ixkeptkind::page, 0, big.data(), static_cast<uint32_t>(big.size())));
  const uint8_t more[11] = {};
  EXPECT_FALSE(kept.add(ixkeptkind::page, 8192, more, sizeof more));
  EXPECT_FALSE(kept.has(ixkeptkind::page, 8192)) << "a refused copy leaves no key";
  EXPECT_TRUE(kept.add(ixkeptkind::node, 8192, more, 10)) << "up to the budget exactly";
  uint32_t length = 0;
  ASSERT_NE(kept.find(ixkeptkind::page, 0, &length), nullptr);
  EXPECT_EQ(length, big.size());
}

}  // namespace
