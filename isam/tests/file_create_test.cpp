/*
 * Creates data files, indexes and index members, checks the header bytes they leave on disk, and
 * then lets files grow through extfil. Most layout tests create, close and read the file back,
 * because the bytes are compared as stored, low byte first. The error tests check that a refused
 * or failed creation returns its code, frees its file numbers and leaves other files alone. The
 * growth tests follow two offsets in the header, the logical end of the space in use and the
 * physical end of the space allocated.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "isam/control/file_control.h"
#include "isam/control/file_growth.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/fault_injection.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

using FileCreateTest = FileTest;

// The record length equals the header's 128 bytes, so the header fills exactly one record and
// nothing follows it.
TEST_F(FileCreateTest, FixedLengthFileWithoutResourcesIsItsHeader) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  EXPECT_EQ(file_bytes(name), hex(kFixed128Header));
}

// Record positions stay multiples of the record length: a 128-byte header needs two records of 100
// bytes, and the first free position is 200. The ends are offsets of a last byte, not sizes, hence
// 199, stored as c7000000. The 72 bytes behind the header hold the fill value.
TEST_F(FileCreateTest, HeaderTakesTheFirstWholeRecords) {
  const std::string name = path("fixed100.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  wfils* f = tstfnm(1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->hdr.logical_end, 199u);
  EXPECT_EQ(f->hdr.physical_end, 199u);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  const Bytes bytes = file_bytes(name);
  ASSERT_EQ(bytes.size(), 200u);
  EXPECT_EQ(slice(bytes, 0, 12), hex("c7000000 00000000 c7000000"));
  EXPECT_EQ(slice(bytes, 128, 72), Bytes(72, 0xFF));
}

// An index header occupies a whole node: 128 header bytes and 1920 fill bytes make the 2048.
TEST_F(FileCreateTest, IndexHeaderCarriesItsKeyLayout) {
  const std::string name = path("key4.idx");
  ASSERT_EQ(CREIDX(3, name.c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(3, 0), 0);
  const Bytes bytes = file_bytes(name);
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(slice(bytes, 0, 128), hex(kIndexKey4Header));
  EXPECT_EQ(slice(bytes, 128, 1920), Bytes(1920, 0xFF));
}

// A variable-length data file carries the key layout of its space index in its own header, and the
// header takes up one 512-byte node, so the last offset is 511, or 0x01ff.
TEST_F(FileCreateTest, VariableLengthFileHasItsSpaceIndexLayout) {
  const std::string name = path("var.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 20, 0, 0x0004 | IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  const Bytes bytes = file_bytes(name);
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(slice(bytes, 0, 12), hex("ff010000 00000000 ff010000"));
  // Node 512, record length 20, mode 0x0804, permanent bits 0x0004, leaf space
  // (494 / 12) x 12 - 12 = 480, non-leaf space 494.
  EXPECT_EQ(slice(bytes, 42, 14), hex("0002 1400 0000 0408 0400 e001 ee01"));
  // Offset 59 = 2, type 2, key length 12, leaf limit 128.
  EXPECT_EQ(slice(bytes, 59, 1), hex("02"));
  EXPECT_EQ(slice(bytes, 64, 4), hex("0200 0c00"));
  EXPECT_EQ(slice(bytes, 94, 2), hex("8000"));
}

// Member n of host 10 has file number 10 + n and its header at 128 x n. Thirty-one members plus
// the host need 32 x 128 = 4096 bytes, which are set aside at creation even though no member
// exists yet.
TEST_F(FileCreateTest, IndexMembersReserveTheirHeaders) {
  const std::string name = path("members.idx");
  ASSERT_EQ(CREIDX(10, name.c_str(), 8, 0, 0, 31, 0, IX_FM_NO_RESOURCES), 0);
  wfils* host = tstfnm(10);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->hdr.logical_end, 4095u);
  // The host reserves the numbers of its members at once. A reserved number is taken but not open,
  // so tstfnm returns null and sets the error code.
  EXPECT_EQ(ixfcbat(11)->state, IX_FCB_RESERVED);
  EXPECT_EQ(tstfnm(11), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_NOT_OPEN);

  // Member 2: key length 6 with duplicates, written at 128 x 2.
  ASSERT_EQ(CREMEM(10, 6, 0, 1, 2), 0);
  wfils* m = tstfnm(12);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->host, host);
  EXPECT_EQ(m->hdr.header_position, 256u);
  // A member can be created once, and its number must lie between 1 and the 31 reserved; 32 and 0
  // are both refused.
  EXPECT_EQ(CREMEM(10, 6, 0, 1, 2), IX_FILNO_IN_USE);
  EXPECT_EQ(CREMEM(10, 6, 0, 1, 32), IX_BAD_MEMBER);
  EXPECT_EQ(CREMEM(10, 6, 0, 1, 0), IX_BAD_MEMBER);
  ASSERT_EQ(CLSFIL(10, 0), 0);

  const Bytes member = slice(file_bytes(name), 256, 128);
  // The extent fields of a member are never written: they keep the fill.
  EXPECT_EQ(slice(member, 0, 12), hex("ffffffff ffffffff ffffffff"));
  EXPECT_EQ(slice(member, 46, 2), hex("ffff"));             // extension size of a member
  EXPECT_EQ(slice(member, 58, 1), hex("01"));               // duplicates
  EXPECT_EQ(slice(member, 64, 8), hex("0100 0600 0000 0200"));   // index, key 6, member 2
  EXPECT_EQ(slice(member, 80, 4), hex("00010000"));         // its header position
  // The closed host frees every number it reserved.
  EXPECT_EQ(TSTFILNUM(11), 0);
}

// The calls run while the table is being filled, from top to bottom, and share file number 1. Each
// has to fail and release the number; if one succeeded, later rows would report a number in use.
TEST_F(FileCreateTest, CreationErrors) {
  const std::string name = path("err");
  struct Case {
    const char* what;
    int rc;
    int expected;
  };
  const std::string long_name = path(std::string(300, 'n').c_str());
  // The two long keys fail for different reasons. With 4 bytes for the record position, a 700-byte
  // key fits twice into the 2030 usable bytes of a node, too few. A 300-byte key fits six times
  // but exceeds the key length limit.
  const Case cases[] = {
      {"record length 4", CREDAT(1, name.c_str(), 4, 0, IX_FM_NO_RESOURCES), IX_RECLEN_TOO_SMALL},
      {"logging mode", CREDAT(1, name.c_str(), 64, 0, 0x0010), IX_LOG_MODE},
      {"700-byte key: two keys a node", CREIDX(1, name.c_str(), 700, 0, 0, 0, 0, 0), IX_NODE_TOO_SMALL},
      {"300-byte key", CREIDX(1, name.c_str(), 300, 0, 0, 0, 0, 0), IX_KEY_TOO_LONG},
      {"key type bit 0x01", CREIDX(1, name.c_str(), 10, 0x01, 0, 0, 0, 0), IX_KEY_TYPE},
      {"32 members", CREIDX(1, name.c_str(), 10, 0, 0, 32, 0, 0), IX_BAD_MEMBER},
      {"negative number", CREDAT(-1, name.c_str(), 64, 0, 0), IX_FILNO_RANGE},
      {"number past 400", CREDAT(400, name.c_str(), 64, 0, 0), IX_FILNO_RANGE},
      {"name longer than the bound", CREDAT(1, long_name.c_str(), 64, 0, 0), IX_NAME_TOO_LONG},
      {"member name without its host", CREDAT(1, "HOST!MEMBER", 64, 0, 0), IX_SUPER_NOT_OPEN},
      {"superfile in a superfile", CREDAT(1, "HOST!MEMBER", 0, 0, 0x0200), IX_SUPER_IN_SUPER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(ixWNGV->fils_open, 0);
}

// Non-leaf space is the node size less 18. With k the stored key length, an entry takes e = k + 4
// bytes, or just k if duplicates are allowed, because the key then already includes the record
// position. Leaf space is the whole entries that fit, less one key: for k = 4, 2030 / 8 gives 253
// entries, and 8 x 253 - 4 = 2020.
TEST_F(FileCreateTest, KeyCapacityRule) {
  struct Case {
    uint16_t keylen;
    uint8_t dup;
    uint8_t keytype;
    uint16_t leaf;   // offset 52
  };
  // 2,048-byte nodes: non-leaf space 2,030, leaf limit 512 throughout.
  const Case cases[] = {
      {4, 0, 0, 2020},       // e = 8: 253 entries, 8 x 253 - 4
      {10, 0, 0, 2020},      // e = 14: 145 entries, 14 x 145 - 10
      {10, 1, 0, 2020},      // k = 10: 203 entries, 10 x 202
      {12, 1, 0, 2016},      // k = 12: 169 entries, 12 x 168
      {6, 0, 0x0C, 2020},    // k = 8, e = 12: 169 entries, 12 x 169 - 8
      {255, 0, 0, 1558},     // e = 259: 7 entries, 259 x 7 - 255
  };
  for (const Case& c : cases) {
    // A new header in each round keeps results of the previous one from passing as computed. The
    // node size must be set before the call, since the capacities derive from it.
    FileHeader h;
    h.node_size = 2048;
    ASSERT_EQ(ixidxcap(h, c.keylen, c.dup, c.keytype, 0), 0) << c.keylen;
    EXPECT_EQ(h.nonleaf_key_space, 2030) << c.keylen;
    EXPECT_EQ(h.leaf_key_space, c.leaf) << c.keylen;
    EXPECT_EQ(h.leaf_entry_limit, 512) << c.keylen;
    EXPECT_EQ(h.key_pad, 0x20);
  }
  FileHeader h;
  h.node_size = 2048;
  EXPECT_EQ(ixidxcap(h, 0, 0, 0, 0), IX_KEY_TOO_LONG);
  EXPECT_EQ(ixidxcap(h, 3, 1, 0, 0), IX_KEY_TOO_LONG);   // no room for the record position
  EXPECT_EQ(ixidxcap(h, 10, 0, 0, 0x0020), IX_LOG_MODE);
}

TEST_F(FileCreateTest, ExistingNameIsRefusedAndKept) {
  const std::string name = path("kept.dat");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // creation calls look for the name.
  std::ofstream(name) << "someone else's file";
  EXPECT_EQ(CREDAT(1, name.c_str(), 64, 0, IX_FM_NO_RESOURCES), IX_DAT_EXISTS);
  EXPECT_EQ(CREIDX(2, name.c_str(), 8, 0, 0, 0, 0, IX_FM_NO_RESOURCES), IX_IDX_EXISTS);
  EXPECT_EQ(read_whole_file(name), "someone else's file");
  // The failed calls must give their file numbers back, or a retry with the same number would be
  // refused.
  EXPECT_EQ(TSTFILNUM(1), 0);
  EXPECT_EQ(TSTFILNUM(2), 0);
}

// The number is checked before a file is made: the second name never appears on disk, and file 1
// still refers to the first.
TEST_F(FileCreateTest, NumberInUseLeavesTheOpenFileAlone) {
  const std::string first = path("first.dat");
  ASSERT_EQ(CREDAT(1, first.c_str(), 64, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(CREDAT(1, path("second.dat").c_str(), 64, 0, IX_FM_NO_RESOURCES), IX_FILNO_IN_USE);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(path("second.dat")));
  EXPECT_NE(tstfnm(1), nullptr);
}

// Fails the first and then the second write of a creation, so the cleanup is tried both with
// nothing written and with part of the file written.
TEST_F(FileCreateTest, FailedWriteRemovesTheNewFile) {
  for (unsigned nth : {1u, 2u}) {
    const std::string name = path(("broken" + std::to_string(nth) + ".idx").c_str());
    ixfault_arm(ixfault_kind::write, nth, EIO);
    EXPECT_EQ(CREIDX(4, name.c_str(), 8, 0, 0, 2, 0, IX_FM_NO_RESOURCES), IX_SHORT_WRITE) << nth;
    EXPECT_FALSE(std::filesystem::exists(name)) << nth;
    // Host 4 with two members holds the numbers 4 to 6, and the members' reservations must go with
    // the host.
    for (int n = 4; n <= 6; ++n) EXPECT_EQ(TSTFILNUM(n), 0) << n;
    EXPECT_EQ(ixWNGV->fils_open, 0);
    EXPECT_EQ(ixWNGV->plat.open_count, 0);
  }
}

// The result is the largest of the requested size, the unit and a minimum, which is 16384 for
// units up to 2048 and 32768 above. A request of 20000 therefore stands with unit 128 but rises to
// 32768 with unit 30000.
TEST_F(FileCreateTest, ExtensionSizes) {
  struct Case {
    uint32_t xtdsiz, unit, expected;
  };
  const Case cases[] = {
      {20000, 128, 20000}, {16383, 128, 16384}, {0, 2048, 16384},
      {0, 2049, 32768},    {0, 32768, 32768},   {0, 40000, 40000},
      {20000, 30000, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(ixsetextsiz(c.xtdsiz, c.unit), c.expected) << c.xtdsiz << " " << c.unit;
}

class FileGrowthTest : public FileTest {
 protected:
  // With the record length of 100 that the tests pass, growth starts from a 200-byte header and a
  // logical end of 199.
  wfils& make(uint16_t reclen, uint16_t xtdsiz) {
    name_ = path("grow.dat");
    EXPECT_EQ(CREDAT(1, name_.c_str(), reclen, xtdsiz, IX_FM_NO_RESOURCES), 0);
    return *tstfnm(1);
  }
  std::string name_;
};

// extfil returns the position of the granted space, one past the old logical end. Without an
// extension size both ends move together, and the file on disk stays at 200 bytes until something
// is written there.
TEST_F(FileGrowthTest, WithoutExtensionSizeGrowsExactlyAndWritesNothing) {
  wfils& f = make(100, 0);
  // Taken after creation, whose own writes would otherwise be counted.
  const uint32_t writes = ixWNGV->plat.io_counters[IX_IOC_WRITES];
  EXPECT_EQ(extfil(f, 100, 0), 200u);
  EXPECT_EQ(f.hdr.logical_end, 299u);
  EXPECT_EQ(f.hdr.physical_end, 299u);
  EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_WRITES], writes);
  EXPECT_EQ(file_bytes(name_).size(), 200u);
}

// The physical end advances in steps of 1000: a need up to 299 is rounded to 999, and the 800
// bytes from 200 on are written as fill.
TEST_F(FileGrowthTest, ExtensionSizeFillsWholeStepsWithFillBytes) {
  wfils& f = make(100, 1000);
  // Below one step: the physical end becomes the step's last byte.
  EXPECT_EQ(extfil(f, 100, 0), 200u);
  EXPECT_EQ(f.hdr.logical_end, 299u);
  EXPECT_EQ(f.hdr.physical_end, 999u);
  Bytes bytes = file_bytes(name_);
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(slice(bytes, 200, 800), Bytes(800, 0xFF));
  // Inside the allocated space nothing is written.
  EXPECT_EQ(extfil(f, 700, 0), 300u);
  // The 700 bytes end exactly at 999, the last allocated byte, so this request does not yet start
  // another step.
  EXPECT_EQ(f.hdr.physical_end, 999u);
  // Past it: one more step.
  EXPECT_EQ(extfil(f, 100, 0), 1000u);
  EXPECT_EQ(f.hdr.logical_end, 1099u);
  EXPECT_EQ(f.hdr.physical_end, 1999u);
  EXPECT_EQ(file_bytes(name_).size(), 2000u);
}

// Filling ahead is optional: if it fails, the caller still gets its position and no error, and the
// physical end falls back from 999 to the 299 really granted.
TEST_F(FileGrowthTest, FailedFillStillGrantsTheSpace) {
  wfils& f = make(100, 1000);
  ixfault_arm(ixfault_kind::write, 1, ENOSPC);
  EXPECT_EQ(extfil(f, 100, 0), 200u);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
  EXPECT_EQ(f.hdr.physical_end, 299u);
}

// 0xFFFFFF00 + 0x100 is 4294967296, one more than 32 bits hold. Position 0 signals the failure,
// and the logical end must not have moved.
TEST_F(FileGrowthTest, PassingFourGigabytesFails) {
  wfils& f = make(100, 0);
  f.hdr.logical_end = f.hdr.physical_end = 0xFFFFFF00u;
  EXPECT_EQ(extfil(f, 0x100, 0), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILE_TOO_LARGE);
  EXPECT_EQ(f.hdr.logical_end, 0xFFFFFF00u);
}

// The third argument aligns the start of the granted space, and the gap in front of it is skipped.
TEST_F(FileGrowthTest, IndexNodesAlignToTheNodeSize) {
  const std::string name = path("align.idx");
  ASSERT_EQ(CREIDX(2, name.c_str(), 8, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
  wfils& idx = *tstfnm(2);
  EXPECT_EQ(extfil(idx, 2048, 2048), 2048u);
  EXPECT_EQ(idx.hdr.logical_end, 4095u);
  idx.hdr.logical_end = 4100;   // as after a resource
  // The next free byte is 4101, and the next multiple of 2048 is 6144, so the node ends at 8191.
  EXPECT_EQ(extfil(idx, 2048, 2048), 6144u);
  EXPECT_EQ(idx.hdr.logical_end, 8191u);
}

}  // namespace
}  // namespace isam::testing
