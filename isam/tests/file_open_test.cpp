/*
 * Exercises opening and closing files, from the header checks to files whose descriptors the
 * engine closes behind the caller. Most tests write a header from hex, patch single bytes, open
 * the file and then compare the return code, the instance's counters and the bytes left on disk.
 * The tests with many files lower either the engine's own limit or the platform's, and then use
 * every file, so that closed ones have to be reopened on demand. A refused open must leave its
 * file numbers free.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "isam/control/fcb_io.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tree/node_buffer.h"

namespace isam::testing {
namespace {

class FileOpenTest : public FileTest {
 protected:
  // Writes a file from hex; an index header is followed by fill up to one node.
  std::string write_file(const char* file, const char* header_hex, std::size_t size = 128) {
    const std::string name = path(file);
    Bytes bytes = hex(header_hex);
    // The padding is 0xFF, so an index file gets a 128-byte header and fill up to the end of its
    // 2,048-byte node.
    bytes.resize(size, 0xFF);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return name;
  }
  std::string fixed_file() { return write_file("fixed.dat", kFixed128Header); }
  std::string index_file() { return write_file("key4.idx", kIndexKey4Header, 2048); }
};

TEST_F(FileOpenTest, OpensAFileWrittenByHandAndKeepsItsOpenModeInTheHeader) {
  const std::string name = fixed_file();
  ASSERT_EQ(OPNFIL(5, name.c_str(), 0), 0);
  wfils* f = tstfnm(5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->hdr.record_length, 128);
  // The logical end is the offset of the last byte in use, not a size: a file that is only its
  // 128-byte header ends at 127.
  EXPECT_EQ(f->hdr.logical_end, 127u);
  EXPECT_EQ(f->hdr.file_mode, 0);   // the creation-only bit 0x0800 is not an open mode
  EXPECT_EQ(ixWNGV->fils_open, 1);
  EXPECT_EQ(ixWNGV->dat_open, 1);
  EXPECT_EQ(OPNFIL(5, name.c_str(), 0), IX_FILNO_IN_USE);
  ASSERT_EQ(CLSFIL(5, 0), 0);
  // Only two bytes may differ from the original. The mode is stored little-endian at 48, so its
  // 0x0800 bit is the 0x08 in byte 49.
  Bytes expected = hex(kFixed128Header);
  expected[49] = 0x00;    // mode 0
  expected[108] = 0x02;   // the header's second write
  EXPECT_EQ(file_bytes(name), expected);
  EXPECT_EQ(ixWNGV->fils_open, 0);
  EXPECT_EQ(CLSFIL(5, 0), IX_FILNO_NOT_OPEN);
}

TEST_F(FileOpenTest, HeaderChecksInTheirOrder) {
  struct Case {
    const char* what;
    // Each entry is an offset in the header and the hex bytes to put there. Numbers are
    // little-endian: "0001" at 66 is key length 256, and "0010" at 42 is node size 4,096.
    std::vector<std::pair<uint32_t, const char*>> patches;
    int mode;
    int expected;
  };
  // Cases with two faults fix the order of the checks: the expected code belongs to the check that
  // must come first. Swapping two checks in the open changes the code that callers see.
  const Case cases[] = {
      {"mirrored", {{98, "0100"}}, 0, IX_MIRROR_OPEN},
      {"mirrored, opened without its mirror", {{98, "0100"}}, 0x2000, 0},
      {"mirrored, read-only", {{98, "0100"}}, 0x0008, 0},
      {"flags all ones read as none", {{98, "ffff"}}, 0, 0},
      {"mirror before file type", {{98, "0100"}, {64, "0300"}}, 0, IX_MIRROR_OPEN},
      {"file type 3", {{64, "0300"}}, 0, IX_NOT_ENGINE_FILE},
      {"kind 7", {{92, "0700"}}, 0, IX_NOT_ENGINE_FILE},
      {"members in a data file", {{68, "0100"}}, 0, IX_NOT_ENGINE_FILE},
      {"node size above the instance's", {{42, "0010"}}, 0, IX_NODE_SIZE_LARGER},
      {"variable-length mode on a fixed file", {}, 0x0004, IX_WRONG_FILE_TYPE},
      {"superfile host with another node size", {{92, "0100"}, {42, "0004"}}, 0, IX_SUPER_NODE_SIZE},
      {"member-name bound above the instance's", {{92, "0200"}, {96, "0001"}}, 0, IX_NAME_TOO_LONG},
      {"version 130", {{40, "8200"}}, 0, IX_BAD_VERSION},
      {"version before key length", {{40, "8200"}, {66, "0001"}}, 0, IX_BAD_VERSION},
      {"key length 256", {{66, "0001"}}, 0, IX_KEY_TOO_LONG},
      {"marked corrupt", {{56, "63"}}, 0, IX_FILE_CORRUPT},
      {"member number 1", {{70, "0100"}}, 0, IX_BAD_MEMBER},
      {"logging bits, writable", {{50, "3000"}}, 0, IX_LOG_MODE},
      {"logging bits, read-only", {{50, "3000"}}, 0x0008, 0},
      {"record length 0", {{44, "0000"}}, 0, IX_NOT_ENGINE_FILE},
      {"not closed properly", {{56, "ff"}}, 0, IX_NOT_CLOSED},
      {"not closed properly, opened on purpose", {{56, "ff"}}, 0x4000, 0},
      {"offset 116 set", {{116, "01000000"}}, 0, IX_HEADER_116_SET},
      // Re-reads of the header go where it says it lies: a shared open that
      // read another header there could not close the file again.
      {"header naming another position", {{80, "00020000"}}, 0, IX_NOT_ENGINE_FILE},
      {"header naming another position, shared", {{80, "00020000"}, {116, "01000000"}}, 0x0001, IX_NOT_ENGINE_FILE},
  };
  for (const Case& c : cases) {
    // The file is written anew for each case, so patches do not add up from one case to the next.
    const std::string name = fixed_file();
    for (const auto& [at, bytes] : c.patches) patch(name, at, hex(bytes));
    EXPECT_EQ(OPNFIL(7, name.c_str(), c.mode), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(CLSFIL(7, 0), 0) << c.what;
    } else {
      EXPECT_EQ(TSTFILNUM(7), 0) << c.what;   // a failed open leaves the number free
    }
    EXPECT_EQ(ixWNGV->fils_open, 0) << c.what;
    // Header faults are found after the platform open, so a refusal must also give the descriptor
    // back.
    EXPECT_EQ(ixWNGV->plat.open_count, 0) << c.what;
  }
}

TEST_F(FileOpenTest, IndexGeometryThatCannotDescribeItsNodesIsRefused) {
  struct Case {
    const char* what;
    uint32_t at;
    const char* bytes;
    int expected;
  };
  // The first case writes the 0xFF that byte 0 already holds, as a control. The others sit just
  // past a limit: with an 18-byte node header, 2,048 - 18 = 2,030 (ee07) bytes remain, so 2,031
  // (ef07) is too many, and a quarter node is 512, so 513 (0102) entries are refused.
  const Case cases[] = {
      {"sound", 0, "ff", 0},
      {"leaf space leaves no room for the high key", 52, "ee07", IX_NOT_ENGINE_FILE},
      {"non-leaf space past the node", 54, "ef07", IX_NOT_ENGINE_FILE},
      {"leaf entry limit 0", 94, "0000", IX_NOT_ENGINE_FILE},
      {"leaf entry limit above a quarter node", 94, "0102", IX_NOT_ENGINE_FILE},
      {"key length 0", 66, "0000", IX_NOT_ENGINE_FILE},
      {"node no larger than its header", 42, "1200", IX_NOT_ENGINE_FILE},
      {"key type bit 0x02", 57, "02", IX_KEY_TYPE},
  };
  for (const Case& c : cases) {
    const std::string name = index_file();
    patch(name, c.at, hex(c.bytes));
    EXPECT_EQ(OPNFIL(3, name.c_str(), 0), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(CLSFIL(3, 0), 0);
    }
    EXPECT_EQ(TSTFILNUM(3), 0) << c.what;
  }
}

TEST_F(FileOpenTest, NamesAndNumbersRefusedBeforeAnyOpen) {
  const std::string name = fixed_file();
  EXPECT_EQ(OPNFIL(1, "", 0), IX_NO_FILE_NAME);
  EXPECT_EQ(OPNFIL(1, nullptr, 0), IX_NO_FILE_NAME);
  EXPECT_EQ(OPNFIL(-1, name.c_str(), 0), IX_FILNO_RANGE);
  EXPECT_EQ(OPNFIL(400, name.c_str(), 0), IX_FILNO_RANGE);
  EXPECT_EQ(OPNFIL(1, path("missing.dat").c_str(), 0), IX_OPEN_FAILED);
  // The part before the separator names a superfile host, which must already be open before a
  // member can be.
  EXPECT_EQ(OPNFIL(1, "HOST!MEMBER", 0), IX_SUPER_NOT_OPEN);
  // Cut to 255 characters the name would be another file's.
  const std::string long_name = name + std::string(300, 'x');
  EXPECT_EQ(OPNFIL(1, long_name.c_str(), 0), IX_NAME_TOO_LONG);
  // Number 247 is still out of range, so none of the refused opens has enlarged the table.
  EXPECT_EQ(CLSFIL(247, 0), IX_FILNO_RANGE);
  EXPECT_EQ(ixWNGV->plat.open_count, 0);
}

TEST_F(FileOpenTest, NumberPastTheTableGrowsItOnce) {
  const std::string name = fixed_file();
  ASSERT_EQ(OPNFIL(300, name.c_str(), 0), 0);
  // The table grows to the requested number plus 32.
  EXPECT_EQ(ixWNGV->nfils, 332);
  EXPECT_NE(tstfnm(300), nullptr);
  ASSERT_EQ(CLSFIL(300, 0), 0);
}

TEST_F(FileOpenTest, ReadOnlySharedOpenIsReadOnly) {
  const std::string name = fixed_file();
  ASSERT_EQ(OPNFIL(2, name.c_str(), 0x0009), 0);
  wfils* f = tstfnm(2);
  // Mode 0x0009 asks for shared and read-only together; the shared bit is dropped and read-only
  // stays.
  EXPECT_EQ(f->hdr.file_mode & 0x0009, 0x0008);
  EXPECT_EQ(chkredf(2, *f), IX_READ_ONLY);
  ASSERT_EQ(CLSFIL(2, 0), 0);
  EXPECT_EQ(file_bytes(name), hex(kFixed128Header));   // a read-only open writes nothing
}

TEST_F(FileOpenTest, EffectiveModeIsWrittenBackAndOffset104SetAside) {
  const std::string name = fixed_file();
  patch(name, 104, hex("78563412"));
  ASSERT_EQ(OPNFIL(2, name.c_str(), 0x0001), 0);
  wfils* f = tstfnm(2);
  // The value moves from the header copy to a field of the control block itself, so the two fields
  // named set_aside differ from here on.
  EXPECT_EQ(f->hdr.set_aside, 0u);
  EXPECT_EQ(f->set_aside, 0x12345678u);
  Bytes on_disk = file_bytes(name);
  EXPECT_EQ(slice(on_disk, 48, 2), hex("0100"));         // shared, from this open
  // The mode is written before offset 104 is set aside; this is the
  // header's second write.
  EXPECT_EQ(slice(on_disk, 104, 8), hex("78563412 02000000"));
  ASSERT_EQ(CLSFIL(2, 0), 0);
}

TEST_F(FileOpenTest, UncleanFileOpenedOnPurposeStaysUnclean) {
  const std::string name = fixed_file();
  patch(name, 56, hex("ff"));
  ASSERT_EQ(OPNFIL(2, name.c_str(), 0x4000), 0);
  ASSERT_EQ(CLSFIL(2, 0), 0);
  // Closing does not turn the file into a properly closed one: byte 56 changes from 0xFF to 0x52,
  // which an ordinary open still refuses.
  EXPECT_EQ(slice(file_bytes(name), 56, 1), hex("52"));
  EXPECT_EQ(OPNFIL(2, name.c_str(), 0), IX_NOT_CLOSED);
  EXPECT_EQ(TSTFILNUM(2), 0);
}

TEST_F(FileOpenTest, IndexFileWithMembersTakesConsecutiveNumbers) {
  const std::string name = path("three.idx");
  ASSERT_EQ(CREIDX(10, name.c_str(), 8, 0, 0, 3, 0, IX_FM_NO_RESOURCES), 0);
  // The key lengths are 5, 6 and 7, different from the host's 8, so that a length read back shows
  // which member's header was loaded.
  for (int m = 1; m <= 3; ++m) ASSERT_EQ(CREMEM(10, static_cast<uint16_t>(4 + m), 0, 0, m), 0);
  ASSERT_EQ(CLSFIL(10, 0), 0);

  ASSERT_EQ(OPNFIL(20, name.c_str(), 0), 0);
  for (int n = 20; n <= 23; ++n) {
    wfils* f = tstfnm(n);
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(f->hdr.member_number, n - 20);
    EXPECT_EQ(f->host, tstfnm(20));
  }
  EXPECT_EQ(tstfnm(22)->hdr.key_length, 6);
  EXPECT_EQ(ixWNGV->filnos_used, 4);
  // A member cannot be closed by itself; closing the host releases all four numbers.
  EXPECT_EQ(CLSFIL(21, 0), IX_BAD_MEMBER);
  ASSERT_EQ(CLSFIL(20, 0), 0);
  for (int n = 20; n <= 23; ++n) EXPECT_EQ(TSTFILNUM(n), 0) << n;
  EXPECT_EQ(ixWNGV->filnos_used, 0);

  // A member number held by another file keeps that file intact.
  const std::string other = fixed_file();
  ASSERT_EQ(OPNFIL(32, other.c_str(), 0), 0);
  // The host and three members need 30 to 33. Number 32 is taken, so the open fails as a whole and
  // gives back 30 and 31.
  EXPECT_EQ(OPNFIL(30, name.c_str(), 0), IX_FILNO_IN_USE);
  EXPECT_EQ(tstfnm(32)->hdr.record_length, 128);
  EXPECT_EQ(TSTFILNUM(30), 0);
  EXPECT_EQ(TSTFILNUM(31), 0);

  // A member header that names another member number.
  patch(name, 2 * 128 + 70, hex("0500"));
  EXPECT_EQ(OPNFIL(40, name.c_str(), 0), IX_BAD_MEMBER);
  for (int n = 40; n <= 43; ++n) EXPECT_EQ(TSTFILNUM(n), 0) << n;
}

TEST_F(FileOpenTest, SkeletonsAreToldFromDamagedFiles) {
  struct Case {
    const char* what;
    Bytes bytes;
    int expected;
    // The return code is the same for a file of fill bytes and a damaged one; only this second
    // code, left in sysiocod, tells them apart.
    int16_t finding;
  };
  Bytes fill(512, 0xFF);
  Bytes damaged(512, 0x10);
  const Case cases[] = {
      {"shorter than a header", Bytes(100, 0x00), IX_SHORT_READ, -539},
      {"only fill bytes", fill, IX_NOT_ENGINE_FILE, -539},
      {"damaged bytes", damaged, IX_NOT_ENGINE_FILE, 0},
  };
  for (const Case& c : cases) {
    const std::string name = path("skeleton.dat");
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    EXPECT_EQ(OPNFIL(1, name.c_str(), 0), c.expected) << c.what;
    EXPECT_EQ(ixWNGV->plat.sysiocod, c.finding) << c.what;
  }
}

class VirtualCloseTest : public FileOpenTest {
 protected:
  static constexpr int kFiles = 40;

  void make_files() {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = path(("v" + std::to_string(i) + ".dat").c_str());
      ASSERT_EQ(CREDAT(i, name.c_str(), 16, 0, IX_FM_NO_RESOURCES), 0);
      ASSERT_EQ(CLSFIL(i, 0), 0);
    }
  }

  // Writes one record into every file and reads every record back.
  void use_all() {
    for (int i = 0; i < kFiles; ++i) {
      char record[16] = {};
      std::snprintf(record, sizeof record, "record %d", i);
      // ixio transfers straight to a file position: 128 is the first byte after the header, and no
      // record is allocated.
      ASSERT_EQ(ixio(IX_IOM_WRITE, *tstfnm(i), 128, record, 0), 0) << i;
    }
    for (int i = 0; i < kFiles; ++i) {
      char record[16] = {};
      ASSERT_EQ(ixio(IX_IOM_READ, *tstfnm(i), 128, record, 0), 0) << i;
      EXPECT_EQ(std::string(record), "record " + std::to_string(i));
    }
  }
};

TEST_F(VirtualCloseTest, EngineLimitClosesIdleFilesBehindTheCaller) {
  make_files();
  ixWNGV->plat.open_limit = 5;
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(OPNFIL(i, path(("v" + std::to_string(i) + ".dat").c_str()).c_str(), 0), 0);
  // Two counts are kept: open_count follows the descriptors really open, while fils_open still
  // counts a virtually closed file as open.
  EXPECT_LE(ixWNGV->plat.open_count, 5);
  EXPECT_EQ(tstfnm(0)->state, IX_FCB_VIRTUAL);
  use_all();
  EXPECT_LE(ixWNGV->plat.open_count, 5);
  EXPECT_EQ(ixWNGV->fils_open, kFiles);
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(CLSFIL(i, 0), 0);
  EXPECT_EQ(ixWNGV->plat.open_count, 0);
}

TEST_F(VirtualCloseTest, FileHoldingALockIsNotClosed) {
  make_files();
  ixWNGV->plat.open_limit = 2;
  // This open is shared because unshared files take no locks, and the test needs a real one.
  ASSERT_EQ(OPNFIL(0, path("v0.dat").c_str(), 0x0001), 0);
  ASSERT_EQ(DLOCK(128, *tstfnm(0), 0), 0);
  for (int i = 1; i < 6; ++i) ASSERT_EQ(OPNFIL(i, path(("v" + std::to_string(i) + ".dat").c_str()).c_str(), 0), 0);
  // File 0 has been idle longest and would be the first to go, but closing a descriptor drops the
  // process's POSIX locks on that file. File 1 is closed in its place.
  EXPECT_EQ(tstfnm(0)->state, IX_FCB_OPEN);
  EXPECT_EQ(tstfnm(1)->state, IX_FCB_VIRTUAL);
  ASSERT_EQ(UDLOCK(128, *tstfnm(0)), 0);
  ASSERT_EQ(ixclsall(), 0);
}

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(VirtualCloseTest, MoreFilesThanThePlatformAllowsAllStayUsable) {
  make_files();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, since a process may raise that again up to the hard limit
  // without privileges.
  low.rlim_cur = static_cast<rlim_t>(open_descriptors() + 10);
  // The test proves nothing if all 40 files fit under the limit. This check stands before
  // setrlimit, so leaving here needs no restoring.
  ASSERT_LT(low.rlim_cur, static_cast<rlim_t>(kFiles));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Failures are collected in a flag, because an ASSERT in this body would return with the lowered
  // limit still in force for later tests.
  bool ok = true;
  for (int i = 0; i < kFiles && ok; ++i)
    ok = OPNFIL(i, path(("v" + std::to_string(i) + ".dat").c_str()).c_str(), 0) == 0;
  if (ok) use_all();
  const int closed = ixclsall();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(ok);
  EXPECT_EQ(closed, 0);
}

TEST_F(FileOpenTest, IndexHeaderWritesLeaveTheExtentToTheShortHeader) {
  const std::string name = index_file();
  ASSERT_EQ(OPNFIL(3, name.c_str(), 0x0001), 0);
  wfils& f = *tstfnm(3);
  // These 12 bytes stand for an extent that another writer has changed: a full header write must
  // pass over them, and only filhdr may replace them.
  patch(name, 0, hex("11111111 22222222 33333333"));
  ASSERT_EQ(wrthdr(f), 0);
  EXPECT_EQ(slice(file_bytes(name), 0, 12), hex("11111111 22222222 33333333"));
  ASSERT_EQ(filhdr(f), 0);
  // ff070000 is 2,047, the last byte of the file's single 2,048-byte node.
  EXPECT_EQ(slice(file_bytes(name), 0, 12), hex("ff070000 00000000 ff070000"));

  // A re-read takes another writer's counts but keeps this open's mode.
  patch(name, 24, hex("07000000"));
  patch(name, 48, hex("0000"));
  // IDXENT reads the header from disk again, so it sees the patched count at offset 24, while the
  // mode patched to 0 at 48 must not replace the shared bit.
  EXPECT_EQ(IDXENT(3), 7u);
  EXPECT_EQ(f.hdr.file_mode & 0x0001, 0x0001);
  ASSERT_EQ(CLSFIL(3, 0), 0);
}

TEST_F(FileOpenTest, StoppingTheInstanceClosesItsFiles) {
  const std::string name = fixed_file();
  patch(name, 56, hex("ff"));
  ASSERT_EQ(OPNFIL(2, name.c_str(), 0x4000), 0);
  ASSERT_EQ(OPNFIL(3, index_file().c_str(), 0), 0);
  // Both files are left open on purpose: stopping the instance has to close them.
  ASSERT_EQ(STPUSR(), 0);
  EXPECT_EQ(slice(file_bytes(name), 56, 1), hex("52"));   // its header was written at close
}

}  // namespace
}  // namespace isam::testing
