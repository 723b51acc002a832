// Key insertion and deletion on real index files: the bytes of new roots and
// splits, the header's count, root and leftmost leaf, the errors, and the
// split points.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <numeric>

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

using KeyChange = testing::KeyFileTest;

// With 512-byte nodes and one header the first node lies at 512, the next
// ones follow in node steps.
constexpr std::uint32_t kFirstNode = 512;
constexpr int kHighKeyAt = 18 + 484;

TEST_F(KeyChange, FirstKeyMakesAOneEntryLeafRoot) {
  make_index(4, 0, false);
  ASSERT_EQ(ADDKEY(kIndex, hex("41424344").data(), 0x00012345, 0), 0);
  close_index();
  const testing::index_walk w = check();
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.header.root_node, kFirstNode);
  EXPECT_EQ(w.header.leftmost_leaf, kFirstNode);
  EXPECT_EQ(w.header.active_count, 1u);
  // Header offsets 24, 28 and 72, little-endian.
  EXPECT_EQ(bytes_at(24, 8), hex("01000000 00020000"));
  EXPECT_EQ(bytes_at(72, 4), hex("00020000"));
  // succ 0, pred 0, 1 entry, 8 bytes, member 0, leaf; pointer LE then key.
  EXPECT_EQ(bytes_at(kFirstNode, 26), hex("00000000 00000000 0100 0800 0000 0000 00 01 | 45230100 41424344"));
  EXPECT_EQ(bytes_at(kFirstNode + kHighKeyAt, 4), hex("ffffffff"));
}

TEST_F(KeyChange, RootSplitMakesATwoEntryNonLeafRoot) {
  make_index(4, 0, false);
  // 61 keys overfill the 60-entry leaf: an even split keeps 31.
  for (std::uint32_t i = 1; i <= 61; ++i) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, IX_SPLIT_EVEN), 0);
  close_index();
  const testing::index_walk w = check();
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.levels, 2);
  EXPECT_EQ(w.leaf_fill, (std::vector<int>{31, 30}));
  // The root is the third node; the leftmost leaf stays the first one.
  EXPECT_EQ(bytes_at(24, 8), hex("3d000000 00060000"));
  EXPECT_EQ(bytes_at(72, 4), hex("00020000"));
  EXPECT_EQ(bytes_at(3 * kFirstNode, 34),
            hex("00000000 00000000 0200 1000 0000 0000 00 00 | 00020000 0000001f | 00040000 ffffffff"));
  // Left leaf: successor is the new right sibling, high key its last key.
  EXPECT_EQ(bytes_at(kFirstNode, 18), hex("00040000 00000000 1f00 f800 0000 0000 00 01"));
  EXPECT_EQ(bytes_at(kFirstNode + kHighKeyAt, 4), hex("0000001f"));
  // Right leaf: predecessor the left one, the all-ones high key kept.
  EXPECT_EQ(bytes_at(2 * kFirstNode, 18), hex("00000000 00020000 1e00 f000 0000 0000 00 01"));
  EXPECT_EQ(bytes_at(2 * kFirstNode + kHighKeyAt, 4), hex("ffffffff"));
}

TEST_F(KeyChange, SplitModeDecidesHowFullLeavesStay) {
  struct Case {
    std::int16_t mode;
    int kept;  // entries of every leaf but the last after ascending inserts
  };
  // 61 entries at a split: (61 + 1) / 2, 6 x 61 / 7, 61 / 7 + 1.
  const Case cases[] = {{IX_SPLIT_EVEN, 31}, {IX_SPLIT_ASCENDING, 52}, {IX_SPLIT_DESCENDING, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    make_index(4, 0, false);
    for (std::uint32_t i = 1; i <= 1000; ++i) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, c.mode), 0);
    close_index();
    const testing::index_walk w = check();
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.keys.size(), 1000u);
    for (std::size_t i = 0; i + 1 < w.leaf_fill.size(); ++i) EXPECT_EQ(w.leaf_fill[i], c.kept) << "leaf " << i;
    TearDown();
    SetUp();
  }
}

