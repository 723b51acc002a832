// The node table against a plain map: whatever the order of entries and
// removals, every key entered is found with its buffer and no other key is.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "isam/tree/node_buffer.h"
#include "isam/tree/node_table.h"

namespace isam::testing {
namespace {

using Key = std::pair<int, std::uint32_t>;

TEST(NodeTableTest, SlotsAreAPowerOfTwoWithRoomForTwiceTheEntries) {
  const struct {
    std::uint32_t entries;
    std::uint32_t slots;
  } cases[] = {{1, 8}, {4, 8}, {5, 16}, {6, 16}, {32768, 65536}, {32769, 131072}, {1u << 20, 1u << 21}};
  for (const auto& c : cases) {
    node_table table;
    ASSERT_TRUE(table.reset(c.entries)) << c.entries;
    EXPECT_EQ(table.slots(), c.slots) << c.entries;
    EXPECT_EQ(table.size(), 0u);
  }
  node_table none;
  EXPECT_EQ(none.slots(), 0u);
  EXPECT_EQ(none.find(1, 2048), nullptr);
  EXPECT_EQ(none.insert(1, 2048, nullptr), nullptr);
  EXPECT_FALSE(none.erase(1, 2048, nullptr));
}

TEST(NodeTableTest, FindsWhatAMapFindsUnderEntriesReplacementsAndRemovals) {
  // Small tables with keys from many files crowd the runs; the large one
  // turns over like a busy cache. Positions include the extremes a damaged
  // tree can ask for.
  const struct {
    std::uint32_t entries;
    int files;
    std::uint32_t nodes_a_file;
    int steps;
  } cases[] = {{4, 3, 8, 20000}, {6, 40, 3, 20000}, {64, 9, 40, 50000}, {3000, 50, 200, 200000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<trebuf> buffers(4);   // only their addresses are entered
    std::mt19937 random(c.entries);
    auto pick_key = [&] {
      const int filno = static_cast<int>(random() % static_cast<unsigned>(c.files));
      const std::uint32_t n = random() % (c.nodes_a_file + 2);
      std::uint32_t node = 2048 * (n + 1);
      if (n == c.nodes_a_file) node = 0xFFFFFFFFu;
      if (n == c.nodes_a_file + 1) node = 0x80000000u + 18;
      return Key{filno, node};
    };
    node_table table;
    ASSERT_TRUE(table.reset(c.entries));
    std::map<Key, trebuf*> model;
    for (int step = 0; step < c.steps; ++step) {
      const Key k = pick_key();
      trebuf* b = &buffers[random() % buffers.size()];
      const auto it = model.find(k);
      switch (random() % 4) {
        case 0:
        case 1: {   // enter, making room first as the buffers' reuse does
          if (it == model.end() && model.size() == c.entries) {
            auto victim = model.begin();
            std::advance(victim, static_cast<long>(random() % model.size()));
            ASSERT_TRUE(table.erase(victim->first.first, victim->first.second, victim->second));
            model.erase(victim);
          }
          trebuf* before = it != model.end() ? it->second : nullptr;
          ASSERT_EQ(table.insert(k.first, k.second, b), before);
          model[k] = b;
          break;
        }
        case 2: {   // remove, by the buffer entered or by another
          const bool entered = it != model.end() && it->second == b;
          ASSERT_EQ(table.erase(k.first, k.second, b), entered);
          if (entered) model.erase(it);
          break;
        }
        default:
          ASSERT_EQ(table.find(k.first, k.second), it != model.end() ? it->second : nullptr);
      }
      ASSERT_EQ(table.size(), model.size());
    }
    for (const auto& [k, b] : model) EXPECT_EQ(table.find(k.first, k.second), b);
    EXPECT_EQ(table.find(0, 0), nullptr);   // node 0 is never a node
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    for (const auto& [k, b] : model) EXPECT_EQ(table.find(k.first, k.second), nullptr);
  }
}

}  // namespace
}  // namespace isam::testing
