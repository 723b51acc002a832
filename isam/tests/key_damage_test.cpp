// Damaged indexes fail the call with an error: no walk loops, nothing ends
// the process, and a split never cuts another node off the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/core/errors.h"
#include "isam/platform/platform_state.h"
#include "isam/tests/support/key_fixture.h"
#include "isam/tests/support/node_fixture.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

namespace isam {
namespace {

using testing::be_key;
using testing::Bytes;
using testing::hex;

// Two leaves after 61 even-split keys 10, 20, ..., 610 in 512-byte nodes:
// A at 512 (10..310, high key 310), B at 1024 (320..610), root at 1536
// holding [310 -> A, all ones -> B].
constexpr std::uint32_t kLeafA = 512;
constexpr std::uint32_t kLeafB = 1024;
constexpr std::uint32_t kRoot = 1536;
constexpr std::uint32_t kHighKey = 18 + 484;
constexpr std::uint32_t kEntry1 = 18;  // pointer, then the key at + 4

class KeyDamage : public testing::KeyFileTest {
 protected:
  void two_leaves() {
    make_index(4, 0, false);
    for (std::uint32_t i = 10; i <= 610; i += 10) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, 0), 0);
    close_index();
    ASSERT_EQ(check().error, "");
    ASSERT_EQ(bytes_at(kRoot + kEntry1, 8), hex("00020000 00000136"));
  }

  // Node requests (cached or read) since the last call of this.
  std::uint32_t node_requests() {
    const std::uint32_t now = ixWNGV->plat.io_counters[IX_IOC_BUFFER_0];
    const std::uint32_t spent = now - requests_;
    requests_ = now;
    return spent;
  }
  std::uint32_t nodes_in_file() const { return static_cast<std::uint32_t>(read_file().size() / 512) + 1; }

  // Every kind of call on the damaged file fails with its code, at once:
  // within a walk's budget of the nodes the file holds, and the leaf a
  // change locks and reads again.
  struct Expected {
    int search;
    int add;
    int remove;
  };
  void expect_failures(const Bytes& target, const Expected& e) {
    open_index();
    const std::uint32_t bound = nodes_in_file() + 2;
    Bytes got(4);
    node_requests();
    EXPECT_EQ(GTEKEY(kIndex, target.data(), got.data()), 0u);
    EXPECT_EQ(error(), e.search);
    EXPECT_LE(node_requests(), bound);
    EXPECT_EQ(ADDKEY(kIndex, target.data(), 99, 0), e.add);
    EXPECT_LE(node_requests(), bound);
    EXPECT_EQ(DELCHK(kIndex, target.data(), 99), e.remove);
    EXPECT_LE(node_requests(), bound);
    close_index();
  }

  Bytes got = Bytes(4);
  std::uint32_t requests_ = 0;
};

TEST_F(KeyDamage, CyclicLevelFailsTheWalk) {
  two_leaves();
  // The root sends 400 to A, whose high key is below it and whose successor
  // is A itself: moving right would never end.
  patch(kRoot + kEntry1 + 4, be_key(0x7FFFFFFF));
  patch(kLeafA, hex("00020000"));
  expect_failures(be_key(400), {IX_NO_LEAF, IX_NO_LEAF, IX_NO_LEAF});
}

TEST_F(KeyDamage, NodeThatStaysReleasedEndsTheRestarts) {
  two_leaves();
  patch(kLeafA + 4, hex("ffffffff"));
  expect_failures(be_key(100), {IX_NO_LEAF, IX_NO_LEAF, IX_NO_LEAF});
}