TEST_F(KeyChange, ErrorsLeaveTheIndexAsItWas) {
  make_index(4, 0, false);
  const Bytes k = be_key(7);
  struct Case {
    const char* name;
    int (*op)(const Bytes&);
    int expected;
  };
  ASSERT_EQ(DELCHK(kIndex, k.data(), 70), IX_KEY_NOT_FOUND);  // empty index
  ASSERT_EQ(ADDKEY(kIndex, k.data(), 70, 0), 0);
  const Case cases[] = {
      {"existing key", [](const Bytes& key) { return ADDKEY(kIndex, key.data(), 71, 0); }, IX_KEY_EXISTS},
      {"record position 0", [](const Bytes&) { return ADDKEY(kIndex, be_key(8).data(), 0, 0); }, IX_KEY_POS_ZERO},
      {"delete with another position", [](const Bytes& key) { return DELCHK(kIndex, key.data(), 71); }, IX_KEY_OTHER_REC},
      {"delete an absent key", [](const Bytes&) { return DELCHK(kIndex, be_key(8).data(), 70); }, IX_KEY_NOT_FOUND},
      {"bad file number", [](const Bytes& key) { return ADDKEY(kIndex + 5, key.data(), 1, 0); }, IX_FILNO_NOT_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(k), c.expected);
    EXPECT_EQ(error(), c.expected);
  }
  EXPECT_EQ(DELBLD(kIndex, be_key(8).data()), 0u);
  EXPECT_EQ(error(), IX_KEY_NOT_FOUND);
  close_index();
  const testing::index_walk w = check();
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.header.active_count, 1u);
  EXPECT_EQ(w.positions, (std::vector<std::uint32_t>{70}));
}

TEST_F(KeyChange, ReplaceModeOnlyChangesTheStoredPosition) {
  make_index(4, 0x0C, false);
  ASSERT_EQ(ADDKEY(kIndex, be_key(7).data(), 70, 0), 0);
  ASSERT_EQ(ADDKEY(kIndex, be_key(7).data(), 0x01020304, IX_ADD_REPLACE), 0);
  EXPECT_EQ(EQLKEY(kIndex, be_key(7).data()), 0x01020304u);
  EXPECT_EQ(DELBLD(kIndex, be_key(7).data()), 0x01020304u);
  EXPECT_EQ(EQLKEY(kIndex, be_key(7).data()), 0u);
  close_index();
  const testing::index_walk w = check();
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.header.active_count, 0u);
}

TEST_F(KeyChange, DuplicatesOrderEqualUserKeysByPosition) {
  make_index(4 + 4, 0, true);
  const Bytes user = hex("41424344");
  ASSERT_EQ(ADDKEY(kIndex, user.data(), 0x200, 0), 0);
  ASSERT_EQ(ADDKEY(kIndex, user.data(), 0x100, 0), 0);
  EXPECT_EQ(ADDKEY(kIndex, user.data(), 0x100, 0), IX_KEY_EXISTS);
  EXPECT_EQ(DELBLD(kIndex, user.data()), 0u);
  EXPECT_EQ(error(), IX_DELETE_DUP_KEY);
  close_index();
  // Layout 0: the key only, its last 4 bytes the position most significant first.
  EXPECT_EQ(bytes_at(kFirstNode, 34),
            hex("00000000 00000000 0200 1000 0000 0000 00 01 | 41424344 00000100 | 41424344 00000200"));
  open_index();
  EXPECT_EQ(DELCHK(kIndex, user.data(), 0x100), 0);
  EXPECT_EQ(DELCHK(kIndex, user.data(), 0x100), IX_KEY_NOT_FOUND);
  Bytes got(8);
  EXPECT_EQ(FRSKEY(kIndex, got.data()), 0x200u);
  close_index();
  EXPECT_EQ(check().header.active_count, 1u);
}

