// The index checker must itself catch the damage it exists to find: a small
// three-node tree written out byte by byte, then broken one invariant at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "isam/format/file_header.h"
#include "isam/tests/support/index_checker.h"
#include "isam/tests/support/node_fixture.h"

namespace isam {
namespace {

using testing::Bytes;
using testing::hex;

// 128-byte nodes, key length 4, no compression, no duplicates: leaf key space
// 80 (the high key at node offset 98), non-leaf key space 110.
constexpr int kNode = 128;
// Entries begin 18 bytes into a node, right after its header, so this sum has to move with
// leaf_key_space below; the four-byte high key then fills offsets 98 to 101 of the 128.
constexpr int kHighKeyAt = 18 + 80;

// Four 128-byte blocks: the file header at 0, the leaves at 0x80 and 0x100, the root at 0x180. The
// pieces stay separate until bytes() joins them, so a test can damage one and leave the others
// sound.
struct TreeFile {
  FileHeader header;
  // Numbers are little-endian: successor, predecessor, entry count, then the bytes the entries use
  // (0x10 = 2 entries of 8). Byte 16 is the member number and byte 17 the leaf flag.
  Bytes leaf_a_header = hex("00010000 00000000 0200 1000 0000 0000 00 01");  // succ 0x100, 2 entries
  Bytes leaf_a = hex("01000000 41414141 | 02000000 42424242");              // AAAA -> 1, BBBB -> 2
  Bytes leaf_a_high = hex("42424242");
  Bytes leaf_b_header = hex("00000000 80000000 0100 0800 0000 0000 00 01");  // pred 0x80, 1 entry
  Bytes leaf_b = hex("03000000 43434343");                                  // CCCC -> 3
  // The rightmost leaf carries all ones rather than its last key, CCCC, and the root's last entry
  // must repeat it.
  Bytes leaf_b_high = hex("ffffffff");
  Bytes root_header = hex("00000000 00000000 0200 1000 0000 0000 00 00");
  // Each entry pairs a child's offset with a copy of that child's high key, so changing a leaf's
  // high key alone breaks the match between parent and child.
  Bytes root = hex("80000000 42424242 | 00010000 ffffffff");                // BBBB -> 0x80, FF.. -> 0x100

  TreeFile() {
    header.file_type = 1;
    header.version = kHeaderVersion;
    header.node_size = kNode;
    header.key_length = 4;
    header.key_pad = 0x20;
    header.leaf_key_space = 80;
    header.nonleaf_key_space = 110;
    header.leaf_entry_limit = 32;
    header.root_node = 0x180;
    header.leftmost_leaf = 0x80;
    header.active_count = 3;
    // Both ends name the last byte, not the one after it: 4 * 128 - 1 = 511.
    header.logical_end = header.physical_end = 4 * kNode - 1;
  }

  // Encodes the fields as they stand at the call, so damage has to be done before it.
  Bytes bytes() const {
    Bytes file(4 * kNode, 0);
    encode(header, std::span<std::uint8_t, kFileHeaderSize>(file.data(), kFileHeaderSize));
    place(file, 0x80, leaf_a_header, leaf_a, &leaf_a_high);
    place(file, 0x100, leaf_b_header, leaf_b, &leaf_b_high);
    // A non-leaf node has no separate high key; its 110 bytes of key space run from offset 18 to
    // the node's end at 128.
    place(file, 0x180, root_header, root, nullptr);
    return file;
  }

