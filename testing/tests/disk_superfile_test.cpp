// The checker on a tiny superfile host written out by hand: the host with
// its resource anchor and space index, the member-name index, a fixed-length
// member "ACCOUNTS" (record length 8) with its anchor, two records (the first
// deleted) and one free space recorded in the space index, and an index
// member "IDX" (key length 4) with one further, empty index member.
#include <gtest/gtest.h>

#include "testing/disk_check.h"
#include "testing/tests/disk_fixture.h"

namespace testing_support {
namespace {

std::string repeated(const char* hex_byte, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += hex_byte;
  return text;
}

// Host node size and page 2,048; member nodes 2,030; member names 255 bytes.
//   0x0000 host header, 0xff to 0x7ff
//   0x0800 host resource anchor (record total 49)
//   0x0831 record of the member-name index (total 401): name area, header at 0x942
//   0x09c2 record of ACCOUNTS (total 401): name at 0x9d4, header at 0xad3
//   0x0b53 alignment pad (free, total 1197) up to the next page
//   0x1000 member-name index leaf (record total 2048, node at 0x1012)
//   0x1800 ACCOUNTS resource anchor (total 49)
//   0x1831 ACCOUNTS record 1, deleted (total 26)
//   0x184b ACCOUNTS record 2 (total 26)
//   0x1865 free space (total 40), the one key of the host's space index
//   0x188d host space-index leaf (record total 2066, node at 0x189f)
//   0x209f record of IDX (total 529): name at 0x20b1, headers at 0x21b0 and 0x2230
//   0x22b0 alignment pad (free, total 1360)
//   0x2800 IDX leaf (record total 2048, node at 0x2812)
// Logical end 0x2fff.
DiskImage superfile() {
  DiskImage f(0x3000);
  f.put(0x0000, "ff2f0000 00000000 ff2f0000 00080000 03000000 00000000 01000000 9f180000 00000000 00000000"
                "8100 0008 0000 0080 0602 0602 e007 ee07"
                "00 00 01 02 00 02 02 04"
                "0200 0c00 0000 0000"
                "9f180000 00000000 00000000 42090000 00000000"
                "0100 0002 ff00 0000"
                "6f000000 00000000 00000000 00000000 00000000 00000000 00000000");
  // resource: marker, space, used, owner, next, previous, type, number, name
  f.put(0x0800, "fefe 31000000 09000000 00000000 00080000 00080000 00000000 00000000 00");
  // record header: marker, total, used, ordinal, link
  f.put(0x0831, "fafa 91010000 7f010000 00000000 00000000");
  f.put(0x0942, "ffffffff 00000000 ffffffff 00000000 00000000 00000000 02000000 12100000 00000000 00000000"
                "8100 ee07 0000 0000 0200 0000 2206 dc07"
                "00 0c 00 01 20 02 02 04"
                "0100 ff00 0000 0000"
                "12100000 01000000 42090000 00000000 00000000"
                "0600 fb01 ff00 0000"
                "68000000 00000000 00000000 00000000 00000000 00000000 00000000");
  f.put(0x09c2, "fafa 91010000 7f010000 00000000 00000000");
  f.put(0x09d4, "4143434f554e5453");
  f.put(0x09dc, repeated("20", 247));
  f.put(0x0ad3, "ffffffff 31180000 ffffffff 00180000 4b180000 02000000 01000000 00000000 00000000 00000000"
                "8100 0000 0800 0000 0200 0000 0000 0000"
                "00 00 01 00 00 02 02 04"
                "0000 0000 0000 0000"
                "00000000 02000000 d30a0000 00000000 00000000"
                "0200 0000 ff00 0000"
                "6f000000 00000000 00000000 00000000 00000000 00000000 00000000");
  f.put(0x0b53, "fdfd ad040000 00000000 00000000 00000000");
  f.put(0x1000, "fafa 00080000 ee070000 01000000 00000000");
  // Entries: pointer 0xad3, L 0, T 247, "ACCOUNTS"; pointer 0x21b0, L 0,
  // T 252, "IDX". The high key at node + 18 + 1570.
  f.put(0x1012, "00000000 00000000 0200 1700 0000 0000 00 01"
                "d30a0000 00 f7 4143434f554e5453"
                "b0210000 00 fc 494458");
  f.put(0x1012 + 18 + 1570, repeated("ff", 255));
  f.put(0x1800, "fefe 31000000 09000000 02000000 00180000 00180000 00000000 00000000 00");
  f.put(0x1831, "fafa 1a000000 08000000 02000000 00000000 ff 00000000 aabbcc");
  f.put(0x184b, "fafa 1a000000 08000000 02000000 31180000 0102030405060708");
  f.put(0x1865, "fdfd 28000000 00000000 00000000 00000000");
  f.put(0x188d, "fafa 12080000 00080000 00000000 00000000");
  // Key: ordinal 0, total 0x28, position 0x1865, each most significant byte first.
  f.put(0x189f, "00000000 00000000 0100 0c00 0000 0000 00 01"
                "00000000 00000028 00001865");
  f.put(0x189f + 18 + 2016, "ffffffff ffffffff ffffffff");
  f.put(0x209f, "fafa 11020000 ff010000 00000000 00000000");
  f.put(0x20b1, "494458" + repeated("20", 252));
  // IDX: leaf key space 2004, non-leaf 2012, leaf entry limit 507.
  f.put(0x21b0, "ffffffff 00000000 ffffffff 00000000 00000000 00000000 02000000 12280000 00000000 00000000"
                "8100 ee07 0000 0000 0200 0000 d407 dc07"
                "00 00 00 00 20 02 02 04"
                "0100 0400 0100 0000"
                "12280000 03000000 b0210000 00000000 00000000"
                "0200 fb01 ff00 0000"
                "68000000 00000000 00000000 00000000 00000000 00000000 00000000");
  f.put(0x2230, "ffffffff 00000000 ffffffff 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                "8100 ee07 0000 ffff 0200 0000 d407 dc07"
                "00 00 00 00 20 02 02 04"
                "0100 0400 0000 0100"
                "00000000 03000000 30220000 00000000 00000000"
                "0200 fb01 ff00 0000"
                "68000000 00000000 00000000 00000000 00000000 00000000 00000000");
  f.put(0x22b0, "fdfd 50050000 00000000 00000000 00000000");
  f.put(0x2800, "fafa 00080000 ee070000 03000000 00000000");
  f.put(0x2812, "00000000 00000000 0200 1000 0000 0000 00 01"
                "0a000000 00000001"
                "14000000 00000002");
  f.put(0x2812 + 18 + 2004, "ffffffff");
  return f;
}

TEST(DiskSuperfile, SoundHostListsItsMemberAndWalksItsTrees) {
  const DiskReport r = check_disk_file(superfile().bytes);
  EXPECT_TRUE(r.sound()) << disk_listing(r);
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[0].name, "ACCOUNTS");
  EXPECT_EQ(r.members[0].ordinal, 2u);
  EXPECT_EQ(r.members[0].file_type, 0);
  EXPECT_EQ(r.members[0].header_position, 0xad3u);
  EXPECT_EQ(r.members[1].name, "IDX");
  EXPECT_EQ(r.members[1].ordinal, 3u);
  EXPECT_EQ(r.members[1].file_type, 1);
  // The host's space index, the member-name index, IDX and its member.
  EXPECT_EQ(r.trees, 4);
  EXPECT_EQ(r.keys, 5u);
}

TEST(DiskSuperfile, EachBrokenInvariantIsReported) {
  const DiskDamage cases[] = {
      // the member-name index and the member headers it leads to
      {"member kind", 0xad3 + 92, "0000", "member ACCOUNTS: kind 0, a member's is 2"},
      {"member ordinal past the counter", 0xad3 + 76, "04000000", "ordinal 4 outside 2..3"},
      {"member ordinal of the name index", 0xad3 + 76, "01000000", "ordinal 1 outside 2..3"},
      {"two members with one ordinal", 0x21b0 + 76, "02000000", "member IDX: ordinal 2 belongs to another member"},
      {"name in the host record", 0x9d4, "42", "name in its host record differs"},
      {"key pointing off the header", 0x1012 + 18, "d40a0000", "no host record starts 273 bytes before its header"},
      {"member record's used length", 0x9c2 + 6, "80010000", "used 384; expected 0xfafa, 0, 383"},
      {"name index kind", 0x942 + 92, "0200", "must be 6, 1, 1, 0"},
      {"no member-name index", 84, "00000000", "names no member-name index"},
      {"name index node owned by another", 0x1000 + 10, "02000000", "owned by 2 with link 0x0, index is 1"},
      {"name index node record not a node's", 0x1000 + 2, "01080000", "its record has marker 0xfafa, total 0x801"},
      // record headers tiling the host
      {"record marker", 0x800, "abab", "record 0x800: marker 0xabab is no record marker"},
      {"record total past the end", 0x184b + 2, "ffff0000", "record 0x184b: total 0xffff does not tile"},
      {"used length of a free space", 0x1865 + 6, "01000000", "used length 0x1 in a space of 0x28"},
      // free space against the space index
      {"key total", 0x189f + 18 + 4, "00000029", "key total 0x29, record total 0x28"},
      {"key naming a record in use", 0x189f + 18 + 8, "0000184b", "names a record with marker 0xfafa"},
      {"key naming no record", 0x189f + 18 + 8, "00001866", "no record starts there"},
      {"key ordinal", 0x189f + 18, "00000002", "key ordinal 2, record owned by 0"},
      {"free space in no index", 0x184b, "fdfd 1a000000 00000000", "record 0x184b: free space of total 0x1a is in no"},
      {"space-index count", 24, "02000000", "leaves hold 1 keys, active count is 2"},
      // the index member and its further member
      {"further member's number", 0x2230 + 70, "0200", "IDX, index member 1: member number 2"},
      {"further member's ordinal", 0x2230 + 76, "02000000", "IDX, index member 1: member number 1, ordinal 2"},
      {"host index's member number", 0x21b0 + 70, "0100", "member number 1 in the host index's header"},
      {"index node owned by another member", 0x2800 + 10, "02000000", "owned by 2 with link 0x0, index is 3"},
      {"index node's member byte", 0x2812 + 16, "01", "member IDX, node 0x2812: member byte 1"},
      {"index keys out of order", 0x2812 + 18 + 8 + 4, "00000001", "member IDX, node 0x2812, entry 2"},
      {"index count", 0x21b0 + 24, "03000000", "leaves hold 2 keys, active count is 3"},
      {"pad that is no pad", 0x22b0 + 2, "40050000", "free space of total 0x540 is in no"},
      // the fixed member's records and resources
      {"deleted mark", 0x1831 + 18, "00", "deleted record 0x1831: first byte 0x0"},
      {"deleted chain into the host's record", 0xad3 + 4, "c2090000", "not a host record in use owned by this member"},
      {"member active count", 0xad3 + 24, "02000000", "2 records owned, 1 deleted, active count is 2"},
      {"member resource owner", 0x1800 + 10, "03000000", "owner 3, file's ordinal 2"},
      {"member anchor in no record", 0xad3 + 12, "01180000", "resource 0x1801: marker"},
  };
  expect_each_damage_reported(superfile(), cases);
}

}  // namespace
}  // namespace testing_support
