/*
 * Builds small index nodes in memory as they lie on disk, damages one property at a time and
 * checks whether accept_node takes or refuses them, and with which code. read_node joins the steps
 * for three of the tests: it sets up the image, stores header, entries and high key, and returns
 * the verdict. Two tests look past the verdict, at the geometry accept_node sets and at valpnt
 * walking a node full of garbage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "codec/byte_order.h"
#include "isam/tests/support/node_fixture.h"
#include "isam/tree/node_check.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_errors.h"

namespace isam {
namespace {

using testing::Bytes;
using testing::hex;

// A node as read from disk: header, entries, the rest zero; a leaf's high key
// of all 0xFF after the leaf key space.
struct DiskNode {
  node_header hdr;
  Bytes entries;
};

std::int16_t read_node(node_image& b, const node_params& p, const DiskNode& d) {
  // init comes first, since the bytes below go into the image it sets up. A failure here is
  // reported but does not stop the function, so p must be valid.
  EXPECT_EQ(b.init(p), 0);
  std::uint8_t* node = b.node_bytes();
  rev_nhdr(d.hdr, node);
  std::memcpy(node + kNodeHeaderSize, d.entries.data(), d.entries.size());
  if (d.hdr.leaf == 1) std::memset(node + kNodeHeaderSize + p.leaf_key_space, 0xFF, p.key_length);
  return accept_node(b);
}

// Leaf of an index with key length 6, both compressions, member 3:
// "ABCD  " and "ABCE  ".
DiskNode good_leaf() {
  DiskNode d;
  d.hdr.member = 3;
  d.hdr.leaf = 1;
  d.hdr.entry_count = 2;
  // 17 bytes: the first entry takes 4 + 1 + 1 + 4 = 10, the second 4 + 1 + 1 + 1 = 7. The second
  // has L = 3 for the shared "ABC" and T = 2 for the pads, which leaves 6 - 3 - 2 = 1 byte to
  // store. The damage cases rely on these offsets: 4 is the first L, 15 the second T.
  d.entries = hex("01000000 00 02 41424344 | 02000000 03 02 45");
  d.hdr.bytes_used = static_cast<std::uint16_t>(d.entries.size());
  return d;
}

TEST(NodeCheck, AcceptsSoundNodesAndRefusesDamagedOnes) {
  struct Case {
    const char* name;
    std::function<void(DiskNode&)> damage;
    std::int16_t expected;
  };
  const Case cases[] = {
      {"sound leaf", [](DiskNode&) {}, 0},
      {"another member's node", [](DiskNode& d) { d.hdr.member = 4; }, node_err::kForeignMember},
      {"released node of another member",
       [](DiskNode& d) { d.hdr.member = 4; d.hdr.predecessor = kReleasedNode; }, 0},
      {"both links all ones is not a released node",
       [](DiskNode& d) { d.hdr.member = 4; d.hdr.predecessor = d.hdr.successor = kReleasedNode; },
       node_err::kForeignMember},
      {"leaf flag 2", [](DiskNode& d) { d.hdr.leaf = 2; }, node_err::kBadNode},
      {"non-leaf with exceptions",
       [](DiskNode& d) { d.hdr.leaf = 0; d.hdr.exception_count = 1; }, node_err::kBadNode},
      {"leaf with exceptions", [](DiskNode& d) { d.hdr.exception_count = 1; }, 0},
      {"bytes used above the leaf key space", [](DiskNode& d) { d.hdr.bytes_used = 81; }, node_err::kEntryArea},
      {"count above the leaf entry limit", [](DiskNode& d) { d.hdr.entry_count = 9; }, node_err::kEntryArea},
      {"bytes used ends inside an entry", [](DiskNode& d) { d.hdr.bytes_used = 16; }, node_err::kEntryArea},
      {"bytes used beyond the last entry", [](DiskNode& d) { d.hdr.bytes_used = 18; }, node_err::kEntryArea},
      {"count beyond the entries", [](DiskNode& d) { d.hdr.entry_count = 3; }, node_err::kEntryArea},
      {"L + T above the compressible length", [](DiskNode& d) { d.entries[15] = 4; }, node_err::kCompression},
      {"first entry with a shared prefix", [](DiskNode& d) { d.entries[4] = 1; }, node_err::kCompression},
      {"prefix reaching into the previous pad run",
       [](DiskNode& d) {
         // L + T is 3 + 2 = 5, within the key length, and the first entry shares nothing. Just the
         // pad-run rule is broken: "AB" stores 2 bytes and L claims 3.
         d.entries = hex("01000000 00 04 4142 | 02000000 03 02 45");  // "AB    " then L = 3
         // Now 15; the old 17 would leave two bytes over, an entry area error of its own.
         d.hdr.bytes_used = static_cast<std::uint16_t>(d.entries.size());
       },
       node_err::kCompression},
  };
  for (const Case& c : cases) {
    DiskNode d = good_leaf();
    c.damage(d);
    node_image b;
    EXPECT_EQ(read_node(b, testing::small_index(6, 0x0C, false), d), c.expected) << c.name;
  }
}

TEST(NodeCheck, FixedEntriesMustFillTheUsedBytesExactly) {
  const node_params p = testing::small_index(6, 0, true);  // layout 0: 6-byte entries
  DiskNode d;
  d.hdr.member = 3;
  d.hdr.leaf = 1;
  d.hdr.entry_count = 2;
  d.entries = hex("4142 00000100 | 4143 00000200");
  // Two entries of 2 key bytes and a 4-byte position need 12 bytes; one less or one more is
  // refused.
  for (int used : {11, 12, 13}) {
    d.hdr.bytes_used = static_cast<std::uint16_t>(used);
    node_image b;
    EXPECT_EQ(read_node(b, p, d), used == 12 ? 0 : node_err::kEntryArea) << used;
  }
}

TEST(NodeCheck, SetsTheLevelGeometryAndReadsBehindTheMemberRecordHeader) {
  node_params p = testing::small_index(6, 0x0C, false);
  p.superfile_member = true;
  DiskNode d = good_leaf();
  d.hdr.leaf = 0;
  node_image b;
  ASSERT_EQ(b.init(p), 0);
  ASSERT_EQ(b.disk_size(), std::size_t{kMemberRecordHeader + 128});
  // A check that took the start of the image for the node would read these bytes as its header.
  std::memset(b.disk_bytes(), 0xFA, kMemberRecordHeader);  // the host's record header
  rev_nhdr(d.hdr, b.disk_bytes() + kMemberRecordHeader);
  std::memcpy(b.entries(), d.entries.data(), d.entries.size());
  ASSERT_EQ(accept_node(b), 0);
  EXPECT_EQ(b.hdr.entry_count, 2);
  // The 128-byte node less its 18-byte header; the record header in front takes nothing from it.
  EXPECT_EQ(b.key_space(), 110);
  EXPECT_EQ(b.entry_limit(), 32);
  EXPECT_EQ(b.layout(), kLayoutPointer);
  EXPECT_EQ(b.exp.number, 0);
  EXPECT_EQ(hghpnt(b), nullptr);
}

TEST(NodeCheck, ReleasedNodeWithGarbageIsWalkedWithinBounds) {
  DiskNode d;
  d.hdr.predecessor = kReleasedNode;
  d.hdr.leaf = 1;
  d.hdr.entry_count = 500;
  d.hdr.bytes_used = 0xFFFF;
  d.entries = Bytes(120, 0xEE);
  node_image b;
  // Accepted in spite of its impossible count and size, because the node is marked released. Code
  // that walks it afterwards depends on valpnt to stop.
  ASSERT_EQ(read_node(b, testing::small_index(6, 0x0C, false), d), 0);
  const std::uint8_t* key = nullptr;
  std::int16_t err = 0;
  for (int i = 1; i <= 500 && err == 0; ++i) err = valpnt(b, i, key);
  EXPECT_NE(err, 0);
}

}  // namespace
}  // namespace isam
