/*
 * Exercises PUTHDR and PUTFIL, which change header fields of an open file, on real files made by
 * CREDAT, CREIDX and CREMEM. A test creates its files, edits them and then looks at the raw bytes
 * on disk, at what GETFIL reports, or at the open file's own wfils. Where an edit must not reach
 * the disk, the bytes are compared with a copy taken before it. The refusal tests close the file
 * and open it again, because the open mode decides whether an edit is allowed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_header_edit.h"
#include "isam/file/file_info.h"
#include "isam/file/file_open_close.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

constexpr int kFile = 1;

using HeaderEditTest = FileTest;

// Rows run in order against one file, so a row can build on what an earlier one left in the
// header, as modes 19 to 21 do at offset 98.
struct Edit {
  int mode;
  int32_t value;
  uint32_t at;           // header offset
  const char* bytes;     // what the file holds there afterwards
};

// Each edit is written at once; the close of a clean file writes nothing,
// so the bytes on disk are the edit's own.
void expect_edits(const std::string& name, const Edit* edits, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Edit& e = edits[i];
    EXPECT_EQ(PUTHDR(kFile, e.value, e.mode), 0) << "mode " << e.mode;
    // Only as many bytes as the row expects are compared: "05" checks one byte, "2001" two. The
    // file is still open here, so an edit held back until the close would fail.
    EXPECT_EQ(slice(file_bytes(name), e.at, hex(e.bytes).size()), hex(e.bytes)) << "mode " << e.mode;
  }
}

TEST_F(HeaderEditTest, EveryModeReachesItsOffsetOnDisk) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFile, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  // Modes 5 and 6 take a length and store the offset of its last byte, so 0x200 becomes 0x1FF. At
  // offset 98, mode 19 sets 0x0120, mode 20 adds the bits of 3 to give 0x0123, and mode 21 clears
  // the bits of 0x21 to leave 0x0102. The other modes store the value as given, low byte first.
  const Edit edits[] = {
      {1, 0x01020304, 20, "04030201"},
      {2, 0x11223344, 112, "44332211"},
      {3, 7, 24, "07000000"},
      {4, 0x0A0B0C0D, 88, "0d0c0b0a"},
      {5, 0x200, 8, "ff010000"},
      {6, 0x300, 0, "ff020000"},
      {7, 0x80, 4, "80000000"},
      {17, 5, 62, "05"},
      {18, 7, 61, "07"},
      {19, 0x0120, 98, "2001"},
      {20, 0x0003, 98, "2301"},
      {21, 0x0021, 98, "0201"},
      {22, 4096, 46, "0010"},
  };
  expect_edits(name, edits, std::size(edits));
}

// Index and variable-length files write their extent fields on their own:
// an edit of them must still reach the disk.
TEST_F(HeaderEditTest, ExtentEditsOfAVariableLengthFileReachTheDisk) {
  const std::string name = path("var.dat");
  ASSERT_EQ(CREDAT(kFile, name.c_str(), 20, 0, 0x0004 | IX_FM_NO_RESOURCES), 0);
  const Edit edits[] = {
      {5, 0x400, 8, "ff030000"},
      {6, 0x800, 0, "ff070000"},
      {7, 0x1234, 4, "34120000"},
      {1, 9, 20, "09000000"},
  };
  expect_edits(name, edits, std::size(edits));
}

TEST_F(HeaderEditTest, ExtensionSizeFollowsTheKindOfFile) {
  ASSERT_EQ(CREDAT(1, path("host.dat").c_str(), 0, 0, 0x0200 | IX_FM_NO_RESOURCES), 0);
  // A superfile host (mode bit 0x0200) has a minimum here: 100 is raised to 32768, while 40000 is
  // kept. The call returns 0 both times, so only GETFIL shows the size in effect.
  EXPECT_EQ(PUTHDR(1, 100, IX_PH_EXTENSION), 0);
  EXPECT_EQ(GETFIL(1, IX_GF_EXTENSION), 32768);
  EXPECT_EQ(PUTHDR(1, 40000, IX_PH_EXTENSION), 0);
  EXPECT_EQ(GETFIL(1, IX_GF_EXTENSION), 40000);

  ASSERT_EQ(CREIDX(3, path("two.idx").c_str(), 4, 0, 0, 1, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREMEM(3, 4, 0, 0, 1), 0);
  // File number 4 is a member of index file 3. Its extension size stays 0xFFFF even though the
  // call succeeds; the index file itself takes 100 unraised.
  EXPECT_EQ(PUTHDR(4, 100, IX_PH_EXTENSION), 0);
  EXPECT_EQ(GETFIL(4, IX_GF_EXTENSION), 0xFFFF);
  EXPECT_EQ(PUTHDR(3, 100, IX_PH_EXTENSION), 0);
  EXPECT_EQ(GETFIL(3, IX_GF_EXTENSION), 100);

  // Permanent bit 0x0020: the growth step of such files, and the header is
  // left to the file's own writes.
  const std::string held = path("held.dat");
  ASSERT_EQ(CREDAT(6, held.c_str(), 128, 0, 0x0020 | IX_FM_NO_RESOURCES), 0);
  const Bytes before = file_bytes(held);
  EXPECT_EQ(PUTHDR(6, 100, IX_PH_EXTENSION), 0);
  EXPECT_EQ(GETFIL(6, IX_GF_EXTENSION), 16384);
  EXPECT_EQ(file_bytes(held), before);
}

TEST_F(HeaderEditTest, RefusalsLeaveTheHeaderAsItWas) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFile, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREIDX(3, path("key4.idx").c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
  const Bytes before = file_bytes(name);
  for (int mode : {0, 8, 16, 23, 32, 34, -1}) EXPECT_EQ(PUTHDR(kFile, 1, mode), IX_BAD_MODE) << mode;
  // The mode itself is valid, since a data file accepts it, but an index does not. Number 2 was
  // never opened in this test, so the next call fails on the file number.
  EXPECT_EQ(PUTHDR(3, 1, IX_PH_REFUSE_CHANGES), IX_WRONG_FILE_TYPE);
  EXPECT_EQ(PUTHDR(2, 1, IX_PH_SERIAL), IX_FILNO_NOT_OPEN);
  EXPECT_EQ(file_bytes(name), before);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);

  // 0x0001 opens shared and 0x0008 read-only; either one is enough to refuse both a field written
  // to disk and the switch held in memory.
  for (int open_mode : {0x0001, 0x0008}) {
    ASSERT_EQ(OPNFIL(kFile, name.c_str(), open_mode), 0);
    const Bytes opened = file_bytes(name);   // a writable open writes its mode
    EXPECT_EQ(PUTHDR(kFile, 1, IX_PH_SERIAL), IX_SHARED_OR_RO) << open_mode;
    EXPECT_EQ(PUTHDR(kFile, 1, IX_PH_REFUSE_CHANGES), IX_SHARED_OR_RO) << open_mode;
    EXPECT_EQ(file_bytes(name), opened) << open_mode;
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
  }
}

TEST_F(HeaderEditTest, RefusingChangesIsKeptInMemoryOnly) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFile, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  const Bytes before = file_bytes(name);
  ASSERT_EQ(PUTHDR(kFile, 1, IX_PH_REFUSE_CHANGES), 0);
  EXPECT_EQ(chkredf(kFile, *tstfnm(kFile)), IX_CHANGES_REFUSED);
  ASSERT_EQ(PUTHDR(kFile, 0, IX_PH_REFUSE_CHANGES), 0);
  EXPECT_EQ(chkredf(kFile, *tstfnm(kFile)), 0);
  EXPECT_EQ(file_bytes(name), before);
}

TEST_F(HeaderEditTest, AlignmentAndLayoutDefaultGoIntoTheCachedLayout) {
  ASSERT_EQ(CREDAT(kFile, path("fixed.dat").c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  const Bytes map = hex("02 02 00 20 10000000 00000000 00000000");
  wfils* f = tstfnm(kFile);
  // The file has no stored layout, so the test installs one by hand. The wfils owns the array from
  // here on, and record_layout_len has to be set to match it.
  f->record_layout.reset(new uint8_t[map.size()]);
  std::memcpy(f->record_layout.get(), map.data(), map.size());
  f->record_layout_len = static_cast<uint32_t>(map.size());
  // The header and the cached map take the byte; a file without resources
  // has no definition block to write the layout back to (401).
  EXPECT_EQ(PUTHDR(kFile, 4, IX_PH_ALIGNMENT), IX_RES_NOT_ENABLED);
  EXPECT_EQ(PUTHDR(kFile, 6, IX_PH_LAYOUT_DEFAULT), IX_RES_NOT_ENABLED);
  // Byte 0 took the layout default 6 and byte 1 the alignment 4; the two bytes after them are
  // untouched. The error returned above therefore does not mean that nothing changed.
  EXPECT_EQ(Bytes(f->record_layout.get(), f->record_layout.get() + 4), hex("06 04 00 20"));
  EXPECT_EQ(f->hdr.record_alignment, 4);
  EXPECT_EQ(f->hdr.layout_default1, 6);
}

TEST_F(HeaderEditTest, FileModeIsSetInTheFileAndEveryIndexMember) {
  const std::string data = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFile, data.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(PUTFIL(kFile, 0x0880), 0);
  // Offset 48 the mode, 50 the mode & 0x86F4.
  EXPECT_EQ(slice(file_bytes(data), 48, 4), hex("8008 8000"));
  // Bit 0x0004 marks variable-length records and cannot be switched by a mode change: adding it to
  // a fixed file fails here, and dropping it from a variable-length one fails below.
  EXPECT_EQ(PUTFIL(kFile, 0x0804), IX_WRONG_FILE_TYPE);

  const std::string index = path("two.idx");
  ASSERT_EQ(CREIDX(3, index.c_str(), 4, 0, 0, 1, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREMEM(3, 4, 0, 0, 1), 0);
  EXPECT_EQ(PUTFIL(3, 0x0C80), 0);
  const Bytes bytes = file_bytes(index);
  EXPECT_EQ(slice(bytes, 48, 4), hex("800c 8004"));
  // The member's header follows the first one, 128 bytes on, and gets the same pair: 0x0C80 &
  // 0x86F4 = 0x0480, stored as 80 04.
  EXPECT_EQ(slice(bytes, 128 + 48, 4), hex("800c 8004"));

  ASSERT_EQ(CREDAT(5, path("var.dat").c_str(), 20, 0, 0x0004 | IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(PUTFIL(5, 0x0800), IX_WRONG_FILE_TYPE);
  EXPECT_EQ(PUTFIL(5, 0x0804), 0);

  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, data.c_str(), 0x0001), 0);
  EXPECT_EQ(PUTFIL(kFile, 0x0800), IX_SHARED_OR_RO);
}

}  // namespace
}  // namespace isam::testing