  // Sizes are not checked here: a header must stay 18 bytes long, and a leaf's entries must end
  // before kHighKeyAt or the high key overwrites them.
  static void place(Bytes& file, int at, const Bytes& hdr, const Bytes& entries, const Bytes* high) {
    std::copy(hdr.begin(), hdr.end(), file.begin() + at);
    std::copy(entries.begin(), entries.end(), file.begin() + at + 18);
    if (high != nullptr) std::copy(high->begin(), high->end(), file.begin() + at + kHighKeyAt);
  }
};

// The undamaged tree has to pass, or the reports in the damage cases would prove nothing.
TEST(IndexChecker, SoundTreeGivesItsKeysInOrder) {
  const testing::index_walk w = testing::check_index_bytes(TreeFile().bytes());
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.levels, 2);
  EXPECT_EQ(w.leaves, 2);
  ASSERT_EQ(w.keys.size(), 3u);
  EXPECT_EQ(w.keys[2], hex("43434343"));
  EXPECT_EQ(w.positions, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(IndexChecker, ReportsEachBrokenInvariant) {
  struct Case {
    const char* name;
    std::function<void(TreeFile&)> damage;
    const char* expected;  // part of the report
  };
  const Case cases[] = {
      {"count differs from offset 24", [](TreeFile& t) { t.header.active_count = 4; }, "active count"},
      {"offset 72 not the leftmost leaf", [](TreeFile& t) { t.header.leftmost_leaf = 0x100; }, "offset 72"},
      {"leaf predecessor lost", [](TreeFile& t) { t.leaf_b_header = hex("00000000 00000000 0100 0800 0000 0000 00 01"); },
       "predecessor 0x0, previous leaf is 0x80"},
      {"leaf successor lost", [](TreeFile& t) { t.leaf_a_header = hex("00000000 00000000 0200 1000 0000 0000 00 01"); },
       "successor 0x0, next on its level is 0x100"},
      {"parent key differs from the child's high key", [](TreeFile& t) { t.root = hex("80000000 42424243 | 00010000 ffffffff"); },
       "parent key"},
      {"rightmost leaf without the all-ones high key", [](TreeFile& t) { t.leaf_b_high = hex("fffffffe"); },
       "parent key"},
      {"keys out of order in a leaf", [](TreeFile& t) { t.leaf_a = hex("01000000 42424242 | 02000000 41414141"); },
       "not above"},
      {"key above its leaf's high key", [](TreeFile& t) { t.leaf_a_high = hex("41414141"); t.root = hex("80000000 41414141 | 00010000 ffffffff"); },
       "above the leaf's high key"},
      {"key that belongs in the earlier leaf",
       [](TreeFile& t) {
         // Raising the high key from 42424242 to 42424250 opens a gap above the leaf's last key;
         // the root's copy is raised with it so that the parent key check still holds.
         t.leaf_a_high = hex("42424250");
         t.root = hex("80000000 42424250 | 00010000 ffffffff");
         // 42424243 is still above the last key of the first leaf, so the keys ascend across both
         // leaves, but it is not above 42424250, so a search from the root would go to the first
         // leaf and miss it.
         t.leaf_b = hex("03000000 42424243");
       },
       "not above the previous leaf's high key"},
      {"node that is its own child", [](TreeFile& t) { t.root = hex("80010000 42424242 | 00010000 ffffffff"); }, "reached twice"},
      {"child outside the file", [](TreeFile& t) { t.root = hex("00100000 42424242 | 00010000 ffffffff"); }, "outside the file"},
      {"node of another member", [](TreeFile& t) { t.leaf_b_header[16] = 5; }, "refused with 69"},
      {"non-leaf node with a predecessor", [](TreeFile& t) { t.root_header[4] = 0x80; }, "non-leaf node with predecessor 0x80"},
      {"leaf and non-leaf on one level",
       [](TreeFile& t) { t.leaf_b_header = hex("00000000 80000000 0100 0800 0000 0000 00 00"); }, "leaf flag differs from the rest of its level"},
      {"released node in the tree", [](TreeFile& t) { t.leaf_b_header = hex("00000000 ffffffff 0100 0800 0000 0000 00 01"); },
       "released node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case keeps one case's damage out of the next.
    TreeFile t;
    c.damage(t);
    const testing::index_walk w = testing::check_index_bytes(t.bytes());
    // A checker that misses the damage leaves the error empty, and the search for the expected
    // text then fails.
    EXPECT_NE(w.error.find(c.expected), std::string::npos) << w.error;
  }
}

TEST(IndexChecker, EmptyTreeNeedsZeroCountAndNoLeftmostLeaf) {
  TreeFile t;
  // With no root the leaves' bytes remain in the file but nothing leads to them.
  t.header.root_node = 0;
  t.header.leftmost_leaf = 0;
  t.header.active_count = 0;
  EXPECT_EQ(testing::check_index_bytes(t.bytes()).error, "");
  // Only the count differs from the tree just accepted, so the error can come from nothing else.
  t.header.active_count = 1;
  EXPECT_NE(testing::check_index_bytes(t.bytes()).error, "");
}

}  // namespace
}  // namespace isam
