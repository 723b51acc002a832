// Damaged indexes fail the call with an error: no walk loops, nothing ends
// the process, and a split never cuts another node off the tree.
#include <gtest/gtest.h>

#include "isam/core/errors.h"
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

  // Every kind of call on the damaged file fails with its code, at once.
  struct Expected {
    int search;
    int add;
    int remove;
  };
  void expect_failures(const Bytes& target, const Expected& e) {
    open_index();
    Bytes got(4);
    EXPECT_EQ(GTEKEY(kIndex, target.data(), got.data()), 0u);
    EXPECT_EQ(error(), e.search);
    EXPECT_EQ(ADDKEY(kIndex, target.data(), 99, 0), e.add);
    EXPECT_EQ(DELCHK(kIndex, target.data(), 99), e.remove);
    close_index();
  }

  Bytes got = Bytes(4);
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