// A released leaf that stays linked in meets every restart from the root
// again. Each call, exclusive or shared, ends with IX_NO_LEAF within the
// nodes the file holds (node requests, whether cached or read) and changes
// no byte; on the sound file the same calls answer.
TEST_F(KeyDamage, ReleasedLeafEndsEachCallWithinTheNodesTheFileHolds) {
  struct Case {
    const char* what;
    std::uint32_t released;   // the leaf marked released
    std::uint32_t current;    // the current key before the call; 0 none
    std::uint32_t (*call)(Bytes& got);
    std::uint32_t sound;      // the answer on the sound file
  };
  const Case cases[] = {
      {"NXTKEY onto a released successor", kLeafB, 310, [](Bytes& g) { return NXTKEY(kIndex, g.data()); }, 320},
      {"PRVKEY onto a released predecessor", kLeafA, 320, [](Bytes& g) { return PRVKEY(kIndex, g.data()); }, 310},
      {"a walk's GTKEY of the current key", kLeafB, 310,
       [](Bytes& g) { return GTKEY(kIndex, be_key(310).data(), g.data()); }, 320},
      {"a walk's LTKEY of the current key", kLeafA, 320,
       [](Bytes& g) { return LTKEY(kIndex, be_key(320).data(), g.data()); }, 310},
      {"FRSKEY down to a released leaf", kLeafA, 0, [](Bytes& g) { return FRSKEY(kIndex, g.data()); }, 10},
      {"LSTKEY down to a released leaf", kLeafB, 0, [](Bytes& g) { return LSTKEY(kIndex, g.data()); }, 610},
  };
  two_leaves();
  const Bytes sound = read_file();
  const std::uint32_t nodes = nodes_in_file();
  for (const std::uint16_t mode : {std::uint16_t{0}, IX_FM_SHARED}) {
    for (const Case& c : cases) {
      for (const bool damaged : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (damaged ? ", released" : ", sound") + (mode != 0 ? ", shared" : ""));
        patch(0, sound);
        if (damaged) patch(c.released + 4, hex("ffffffff"));   // the predecessor word: released
        mode_ = mode;
        open_index();
        if (c.current != 0) {
          ASSERT_EQ(EQLKEY(kIndex, be_key(c.current).data()), c.current);
        }
        const Bytes bytes = read_file();
        const std::size_t logged = status_log().size();
        node_requests();
        const std::uint32_t reads = ixWNGV->plat.io_counters[IX_IOC_READS];
        EXPECT_EQ(c.call(got), damaged ? 0u : c.sound);
        EXPECT_EQ(error(), damaged ? IX_NO_LEAF : 0);
        // The walk's budget, and the current leaf looked at before it.
        EXPECT_LE(node_requests(), nodes + 2);
        // A shared file reads each of them, and its header again at each
        // restart, which spends the same budget.
        EXPECT_LE(ixWNGV->plat.io_counters[IX_IOC_READS] - reads, nodes + 4);
        if (damaged) {
          EXPECT_NE(status_log().find("Index walk passed more nodes than the file holds", logged), std::string::npos);
        }
        EXPECT_EQ(read_file(), bytes);
        close_index();
      }
    }
  }
}

// A key above the later keys of its leaf (entry 30 of A). A walk never
// takes a key that is not beyond the last one it took, so it cannot turn
// back; with B released too, the searches after each restart found that key
// again as the one after 310, and the walk went round between the two.
TEST_F(KeyDamage, LeafOutOfKeyOrderNeverTurnsAWalkBack) {
  struct Walk {
    const char* what;
    bool backwards;
    std::uint32_t (*first)(Bytes& got);
    std::uint32_t (*next)(Bytes& got);
  };
  const Walk walks[] = {
      {"NXTKEY", false, [](Bytes& g) { return FRSKEY(kIndex, g.data()); },
       [](Bytes& g) { return NXTKEY(kIndex, g.data()); }},
      {"PRVKEY", true, [](Bytes& g) { return LSTKEY(kIndex, g.data()); },
       [](Bytes& g) { return PRVKEY(kIndex, g.data()); }},
      {"GTKEY of the key found", false, [](Bytes& g) { return FRSKEY(kIndex, g.data()); },
       [](Bytes& g) { return GTKEY(kIndex, g.data(), g.data()); }},
      {"LTKEY of the key found", true, [](Bytes& g) { return LSTKEY(kIndex, g.data()); },
       [](Bytes& g) { return LTKEY(kIndex, g.data(), g.data()); }},
  };
  constexpr std::uint32_t kHigh = 0x7FFFFFFF;
  struct Case {
    const Walk& walk;
    bool release_b;
    std::uint32_t last;   // the last key the walk takes, 0 none
    int error;            // how it ends
  };
  const Case cases[] = {
      {walks[0], false, kHigh, IX_NO_LEAF},   // 10 ... 290, kHigh; 310 refused
      {walks[1], false, 310, IX_NO_LEAF},     // 610 ... 310; kHigh refused
      {walks[2], false, kHigh, 0},            // the search finds nothing beyond kHigh
      {walks[3], false, 10, 0},               // the search passes kHigh by
      {walks[0], true, kHigh, IX_NO_LEAF},
      {walks[1], true, 0, IX_NO_LEAF},        // LSTKEY meets B
      {walks[2], true, kHigh, IX_NO_LEAF},    // the search after kHigh meets B
      {walks[3], true, 0, IX_NO_LEAF},
  };
  two_leaves();
  const Bytes sound = read_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.walk.what) + (c.release_b ? ", B released" : ""));
    patch(0, sound);
    patch(kLeafA + kEntry1 + 29 * 8 + 4, be_key(kHigh));   // entry 30: 300 becomes kHigh
    if (c.release_b) patch(kLeafB + 4, hex("ffffffff"));
    open_index();
    std::vector<std::uint32_t> taken;
    for (std::uint32_t at = c.walk.first(got); at != 0 && taken.size() <= 62; at = c.walk.next(got)) {
      const std::uint32_t key = codec::load_be32(got.data());
      if (!taken.empty()) {
        EXPECT_TRUE(c.walk.backwards ? key < taken.back() : key > taken.back()) << key << " after " << taken.back();
      }
      taken.push_back(key);
    }
    EXPECT_LE(taken.size(), 61u);   // the keys the file holds
    EXPECT_EQ(taken.empty() ? 0 : taken.back(), c.last);
    EXPECT_EQ(error(), c.error);
    close_index();
  }
}

