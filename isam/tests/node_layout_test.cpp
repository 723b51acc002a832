/*
 * Pins down the stored form of index nodes, from the header through the entry layouts to
 * compressed keys, by comparing with hand-written hex. Tests that read load such bytes and fetch
 * keys and pointers with valpnt, drnpnt and nodpnt; tests that write start from an empty node,
 * insert keys and compare the used bytes. The last test fills a node past its key space to show
 * how much room the image keeps until the split.
 */
#include <gtest/gtest.h>

#include "isam/tests/support/node_fixture.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_errors.h"
#include "isam/tree/node_header.h"
#include "isam/tree/node_image.h"

namespace isam {
namespace {

using testing::Bytes;
using testing::hex;
using testing::text;

TEST(NodeHeader, ConvertsBetweenDiskAndHostOrder) {
  // Numbers are little-endian: 00100000 is 0x1000, 2a00 is 42. The fields take 4 + 4 + 2 + 2 + 2 +
  // 2 + 1 + 1 = 18 bytes.
  const Bytes disk = hex("00100000 00080000 0300 2a00 0100 0000 03 01");
  const node_header h = rev_nhdr(disk.data());
  EXPECT_EQ(h.successor, 0x1000u);
  EXPECT_EQ(h.predecessor, 0x800u);
  EXPECT_EQ(h.entry_count, 3);
  EXPECT_EQ(h.bytes_used, 42);
  EXPECT_EQ(h.exception_count, 1);
  EXPECT_EQ(h.zero, 0);
  EXPECT_EQ(h.member, 3);
  EXPECT_EQ(h.leaf, 1);
  Bytes back(kNodeHeaderSize);
  rev_nhdr(h, back.data());
  EXPECT_EQ(back, disk);
}

TEST(NodeParams, RefusesGeometryThatCannotHoldANode) {
  struct Case {
    const char* name;
    void (*change)(node_params&);
    std::int16_t expected;
  };
  // The last two cases pass the end of the 128-byte node by one byte: 18 of header + 111, and 18 +
  // 105 of leaf space + 6 of high key, are both 129. A duplicate key of 3 bytes cannot hold the
  // 4-byte position.
  const Case cases[] = {
      {"valid", [](node_params&) {}, 0},
      {"key length 0", [](node_params& p) { p.key_length = 0; }, node_err::kKeyTooLong},
      {"key length 256", [](node_params& p) { p.key_length = 256; }, node_err::kKeyTooLong},
      {"duplicates without room for the position", [](node_params& p) { p.duplicates = true; p.key_length = 3; },
       node_err::kKeyTooLong},
      {"key type 0x01", [](node_params& p) { p.key_type = 0x05; }, node_err::kKeyType},
      {"node size above the maximum", [](node_params& p) { p.node_size = 40000; }, node_err::kNodeTooLarge},
      {"non-leaf space past the node", [](node_params& p) { p.nonleaf_key_space = 111; }, node_err::kNodeTooSmall},
      {"high key past the node", [](node_params& p) { p.leaf_key_space = 105; }, node_err::kNodeTooSmall},
  };
  for (const Case& c : cases) {
    node_params p = testing::small_index(6, 0x0C, false);
    c.change(p);
    EXPECT_EQ(check_node_params(p), c.expected) << c.name;
    node_image b;
    EXPECT_EQ(b.init(p), c.expected) << c.name;
  }
}

TEST(NodeEntries, FixedEntriesArePlacedByNumber) {
  node_image b;
  testing::load(b, testing::small_index(10, 0, false), true, 3,
                hex("00010000 41414141414141414141 | 00020000 42424242424242424242 |"
                    "00030000 43434343434343434343"));
  const std::uint8_t* key = nullptr;
  ASSERT_EQ(valpnt(b, 3, key), 0);
  // An entry takes 4 + 10 = 14 bytes, so entry 3 starts at 2 * 14 = 28 and its key 4 bytes later.
  EXPECT_EQ(b.exp.start, 28);
  EXPECT_EQ(key - b.entries(), 32);
  std::uint32_t position = 0;
  ASSERT_EQ(drnpnt(b, 3, position), 0);
  EXPECT_EQ(position, 0x300u);
  EXPECT_EQ(valpnt(b, 5, key), node_err::kEntryNumber);
  EXPECT_EQ(valpnt(b, 0, key), node_err::kEntryNumber);
  // Entry count + 1 is accepted, but only when its bytes are in use.
  EXPECT_EQ(valpnt(b, 4, key), node_err::kEntryArea);
}

TEST(NodeEntries, RecordPositionIsBigEndianInDuplicateLeavesAndPointersLittleEndian) {
  node_image leaf;
  testing::load(leaf, testing::small_index(6, 0, true), true, 1, hex("4b4c 00012345"));
  std::uint32_t value = 0;
  ASSERT_EQ(drnpnt(leaf, 1, value), 0);
  EXPECT_EQ(value, 0x12345u);
  // In this layout the position is the tail of the key and no separate pointer is stored, so
  // nodpnt has nothing to return.
  EXPECT_EQ(nodpnt(leaf, 1, value), node_err::kLayout0Pointer);

  node_image branch;
  // The pointer 0x12345 comes first and the key ends in position 0x100. The two differ, so a
  // mix-up shows; drnpnt must return the pointer here too.
  testing::load(branch, testing::small_index(6, 0, true), false, 1, hex("45230100 4b4c 00000100"));
  EXPECT_EQ(branch.layout(), kLayoutDupBranch);
  ASSERT_EQ(nodpnt(branch, 1, value), 0);
  EXPECT_EQ(value, 0x12345u);
  ASSERT_EQ(drnpnt(branch, 1, value), 0);
  EXPECT_EQ(value, 0x12345u);
}

// Two keys "ABCD  " and "ABCE  " (pointers 1 and 2), key length 6, pad 0x20,
// in each compression mode.
struct CompressionCase {
  // 0x04 adds the byte L, the length shared with the key before; 0x08 adds T, the number of pad
  // bytes cut off. With both, L comes first.
  std::uint8_t key_type;
  const char* stored;
};
const CompressionCase kCompressionCases[] = {
    {0x00, "01000000 414243442020 | 02000000 414243452020"},
    {0x04, "01000000 00 414243442020 | 02000000 03 452020"},
    {0x08, "01000000 02 41424344 | 02000000 02 41424345"},
    {0x0C, "01000000 00 02 41424344 | 02000000 03 02 45"},
};

TEST(NodeCompression, EncodesConsecutiveKeysToTheirStoredForm) {
  for (const CompressionCase& c : kCompressionCases) {
    node_image b;
    testing::load(b, testing::small_index(6, c.key_type, false), true, 0, {});
    ASSERT_EQ(testing::insert_key(b, text("ABCD  "), 1), 0);
    ASSERT_EQ(testing::insert_key(b, text("ABCE  "), 2), 0);
    EXPECT_EQ(testing::used_bytes(b), hex(c.stored)) << "key type " << int(c.key_type);
  }
}

TEST(NodeCompression, DecodesStoredFormsToTheirKeys) {
  for (const CompressionCase& c : kCompressionCases) {
    node_image b;
    testing::load(b, testing::small_index(6, c.key_type, false), true, 2, hex(c.stored));
    const std::uint8_t* key = nullptr;
    // Backwards first, so the expansion restarts from entry 1.
    ASSERT_EQ(valpnt(b, 2, key), 0);
    EXPECT_EQ(Bytes(key, key + 6), text("ABCE  ")) << int(c.key_type);
    ASSERT_EQ(valpnt(b, 1, key), 0);
    EXPECT_EQ(Bytes(key, key + 6), text("ABCD  ")) << int(c.key_type);
    std::uint32_t position = 0;
    ASSERT_EQ(drnpnt(b, 2, position), 0);
    EXPECT_EQ(position, 2u);
    // Both keys end in two pads, so the value is the same whichever of them is expanded.
    EXPECT_EQ(b.exp.trail, (c.key_type & 0x08) ? 2 : 0);
  }
}

TEST(NodeCompression, DuplicateKeysKeepTheirRecordPositionUncompressed) {
  // Key length 8: 4 compressible bytes, then the position. "AB  " at 0x100
  // and "AB  " at 0x200: the second shares the whole compressible part.
  node_image b;
  testing::load(b, testing::small_index(8, 0x0C, true), true, 0, {});
  ASSERT_EQ(testing::insert_key(b, hex("41422020 00000100"), 0), 0);
  ASSERT_EQ(testing::insert_key(b, hex("41422020 00000200"), 0), 0);
  // The second entry stores no key bytes: L = 2 covers "AB" and T = 2 the pads. L stops at 2
  // although 4 bytes are equal, since a prefix may not reach into the pad run of the key before.
  EXPECT_EQ(testing::used_bytes(b), hex("00 02 4142 00000100 | 02 02 00000200"));
  std::uint32_t position = 0;
  ASSERT_EQ(drnpnt(b, 2, position), 0);
  EXPECT_EQ(position, 0x200u);
}

TEST(NodeImage, HoldsAnOverfillingEntryOfTheLongestKeyInASuperfileMember) {
  // A full non-leaf node of 255-byte keys in a superfile member: the entry
  // that overfills it before the split must still lie inside the image.
  node_params p;
  p.node_size = 2048;
  p.key_length = 255;
  p.key_type = 0x08;
  p.leaf_key_space = 1700;
  // 2048 less the 18-byte header, so non-leaf entries may fill the node to its end.
  p.nonleaf_key_space = 2030;
  p.leaf_entry_limit = 512;
  p.member = 1;
  p.superfile_member = true;
  node_image b;
  testing::load(b, p, false, 0, {});
  node_search st{0, 0, 1, 0};
  auto key = [](std::uint8_t first, int pads) {
    Bytes k(255, 'x');
    k[0] = first;
    std::fill(k.end() - pads, k.end(), std::uint8_t{0x20});
    return k;
  };
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(insexp(b, st, key(static_cast<std::uint8_t>('0' + i), 0).data(), 1), 0);
    // insexp has already raised bytes_used; the entry count is left to the caller.
    ++b.hdr.entry_count;
  }
  // Seven entries of 4 + 1 + 255 = 260 bytes make 1820. Fifty pads cut this one to 210, which
  // fills the key space to exactly 2030.
  ASSERT_EQ(insexp(b, st, key('7', 50).data(), 1), 0);
  ++b.hdr.entry_count;
  ASSERT_EQ(b.hdr.bytes_used, 2030);
  // 2030 + 260 = 2290: insexp lets the node pass its key space by this one entry, and the split
  // comes afterwards.
  ASSERT_EQ(insexp(b, st, key('8', 0).data(), 1), 0);
  EXPECT_EQ(b.hdr.bytes_used, 2290);
  EXPECT_GE(b.image_size(), std::size_t{kMemberRecordHeader + kNodeHeaderSize + 2290});
  // A second overfill has no room and is refused, not written past the image.
  ++b.hdr.entry_count;
  EXPECT_EQ(insexp(b, st, key('9', 0).data(), 1), node_err::kEntryArea);
}

}  // namespace
}  // namespace isam
