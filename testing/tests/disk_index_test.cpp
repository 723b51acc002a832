// The checker on standalone index files written out by hand: a one-leaf index
// with compressed keys and an empty further member, and a two-level index
// with duplicates; each is broken one invariant at a time.
#include <gtest/gtest.h>

#include "testing/disk_check.h"
#include "testing/disk_index_walk.h"
#include "testing/tests/disk_fixture.h"

namespace testing_support {
namespace {

// 128-byte nodes, key length 6, leading and trailing-pad compression, pad
// 0x20, no duplicates: leaf key space 100 (high key at node offset 118).
// The host header at 0, member 1 (key length 4, empty) at 128, the leaf at
// 0x100; logical end 0x17f.
DiskImage one_leaf_index() {
  DiskImage f(0x180);
  f.put(0x00, "7f010000 00000000 7f010000 00000000 00000000 00000000 02000000 00010000 00000000 00000000"
              "8100 8000 0000 0000 0000 0000 6400 6e00"
              "00 0c 00 00 20 02 02 04"
              "0100 0600 0100 0000"
              "00010000 00000000 00000000 00000000 00000000"
              "0000 2000 ff00 0000"
              "68000000 00000000 00000000 00000000 00000000 00000000 00000000");
  f.put(0x80, "ffffffff 00000000 ffffffff 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
              "8100 8000 0000 ffff 0000 0000 6400 6e00"
              "00 00 00 00 20 02 02 04"
              "0100 0400 0000 0100"
              "00000000 00000000 80000000 00000000 00000000"
              "0000 2000 ff00 0000"
              "68000000 00000000 00000000 00000000 00000000 00000000 00000000");
  // "ABCD  " -> 0x64 stored as L 0, T 2, ABCD; "ABCE  " -> 0xc8 as L 3, T 2, E.
  f.put(0x100, "00000000 00000000 0200 1100 0000 0000 00 01"
               "64000000 00 02 41424344"
               "c8000000 03 02 45");
  f.put(0x100 + 118, "ffffffffffff");
  return f;
}

// 128-byte nodes, key length 8 (4 bytes of key, then the record position
// most significant byte first), duplicates, no compression: leaf key space 96
// (high key at node offset 114). Leaves at 0x80 and 0x100, root at 0x180.
DiskImage two_level_index() {
  DiskImage f(0x200);
  f.put(0x00, "ff010000 00000000 ff010000 00000000 00000000 00000000 03000000 80010000 00000000 00000000"
              "8100 8000 0000 0000 0000 0000 6000 6e00"
              "00 00 01 00 20 02 02 04"
              "0100 0800 0000 0000"
              "80000000 00000000 00000000 00000000 00000000"
              "0000 2000 ff00 0000"
              "68000000 00000000 00000000 00000000 00000000 00000000 00000000");
  f.put(0x80, "00010000 00000000 0200 1000 0000 0000 00 01"
              "41414141 00000064"
              "42424242 000000c8");
  f.put(0x80 + 114, "42424242 000000c8");
  f.put(0x100, "00000000 80000000 0100 0800 0000 0000 00 01"
               "43434343 0000012c");
  f.put(0x100 + 114, "ffffffff ffffffff");
  f.put(0x180, "00000000 00000000 0200 1800 0000 0000 00 00"
               "80000000 42424242 000000c8"
               "00010000 ffffffff ffffffff");
  return f;
}

TEST(DiskIndex, SoundFixturesWalkEveryTreeAndKey) {
  const DiskReport one = check_disk_file(one_leaf_index().bytes);
  EXPECT_TRUE(one.sound()) << disk_listing(one);
  EXPECT_EQ(one.trees, 2);  // the host index and its empty member
  EXPECT_EQ(one.keys, 2u);

  const DiskReport two = check_disk_file(two_level_index().bytes);
  EXPECT_TRUE(two.sound()) << disk_listing(two);
  EXPECT_EQ(two.trees, 1);
  EXPECT_EQ(two.keys, 3u);
}

TEST(DiskIndex, EntriesExpandFromTheirStoredLayouts) {
  const auto walk_of = [](const DiskImage& f, DiskFindings& findings) {
    DiskHeader h;
    EXPECT_TRUE(decode_disk_header(f.bytes, 0, h));
    const DiskNodePlacement anywhere = [](std::uint32_t, const std::string&, DiskFindings&) { return true; };
    return walk_disk_index(f.bytes, h, "index", anywhere, findings);
  };
  DiskFindings findings;
  const DiskIndexWalk one = walk_of(one_leaf_index(), findings);
  ASSERT_EQ(one.leaf_entries.size(), 2u);
  EXPECT_EQ(one.leaf_entries[0].key, hexBytes("41424344 2020"));
  EXPECT_EQ(one.leaf_entries[1].key, hexBytes("41424345 2020"));
  EXPECT_EQ(one.leaf_entries[1].pointer, 0xc8u);

  // Leaf entries of a duplicates index carry their record position in the
  // key; the walk takes the node order from the root's little-endian pointers.
  const DiskIndexWalk two = walk_of(two_level_index(), findings);
  ASSERT_EQ(two.leaf_entries.size(), 3u);
  EXPECT_EQ(two.leaf_entries[2].key, hexBytes("43434343 0000012c"));
  EXPECT_EQ(two.leaf_entries[2].pointer, 0x12cu);
  EXPECT_EQ(two.nodes, (std::vector<std::uint32_t>{0x180, 0x80, 0x100}));
  EXPECT_EQ(findings.size(), 0u);
}

TEST(DiskIndex, EachBrokenInvariantOfACompressedLeafIsReported) {
  const DiskDamage cases[] = {
      {"shared and padded bytes exceed the key", 0x100 + 18 + 10 + 4, "03 04", "shares 3 and pads 4"},
      {"first entry shares a prefix", 0x100 + 18 + 4, "01", "first entry shares 1 bytes"},
      {"bytes in use disagree with the entries", 0x100 + 10, "1200", "fill 17 bytes, header says 18"},
      {"keys out of order", 0x100 + 18 + 10 + 6, "43", "not above 414243442020"},
      {"active count", 24, "03000000", "leaves hold 2 keys, active count is 3"},
      {"rightmost high key", 0x100 + 118, "fe", "parent key ffffffffffff"},
      {"root off a node boundary", 28, "01010000", "not on a node boundary"},
      {"member number of a further member", 0x80 + 70, "0200", "disagree with the host index"},
      {"empty member with keys counted", 0x80 + 24, "01000000", "empty tree but active count 1"},
      {"empty member with a leftmost leaf", 0x80 + 72, "00010000", "empty tree but leftmost leaf"},
      {"version", 40, "8000", "format version 128"},
      {"offset 116", 116, "01000000", "offset 116 holds 0x1"},
      {"refused key type", 57, "0d", "refused bits"},
      {"marked corrupt", 56, "63", "marks the file corrupt"},
      {"logical end past the file", 8, "ff020000", "past the file's 384 bytes"},
      {"key length", 66, "0001", "key length 256"},
  };
  expect_each_damage_reported(one_leaf_index(), cases);
}

TEST(DiskIndex, EachBrokenInvariantOfATwoLevelTreeIsReported) {
  const DiskDamage cases[] = {
      {"successor link", 0x80, "00000000", "node 0x80: successor 0x0, next on its level is 0x100"},
      {"predecessor link on the leaf level", 0x100 + 4, "00000000", "predecessor 0x0, previous leaf is 0x80"},
      {"predecessor in a non-leaf node", 0x180 + 4, "80000000", "non-leaf node with predecessor 0x80"},
      {"keys out of order within a leaf", 0x80 + 18 + 8, "41414140", "node 0x80, entry 2"},
      {"key below the previous leaf's high key", 0x100 + 18, "42424242 00000064",
       "not above the previous leaf's high key"},
      {"parent key differs from the child's high key", 0x180 + 18 + 4, "42424242 000000c9",
       "node 0x80: high key 42424242000000c8, parent key 42424242000000c9"},
      {"rightmost leaf's high key", 0x100 + 114, "fffffffe", "parent key ffffffffffffffff"},
      {"rightmost non-leaf key", 0x180 + 18 + 12 + 4, "fffffffe", "node 0x180: high key"},
      {"leftmost leaf", 72, "00010000", "leftmost leaf (offset 72) 0x100, tree's is 0x80"},
      {"active count", 24, "02000000", "leaves hold 3 keys, active count is 2"},
      {"member byte", 0x80 + 16, "01", "member byte 1, index member 0"},
      {"child pointing back at the root", 0x180 + 18, "80010000", "node 0x180: reached twice"},
      {"child outside the file", 0x180 + 18 + 12, "00020000", "node 0x200: not on a node boundary"},
      {"leaf and non-leaf on one level", 0x100 + 10, "0c00 0000 0000 00 00", "leaf flag differs"},
      {"entry limit", 0x80 + 8, "2100", "33 entries, limit 32"},
      {"exception count", 0x180 + 12, "0100", "exception count 1"},
      {"released node in the tree", 0x100 + 4, "ffffffff", "released node"},
      {"bytes in use beyond the key space", 0x180 + 10, "6f00", "111 bytes in use, key space 110"},
  };
  expect_each_damage_reported(two_level_index(), cases);
}

TEST(DiskIndex, TruncatedAndForeignFilesAreProblemsNotCrashes) {
  const std::vector<std::uint8_t> empty;
  EXPECT_TRUE(disk_reports(check_disk_file(empty), "shorter than its 128-byte header"));
  DiskImage cut = two_level_index();
  cut.bytes.resize(0x150);  // the leaf at 0x100 and the root are cut off
  const DiskReport r = check_disk_file(cut.bytes);
  EXPECT_TRUE(disk_reports(r, "past the file's 336 bytes")) << disk_listing(r);
  EXPECT_TRUE(disk_reports(r, "node 0x180")) << disk_listing(r);
  EXPECT_TRUE(disk_reports(check_disk_path("/nonexistent/file"), "cannot be read"));
}

}  // namespace
}  // namespace testing_support
