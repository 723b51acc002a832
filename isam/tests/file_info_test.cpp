/*
 * Checks what the engine reports about an open file: header and layout values through GETFIL, the
 * name through GETNAM, the serial number through SERIALNUM and the identity bytes through ixmakid.
 * Tests create small files, sometimes change them with PUTHDR, by patching bytes on disk or by
 * planting a cached layout, and then compare the answers. Because -1 from GETFIL and 0 from
 * SERIALNUM can also be ordinary results, the failure cases read ixWNGV->uerr_cod straight after
 * the call, before another call can replace it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/file/file_create.h"
#include "isam/file/file_header_edit.h"
#include "isam/file/file_info.h"
#include "isam/file/file_open_close.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

constexpr int kFixed = 1;
constexpr int kVariable = 2;
constexpr int kIndex = 3;

using FileInfoTest = FileTest;

// Values read from the header tables of a fixed file of record length 128,
// a variable-length file of fixed part 20 (its space index in 512-byte
// nodes) and an index of 4-byte keys without duplicates, all new.
TEST_F(FileInfoTest, EveryModeOnFixedVariableAndIndexFiles) {
  ASSERT_EQ(CREDAT(kFixed, path("fixed.dat").c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREDAT(kVariable, path("var.dat").c_str(), 20, 0, 0x0004 | IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREIDX(kIndex, path("key4.idx").c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
  struct Row {
    int mode;
    int32_t fixed, variable, index;
  };
  // Mode 3 shows the 0x0004 passed to CREDAT: 0x0804 for the variable-length file against 0x0800
  // for the other two. The -1 of modes 4 and 18 is an answer, not a failure.
  const Row rows[] = {
      // mode, fixed, variable, index
      {0, 128, 20, 0},
      {1, 0, 12, 4},
      {2, 0, 2, 1},
      {3, 0x0800, 0x0804, 0x0800},
      {4, -1, -1, -1},   // no file here was opened by the ISAM layer
      {5, 0, 0, 0},
      {6, 1, 1, 0},
      {10, 128, 512, 2048},
      {11, 128, 512, 2048},
      {12, 0, 512, 2048},
      {13, 0, 0, 0},
      {14, 0, 0, 0x20},
      {15, 0, 0, 0},
      {16, 32, 32, 32},
      {18, -1, -1, -1},
      {20, 0x6F, 0x6F, 0x68},
      {21, 2, 2, 2},
      {22, 0, 0, 0},
      {23, 0, 0, 0},
      {24, 0, 0, 0},
      {25, 0, 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GETFIL(kFixed, r.mode), r.fixed) << "mode " << r.mode;
    EXPECT_EQ(GETFIL(kVariable, r.mode), r.variable) << "mode " << r.mode;
    EXPECT_EQ(GETFIL(kIndex, r.mode), r.index) << "mode " << r.mode;
  }
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
}

TEST_F(FileInfoTest, ModesOutsideTheTableAndClosedNumbersGiveMinusOne) {
  ASSERT_EQ(CREDAT(kFixed, path("fixed.dat").c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  // The list holds the gaps between the valid modes (7 to 9, 17, 19) and values beyond either end.
  // The error code is what tells this -1 from the one that modes 4 and 18 return normally.
  for (int mode : {-1, 7, 8, 9, 17, 19, 26, 1000}) {
    EXPECT_EQ(GETFIL(kFixed, mode), -1) << mode;
    EXPECT_EQ(ixWNGV->uerr_cod, IX_BAD_MODE) << mode;
  }
  EXPECT_EQ(GETFIL(kVariable, 0), -1);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_NOT_OPEN);
  // 500 lies outside the range of file numbers, whereas kVariable is in range but has no file
  // open, hence the two different codes.
  EXPECT_EQ(GETFIL(500, 0), -1);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_RANGE);
}

TEST_F(FileInfoTest, IndexMemberReportsItsNumberAndNoEnds) {
  ASSERT_EQ(CREIDX(kIndex, path("two.idx").c_str(), 4, 0, 0, 1, 0, IX_FM_NO_RESOURCES), 0);
  // The member is created with 8-byte keys and duplicates allowed, unlike the first index in the
  // file, and answers under the next file number, kIndex + 1. Getting 8 rather than 4 proves the
  // values come from the member's own header.
  ASSERT_EQ(CREMEM(kIndex, 8, 0, 1, 1), 0);
  EXPECT_EQ(GETFIL(kIndex + 1, IX_GF_MEMBER_NUMBER), 1);
  EXPECT_EQ(GETFIL(kIndex + 1, IX_GF_KEY_LENGTH), 8);
  EXPECT_EQ(GETFIL(kIndex + 1, IX_GF_DUPLICATES), 1);
  EXPECT_EQ(GETFIL(kIndex + 1, IX_GF_EXTENSION), 0xFFFF);
  // The ends of a member are 0xFFFFFFFF, which plus one reads 0.
  EXPECT_EQ(GETFIL(kIndex + 1, IX_GF_LOGICAL_END), 0);
  EXPECT_EQ(GETFIL(kIndex + 1, IX_GF_PHYSICAL_END), 0);
}

TEST_F(FileInfoTest, LayoutBytesComeFromTheCachedLayoutElseTheDefaults) {
  ASSERT_EQ(CREDAT(kFixed, path("fixed.dat").c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  // Offset 62 cleared: the alignment falls back to 2.
  ASSERT_EQ(PUTHDR(kFixed, 0, IX_PH_ALIGNMENT), 0);
  EXPECT_EQ(GETFIL(kFixed, IX_GF_ALIGNMENT), 2);
  ASSERT_EQ(PUTHDR(kFixed, 8, IX_PH_ALIGNMENT), 0);
  EXPECT_EQ(GETFIL(kFixed, IX_GF_ALIGNMENT), 8);

  // A map head of bytes 2, 4, '|', '*' and its length 16, no fields.
  const Bytes map = hex("02 04 7c 2a 10000000 00000000 00000000");
  // Planting the map by hand leaves the header's alignment at 8 while the map says 4, so the 4
  // read below can only come from the cached layout.
  wfils* f = tstfnm(kFixed);
  f->record_layout.reset(new uint8_t[map.size()]);
  std::memcpy(f->record_layout.get(), map.data(), map.size());
  f->record_layout_len = static_cast<uint32_t>(map.size());
  EXPECT_EQ(GETFIL(kFixed, IX_GF_DELIMITER), 0x7C);
  EXPECT_EQ(GETFIL(kFixed, IX_GF_PAD), 0x2A);
  EXPECT_EQ(GETFIL(kFixed, IX_GF_ALIGNMENT), 4);

  // A layout too short to hold a byte is no layout for that byte.
  f->record_layout_len = 2;
  // With a length of 2 only bytes 0 and 1 count. The delimiter at byte 2 and the pad at byte 3
  // fall back to 0 and 32, while the alignment at byte 1 is still read as 4.
  EXPECT_EQ(GETFIL(kFixed, IX_GF_DELIMITER), 0);
  EXPECT_EQ(GETFIL(kFixed, IX_GF_PAD), 32);
  EXPECT_EQ(GETFIL(kFixed, IX_GF_ALIGNMENT), 4);
}

TEST_F(FileInfoTest, NameIsCopiedOnlyWhenItFitsWithItsTerminator) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFixed, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  const int n = static_cast<int>(name.size());
  char buffer[300];
  // The fill makes a partial copy visible: after the refusals below, the first byte must still be
  // '#'.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GETNAM(kFixed, nullptr, 300, 0), IX_NO_BUFFER);
  EXPECT_EQ(GETNAM(kFixed, buffer, 300, 1), IX_BAD_MODE);
  // n counts the name without its terminator, so a buffer of n is one byte short and n + 1, used
  // further down, is the smallest that works. Zero and negative lengths get the same error.
  EXPECT_EQ(GETNAM(kFixed, buffer, n, 0), IX_NAME_TOO_SHORT);
  EXPECT_EQ(GETNAM(kFixed, buffer, 0, 0), IX_NAME_TOO_SHORT);
  EXPECT_EQ(GETNAM(kFixed, buffer, -5, 0), IX_NAME_TOO_SHORT);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GETNAM(kVariable, buffer, 300, 0), IX_FILNO_NOT_OPEN);
  ASSERT_EQ(GETNAM(kFixed, buffer, n + 1, 0), 0);
  EXPECT_EQ(std::string(buffer), name);
  // The successful call also cleared the error code that the refusals before it had left.
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
}

TEST_F(FileInfoTest, SerialNumberAdvancesOnlyWithTheOperationFlag) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFixed, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  // Without the flag the call only reads, so asking twice gives the same number.
  EXPECT_EQ(SERIALNUM(kFixed), 0u);
  EXPECT_EQ(SERIALNUM(kFixed), 0u);
  // From here each call adds one and returns the new value, so the first result is 1 and the close
  // leaves 2 at offset 20.
  ASSERT_EQ(SETOPS(IX_OPS_ADVANCE_SERIAL, 2), static_cast<int32_t>(IX_OPS_ADVANCE_SERIAL));
  EXPECT_EQ(SERIALNUM(kFixed), 1u);
  EXPECT_EQ(SERIALNUM(kFixed), 2u);
  ASSERT_EQ(CLSFIL(kFixed, 0), 0);
  EXPECT_EQ(slice(file_bytes(name), 20, 4), hex("02000000"));
  // 0 is also the number of a new file, so only the error code shows that this call failed.
  EXPECT_EQ(SERIALNUM(kFixed), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_NOT_OPEN);
}

TEST_F(FileInfoTest, SerialNumberThatWouldWrapIsRefusedAndKept) {
  const std::string name = path("var.dat");
  ASSERT_EQ(CREDAT(kVariable, name.c_str(), 20, 0, 0x0004 | IX_FM_NO_RESOURCES), 0);
  // Starts one step below the largest 32-bit value, so exactly one advance is left: it yields
  // 0xFFFFFFFF, and the next would wrap to 0. The cast is needed because PUTHDR takes a signed
  // value; the bit pattern is kept.
  ASSERT_EQ(PUTHDR(kVariable, static_cast<int32_t>(0xFFFFFFFEu), IX_PH_SERIAL), 0);
  ASSERT_GE(SETOPS(IX_OPS_ADVANCE_SERIAL, 2), 0);
  EXPECT_EQ(SERIALNUM(kVariable), 0xFFFFFFFFu);
  EXPECT_EQ(SERIALNUM(kVariable), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_SERIAL_EXHAUSTED);
  ASSERT_EQ(CLSFIL(kVariable, 0), 0);
  EXPECT_EQ(slice(file_bytes(name), 20, 4), hex("ffffffff"));
}

// Two shared opens stand for two processes: each advance re-reads the
// counter the other wrote.
TEST_F(FileInfoTest, SharedSerialNumberFollowsTheOtherOpensAdvance) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFixed, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(kFixed, 0), 0);
  // The creating open had to be closed first, as it does not let others in. If an open trusted its
  // own copy of the counter, number 6 would return 1 and the second call on number 5 would return
  // 2, instead of 2 and 3.
  ASSERT_EQ(OPNFIL(5, name.c_str(), 0x0001), 0);
  ASSERT_EQ(OPNFIL(6, name.c_str(), 0x0001), 0);
  ASSERT_GE(SETOPS(IX_OPS_ADVANCE_SERIAL, 2), 0);
  EXPECT_EQ(SERIALNUM(5), 1u);
  EXPECT_EQ(SERIALNUM(6), 2u);
  EXPECT_EQ(SERIALNUM(5), 3u);
  EXPECT_EQ(CLSFIL(5, 0), 0);
  EXPECT_EQ(CLSFIL(6, 0), 0);
}

TEST_F(FileInfoTest, IdentityIsHeaderOffsets32And36And88) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFixed, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(kFixed, 0), 0);
  // The patches go in while the file is closed, so that the open below reads them into its header.
  patch(name, 32, hex("01020304 05060708"));
  patch(name, 88, hex("090a0b0c"));
  ASSERT_EQ(OPNFIL(kFixed, name.c_str(), 0), 0);
  uint8_t id[IX_FILE_ID_SIZE] = {};
  ixmakid(id, *tstfnm(kFixed));
  // The twelve bytes appear in file order, offsets 32 to 39 and then 88 to 91, with no byte
  // swapping within a field.
  EXPECT_EQ(Bytes(id, id + sizeof id), hex("01020304 05060708 090a0b0c"));
}

}  // namespace
}  // namespace isam::testing
