// The checker on a standalone variable-length data file written out by hand:
// 10-byte record headers and a space index whose nodes are records marked
// 0xfbbf. 512-byte nodes: leaf key space 480, high key at node offset 498.
//   0x000 header, 0xff to 0x1ff
//   0x200 record in use (total 20, 10 bytes)
//   0x214 free space (total 30), the one key of the space index
//   0x232 space-index leaf (record total 522, node at 0x23c)
// Logical end 0x43b.
#include <gtest/gtest.h>

#include "testing/disk_check.h"
#include "testing/tests/disk_fixture.h"

namespace testing_support {
namespace {

DiskImage variable_file() {
  DiskImage f(0x43c);
  f.put(0x000, "3b040000 00000000 3b040000 00000000 00000000 01000000 01000000 3c020000 00000000 00000000"
               "8100 0002 0a00 0000 0400 0400 e001 ee01"
               "00 00 01 02 00 02 02 04"
               "0200 0c00 0000 0000"
               "3c020000 00000000 00000000 00000000 00000000"
               "0000 8000 ff00 0000"
               "6f000000 00000000 00000000 00000000 00000000 00000000 00000000");
  // record header: marker, total, used
  f.put(0x200, "fafa 14000000 0a000000 00112233445566778899");
  f.put(0x214, "fdfd 1e000000 00000000");
  f.put(0x232, "bffb 0a020000 00020000");
  // Key: ordinal 0, total 0x1e, position 0x214, each most significant byte first.
  f.put(0x23c, "00000000 00000000 0100 0c00 0000 0000 00 01"
               "00000000 0000001e 00000214");
  f.put(0x23c + 18 + 480, "ffffffff ffffffff ffffffff");
  return f;
}

TEST(DiskVariableFile, SoundFileIsSound) {
  const DiskReport r = check_disk_file(variable_file().bytes);
  EXPECT_TRUE(r.sound()) << disk_listing(r);
  EXPECT_EQ(r.trees, 1);
  EXPECT_EQ(r.keys, 1u);
}

TEST(DiskVariableFile, EachBrokenInvariantIsReported) {
  const DiskDamage cases[] = {
      {"node record with the superfile's marker", 0x232, "fafa", "its record has marker 0xfafa"},
      {"free space in no index", 0x200, "fdfd 14000000 00000000", "record 0x200: free space of total 0x14 is in no"},
      {"key total", 0x23c + 18 + 4, "0000001f", "key total 0x1f, record total 0x1e"},
      {"used bytes past the space", 0x200 + 6, "0b000000", "used length 0xb in a space of 0x14"},
      {"records end short of the logical end", 0x232 + 2, "09020000", "record 0x43b: header runs past the logical end"},
      {"space-index key length", 66, "0800", "without the 12-byte duplicate space-index key"},
  };
  expect_each_damage_reported(variable_file(), cases);
}

}  // namespace
}  // namespace testing_support
