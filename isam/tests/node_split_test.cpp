// Where an overfull node divides, and what each half holds afterwards.
#include <gtest/gtest.h>

#include <string>

#include "isam/core/errors.h"
#include "isam/tests/support/node_fixture.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_split.h"

namespace isam {
namespace {

using testing::Bytes;
using testing::hex;
using testing::insert_key;
using testing::text;

Bytes key10(const std::string& s) {
  Bytes k = text(s);
  k.resize(10, ' ');
  return k;
}

TEST(NodeSplit, CountSplitsOfUncompressedNodes) {
  struct Case {
    int n;
    int mode;
    int s;
  };
  const Case cases[] = {{9, 0, 5}, {9, 1, 7}, {9, 2, 2}, {2, 0, 1}, {2, 1, 1}, {2, 2, 1}, {8, 1, 6}};
  node_image b;
  testing::load(b, testing::small_index(4, 0, false), true, 0, {});
  for (const Case& c : cases) EXPECT_EQ(split_point(b, c.n, c.mode), c.s) << c.n << " " << c.mode;
}

TEST(NodeSplit, TrailingCompressionSplitsByBytes) {
  // Leaf key space 80, key length 10, trailing compression only: a key
  // without pads takes 15 bytes, a letter and nine pads 6. Four long keys
  // and three short ones (78 bytes) take a fifth long key: 93 bytes in 8
  // entries. Six entries by count would be 81 bytes, past the key space.
  node_image b;
  testing::load(b, testing::small_index(10, 0x08, false), true, 0, {});
  for (const char* k : {"AAAAAAAAA1", "AAAAAAAAA2", "AAAAAAAAA3", "AAAAAAAAA4", "B", "C", "D"})
    ASSERT_EQ(insert_key(b, key10(k), 1), 0);
  ASSERT_EQ(b.hdr.bytes_used, 78);
  ASSERT_EQ(insert_key(b, key10("AAAAAAAAA5"), 5), 0);
  ASSERT_EQ(b.hdr.bytes_used, 93);
  const int s = split_point(b, 8, 1);
  EXPECT_EQ(s, 5);

  node_image r;
  testing::load(r, testing::small_index(10, 0x08, false), true, 0, {});
  Bytes split_key(10);
  ASSERT_EQ(split_entries(b, r, 8, s, split_key.data()), 0);
  EXPECT_EQ(split_key, key10("AAAAAAAAA5"));
  EXPECT_EQ(b.hdr.entry_count, 5);
  EXPECT_EQ(b.hdr.bytes_used, 75);
  EXPECT_EQ(r.hdr.entry_count, 3);
  EXPECT_EQ(testing::used_bytes(r), hex("01000000 09 42 | 01000000 09 43 | 01000000 09 44"));
  // A split the key spaces cannot hold is refused and changes nothing.
  EXPECT_EQ(split_entries(b, r, 5, 5, split_key.data()), IX_FATAL_INSERT_218);
}

TEST(NodeSplit, FirstEntryOfTheRightHalfIsStoredWhole) {
  // Key length 6, both compressions: the entries after "ABC" share its prefix.
  node_image b;
  testing::load(b, testing::small_index(6, 0x0C, false), true, 0, {});
  for (const char* k : {"AB", "ABC", "ABCD", "ABCE"}) {
    Bytes key = text(k);
    key.resize(6, ' ');
    ASSERT_EQ(insert_key(b, key, static_cast<std::uint32_t>(key.size())), 0);
  }
  node_image r;
  testing::load(r, testing::small_index(6, 0x0C, false), true, 0, {});
  Bytes split_key(6);
  ASSERT_EQ(split_entries(b, r, 4, 2, split_key.data()), 0);
  EXPECT_EQ(split_key, text("ABC   "));
  // "ABCD  " whole (L 0, T 2), then "ABCE  " as stored before (L 3, T 2).
  EXPECT_EQ(testing::used_bytes(r), hex("06000000 00 02 41424344 | 06000000 03 02 45"));
  const std::uint8_t* k = nullptr;
  ASSERT_EQ(valpnt(r, 2, k), 0);
  EXPECT_EQ(Bytes(k, k + 6), text("ABCE  "));
}

}  // namespace
}  // namespace isam