TEST_F(KeyChange, EmptiedLeavesStayAndSearchesPassThem) {
  make_index(4, 0, false);
  for (std::uint32_t i = 1; i <= 200; ++i) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, IX_SPLIT_EVEN), 0);
  // Even splits of ascending keys leave leaves of 31: [1..31], [32..62],
  // [63..93], [94..124], [125..155], ... Empty the first three and the fifth.
  for (std::uint32_t i = 1; i <= 120; ++i) ASSERT_EQ(DELCHK(kIndex, be_key(i).data(), i), 0) << i;
  for (std::uint32_t i = 125; i <= 155; ++i) ASSERT_EQ(DELCHK(kIndex, be_key(i).data(), i), 0) << i;
  Bytes got(4);
  EXPECT_EQ(FRSKEY(kIndex, got.data()), 121u);
  EXPECT_EQ(GTEKEY(kIndex, be_key(125).data(), got.data()), 156u);
  EXPECT_EQ(PRVKEY(kIndex, got.data()), 124u);
  EXPECT_EQ(NXTKEY(kIndex, got.data()), 156u);
  EXPECT_EQ(LTKEY(kIndex, be_key(156).data(), got.data()), 124u);
  EXPECT_EQ(LTEKEY(kIndex, be_key(120).data(), got.data()), 0u);
  EXPECT_EQ(error(), 0);
  close_index();
  const testing::index_walk w = check();
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.empty_leaves, 4);
  // 49 keys left; the emptied first leaf is still the leftmost one.
  EXPECT_EQ(bytes_at(24, 4), hex("31000000"));
  EXPECT_EQ(bytes_at(72, 4), hex("00020000"));
}

TEST_F(KeyChange, HostAndMemberIndexesGrowOneFile) {
  // One file, two trees: the host index (4-byte keys) and member 1 (8-byte
  // keys with duplicates). Their nodes interleave at the end of the file and
  // carry their own member byte.
  ASSERT_EQ(INTREEX(6, 32, 4, 6, 0), 0);
  file_ = path("members.idx");
  ASSERT_EQ(CREIDX(kIndex, file_.c_str(), 4, 0, 0, 1, 0, 0x0800), 0);
  ASSERT_EQ(CREMEM(kIndex, 8, 0x0C, 1, 1), 0);
  for (std::uint32_t i = 1; i <= 300; ++i) {
    ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, 0), 0);
    ASSERT_EQ(ADDKEY(kIndex + 1, be_key(i % 7).data(), i, 0), 0);
  }
  for (std::uint32_t i = 1; i <= 300; i += 3) ASSERT_EQ(DELCHK(kIndex + 1, be_key(i % 7).data(), i), 0);
  close_index();
  const testing::index_walk host = testing::check_index_file(file_, 0);
  ASSERT_EQ(host.error, "");
  EXPECT_EQ(host.header.active_count, 300u);
  const testing::index_walk member = testing::check_index_file(file_, 1);
  ASSERT_EQ(member.error, "");
  EXPECT_EQ(member.header.active_count, 200u);
  EXPECT_GE(member.levels, 2);
  // Equal user keys in ascending order of position; 7 went with every third.
  EXPECT_EQ(Bytes(member.keys[0].begin(), member.keys[0].begin() + 4), be_key(0));
  EXPECT_EQ(member.positions[0], 14u);
  EXPECT_EQ(member.positions[1], 21u);
}

TEST_F(KeyChange, TwoProcessesAddToOneSharedIndex) {
  // Each process opens the index itself, so that their node and header
  // locks meet; one adds the odd keys, the other the even ones, each
  // reading back what it added while the other splits around it.
  make_index(4, 0x0C, false);
  close_index();
  constexpr std::uint32_t kKeys = 4000;
  const auto add_every_other = [&](std::uint32_t first) -> int {
    if (OPNFIL(kIndex, file_.c_str(), IX_FM_SHARED) != 0) return 1;
    Bytes got(4);
    for (std::uint32_t i = first; i <= kKeys; i += 2) {
      if (ADDKEY(kIndex, be_key(i).data(), i, static_cast<std::int16_t>(i % 3)) != 0) return 2;
      if (GTEKEY(kIndex, be_key(i).data(), got.data()) != i) return 3;
    }
    return CLSFIL(kIndex, 0) == 0 ? 0 : 4;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(add_every_other(1));
  EXPECT_EQ(add_every_other(2), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const testing::index_walk w = check();
  ASSERT_EQ(w.error, "");
  ASSERT_EQ(w.keys.size(), kKeys);
  EXPECT_EQ(w.header.active_count, kKeys);
  for (std::uint32_t i = 0; i < kKeys; ++i) EXPECT_EQ(w.positions[i], i + 1);
}

}  // namespace
}  // namespace isam
