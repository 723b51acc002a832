// The checker on a standalone fixed-length data file written out by hand:
// record length 16, so the header takes the first eight slots; the resource
// anchor and one further resource take two slots each, three records follow,
// the middle one deleted.
#include <gtest/gtest.h>

#include "testing/disk_check.h"
#include "testing/tests/disk_fixture.h"

namespace testing_support {
namespace {

// 0x80 anchor, 0xa0 record, 0xb0 deleted, 0xc0 record, 0xd0 resource
// (100000, 1) named "V"; logical end 0xef.
DiskImage fixed_file() {
  DiskImage f(0xf0);
  f.put(0x00, "ef000000 b0000000 ef000000 80000000 00000000 03000000 02000000 00000000 00000000 00000000"
              "8100 0000 1000 0000 0000 0000 0000 0000"
              "00 00 01 00 00 02 02 04"
              "0000 0000 0000 0000"
              "00000000 00000000 00000000 00000000 00000000"
              "0000 0000 ff00 0000"
              "6f000000 00000000 00000000 00000000 00000000 00000000 00000000");
  // marker, space, used, owner, next, previous, type, number, name
  f.put(0x80, "fefe 20000000 09000000 00000000 d0000000 d0000000 00000000 00000000 00");
  f.put(0xa0, "01020304 05060708 090a0b0c 0d0e0f10");
  f.put(0xb0, "ff 00000000");
  f.put(0xc0, "11121314 15161718 191a1b1c 1d1e1f20");
  f.put(0xd0, "fefe 20000000 0a000000 00000000 80000000 80000000 a0860100 01000000 5600");
  return f;
}

TEST(DiskFixedFile, SoundFileIsSound) {
  const DiskReport r = check_disk_file(fixed_file().bytes);
  EXPECT_TRUE(r.sound()) << disk_listing(r);
}

TEST(DiskFixedFile, EachBrokenInvariantIsReported) {
  const DiskDamage cases[] = {
      {"deleted mark", 0xb0, "00", "deleted record 0xb0: first byte 0x0, not 0xff"},
      {"chain link off a slot", 0xb1, "b1000000", "deleted record 0xb1: not a record slot"},
      {"chain link into a resource", 0xb1, "90000000", "deleted record 0x90: inside a resource's space"},
      {"chain loops", 0xb1, "b0000000", "the deleted chain loops"},
      {"chain head past the end", 4, "f0000000", "deleted record 0xf0: not a record slot"},
      {"active count", 24, "03000000", "7 record slots, 4 in resources, 1 deleted; active count is 3"},
      {"logical end off a record boundary", 8, "e8000000", "not on a record boundary"},
      {"index members in a data file", 68, "0100", "further index members in a file that is not an index"},
      {"anchor marker", 0x80, "fefd", "marker 0xfdfe, not 0xfefe"},
      {"anchor type", 0x80 + 22, "01000000", "anchor is type 1"},
      {"anchor owner", 0x80 + 10, "05000000", "owner 5, file's ordinal 0"},
      {"next link into a record", 0x80 + 14, "a0000000", "resource 0xa0: marker 0x201, not 0xfefe"},
      {"previous link", 0xd0 + 18, "a0000000", "previous link 0xa0, chain came from 0x80"},
      {"anchor's previous link", 0x80 + 18, "80000000", "anchor's previous link 0x80, last resource is 0xd0"},
      {"chain out of order", 0xd0 + 22, "00000000 00000000", "(0, 0) not above the resource before it"},
      {"used bytes overrun the space", 0xd0 + 6, "0b000000", "used 11 bytes overrun its space of 32"},
      {"name without terminator", 0xd0 + 31, "41", "no terminated name"},
      {"resource space off the record slots", 0xd0 + 2, "18000000", "space 0x18 is not whole units of 16"},
      {"a chain that never returns", 0xd0 + 14, "d0000000", "reached twice without returning to the anchor"},
  };
  expect_each_damage_reported(fixed_file(), cases);
}

}  // namespace
}  // namespace testing_support