TEST_F(KeyDamage, NonLeafNodeWithoutEntriesCoversNothing) {
  two_leaves();
  patch(kRoot + 8, hex("0000 0000"));  // entry count and bytes used
  expect_failures(be_key(100), {IX_FATAL_SEARCH_214, IX_FATAL_INSERT_218, IX_FATAL_INSERT_220});
}

TEST_F(KeyDamage, NonLeafCycleIsTooDeep) {
  make_index(4, 0, false);
  for (std::uint32_t i = 1; i <= 1000; ++i) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, 0), 0);
  close_index();
  const std::uint32_t root = check().header.root_node;
  Bytes self(4);
  codec::store_le32(self.data(), root);
  patch(root + kEntry1, self);
  open_index();
  // Keys beyond the first entry still find their leaves.
  EXPECT_EQ(ADDKEY(kIndex, be_key(5000).data(), 1, 0), 0);
  EXPECT_EQ(ADDKEY(kIndex, be_key(1).data(), 1, 0), IX_FATAL_TREE_DEPTH);
  EXPECT_EQ(GTEKEY(kIndex, be_key(1).data(), got.data()), 0u);
  EXPECT_EQ(error(), IX_NO_LEAF);
  close_index();
}

TEST_F(KeyDamage, SplitRefusesToRepointAnotherChild) {
  two_leaves();
  // A's high key drops to 100: keys in (100, 310] pass A and land in B, but
  // the root still sends them (and B's split keys) to A's entry.
  patch(kLeafA + kHighKey, be_key(100));
  open_index();
  int failed_with = 0;
  std::uint32_t k = 101;
  for (int added = 0; added < 40 && failed_with == 0; ++k) {
    if (k % 10 == 0) continue;
    const int err = ADDKEY(kIndex, be_key(k).data(), k, IX_SPLIT_DESCENDING);
    if (err != 0) failed_with = err;
    ++added;
  }
  EXPECT_EQ(failed_with, IX_FATAL_INSERT_218);
  EXPECT_NE(status_log().find("Parent-Child branch error"), std::string::npos);
  // A is still the root's first child: its keys are all found.
  EXPECT_EQ(FRSKEY(kIndex, got.data()), 10u);
  for (std::uint32_t i = 10; i <= 100; i += 10) EXPECT_EQ(EQLKEY(kIndex, be_key(i).data()), i) << i;
  for (std::uint32_t i = 320; i <= 610; i += 10) EXPECT_EQ(EQLKEY(kIndex, be_key(i).data()), i) << i;
  close_index();
  EXPECT_EQ(bytes_at(kRoot + kEntry1, 4), hex("00020000"));
}

}  // namespace
}  // namespace isam
