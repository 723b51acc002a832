/*
 * Exercises the platform layer's file calls against real files: positioned and scattered
 * transfers, create, open, close, delete, rename, size and flush. Each test starts from the
 * initialised engine fixture, makes its files either through the library or with a plain stream,
 * then checks the return value together with the state in ixWNGV->plat. That shared state holds
 * the last system error as a negative errno in sysiocod, the number of counted open files and the
 * transfer counters. Fault injection and a close hook bring about failures that ordinary calls
 * would seldom meet.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "isam/core/errors.h"
#include "isam/file/initialise.h"
#include "isam/platform/fault_injection.h"
#include "isam/platform/file_io.h"
#include "isam/platform/file_open.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

class PlatformIoTest : public InitialisedEngineTest {
 protected:
  int create(const char* name) { return ixrefcrat(path(name).c_str(), IX_MODE_SHARED); }

  // Goes round the library, so the open count, transfer counters and error fields stay as they
  // were. The temporary stream is destroyed at the end of the statement, which flushes and closes
  // the file before the test opens it.
  void write_text(const char* name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }
};

TEST_F(PlatformIoTest, TransfersAtAbsolutePositions) {
  int fd = create("data.dat");
  ASSERT_GE(fd, 0);
  uint32_t moved = 0;
  // Writing at 10 first, into an empty file, shows that the position is absolute and not an
  // append. The second write covers 0 to 4, so bytes 5 to 9 are a gap that reads back as zeros and
  // the size is 10 + 5 = 15.
  ASSERT_EQ(ixsysio(IX_IO_WRITE, fd, 10, const_cast<char*>("WORLD"), 5, &moved), 0);
  EXPECT_EQ(moved, 5u);
  ASSERT_EQ(ixsysio(IX_IO_WRITE, fd, 0, const_cast<char*>("HELLO"), 5, &moved), 0);
  EXPECT_EQ(ixfsize(fd), 15u);
  // The explicit length is needed because the expected text contains zero bytes; without it the
  // string would stop after HELLO.
  EXPECT_EQ(read_whole_file(path("data.dat")), std::string("HELLO\0\0\0\0\0WORLD", 15));

  char buf[8] = {};
  ASSERT_EQ(ixsysio(IX_IO_READ, fd, 10, buf, 5, &moved), 0);
  EXPECT_EQ(std::string(buf, 5), "WORLD");

  // Past the end: short read with what there was.
  EXPECT_EQ(ixsysio(IX_IO_READ, fd, 12, buf, 8, &moved), IX_SHORT_READ);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(ixsysio(IX_IO_READ, fd, 100, buf, 1, &moved), IX_SHORT_READ);
  EXPECT_EQ(moved, 0u);

  // Two writes of 5 bytes, three reads of 5 + 3 + 0 bytes.
  const uint32_t* io = ixWNGV->plat.io_counters;
  EXPECT_EQ(io[IX_IOC_WRITES], 2u);
  EXPECT_EQ(io[IX_IOC_BYTES_WRITTEN], 10u);
  EXPECT_EQ(io[IX_IOC_READS], 3u);
  EXPECT_EQ(io[IX_IOC_BYTES_READ], 8u);
  EXPECT_EQ(ixrefsave(fd), 0);
  EXPECT_EQ(ixrefclos(fd, IX_MODE_SHARED), 0);
}

TEST_F(PlatformIoTest, AScatteredReadFillsItsSpansInOrderUpToTheEndOfTheFile) {
  int fd = create("data.dat");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ixsysio(IX_IO_WRITE, fd, 0, const_cast<char*>("abcdefghijk"), 11, nullptr), 0);
  char a[3] = {}, b[4] = {}, c[6] = {};
  const ixiospan spans[] = {{a, 3}, {b, 4}, {c, 6}};
  // A baseline taken before the reads, so that the later check counts calls only: two scattered
  // reads add 2, however many spans each one fills.
  const uint32_t reads = ixWNGV->plat.io_counters[IX_IOC_READS];
  uint32_t moved = 0;
  ASSERT_EQ(ixsysreadv(fd, 2, spans, 2, &moved), 0);
  EXPECT_EQ(moved, 7u);
  EXPECT_EQ(std::string(a, 3) + std::string(b, 4), "cdefghi");
  // The file ends in the third span: the rest of it is left as it was.
  std::memset(c, '-', sizeof c);
  // Starting at 1, 10 of the 11 bytes remain. The spans take 3, 4 and then 3 of 6, which leaves
  // three dashes in the last one.
  EXPECT_EQ(ixsysreadv(fd, 1, spans, 3, &moved), IX_SHORT_READ);
  EXPECT_EQ(moved, 10u);
  // A short read at the end of the file is no system error, so the code is 0. The injected EIO
  // below returns the same IX_SHORT_READ, and only sysiocod tells the two apart.
  EXPECT_EQ(ixWNGV->plat.sysiocod, 0);
  EXPECT_EQ(std::string(a, 3) + std::string(b, 4) + std::string(c, 6), "bcdefghijk---");
  EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_READS] - reads, 2u);
  ixfault_arm(ixfault_kind::read, 1, EIO);
  EXPECT_EQ(ixsysreadv(fd, 0, spans, 3, &moved), IX_SHORT_READ);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EIO);
  ixfault_clear();
  EXPECT_EQ(ixrefclos(fd, IX_MODE_SHARED), 0);
}

TEST_F(PlatformIoTest, InjectedFaultsFailTheChosenTransfer) {
  int fd = create("fault.dat");
  ASSERT_GE(fd, 0);
  char block[4] = {'a', 'b', 'c', 'd'};
  uint32_t moved = 99;

  // The number picks which matching transfer fails, counted from the arming: the first write
  // passes and the second gets ENOSPC.
  ixfault_arm(ixfault_kind::write, 2, ENOSPC);
  char readback[4];
  EXPECT_EQ(ixsysio(IX_IO_READ, fd, 0, readback, 0, &moved), 0);   // reads are not counted
  EXPECT_EQ(ixsysio(IX_IO_WRITE, fd, 0, block, 4, &moved), 0);
  EXPECT_EQ(ixsysio(IX_IO_WRITE, fd, 4, block, 4, &moved), IX_SHORT_WRITE);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -ENOSPC);
  EXPECT_EQ(ixfsize(fd), 4u);   // the failed write touched nothing
  EXPECT_EQ(ixsysio(IX_IO_WRITE, fd, 4, block, 4, &moved), 0);   // fired once only
  EXPECT_EQ(ixWNGV->plat.sysiocod, 0);

  ixfault_arm(ixfault_kind::read, 1, EIO);
  EXPECT_EQ(ixsysio(IX_IO_READ, fd, 0, readback, 4, &moved), IX_SHORT_READ);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EIO);
  EXPECT_EQ(ixsysio(IX_IO_READ, fd, 0, readback, 4, &moved), 0);

  // With kind any, reads and writes share one count: the read is number 1 and passes, the write is
  // number 2 and fails.
  ixfault_arm(ixfault_kind::any, 2, EIO);
  EXPECT_EQ(ixsysio(IX_IO_READ, fd, 0, readback, 4, &moved), 0);
  EXPECT_EQ(ixsysio(IX_IO_WRITE, fd, 0, block, 4, &moved), IX_SHORT_WRITE);

  // Armed for the very next write, then cleared before it happens, so the write must succeed.
  ixfault_arm(ixfault_kind::write, 1, EIO);
  ixfault_clear();
  EXPECT_EQ(ixsysio(IX_IO_WRITE, fd, 0, block, 4, &moved), 0);
  ixrefclos(fd, IX_MODE_SHARED);
}

TEST_F(PlatformIoTest, ImpossibleTransferModeEndsTheProcess) {
  char b[1];
  // An exit status keeps only the low 8 bits, so 9452 arrives as 236. The call runs in a child
  // process, which leaves the test process alive.
  EXPECT_EXIT(ixsysio(5, 0, 0, b, 1, nullptr), testing::ExitedWithCode(9452 & 0xFF), "");
}

TEST_F(PlatformIoTest, CreateRefusesAnExistingNameAndLeavesItUnchanged) {
  write_text("old.dat", "keep me");
  EXPECT_EQ(ixrefcrat(path("old.dat").c_str(), IX_MODE_SHARED), -1);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_DAT_EXISTS);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EEXIST);

  // Resets the error, so that the IX_DAT_EXISTS checked next must come from sopen and not from the
  // create above. sopen returns the negative errno itself, where ixrefcrat returns -1 and leaves
  // the errno in sysiocod.
  uerr(0);
  EXPECT_EQ(sopen(path("old.dat").c_str(), IX_OFLAG_CREATE_RDWR, IX_SHARE_RDWR), -EEXIST);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_DAT_EXISTS);
  EXPECT_EQ(read_whole_file(path("old.dat")), "keep me");
  EXPECT_EQ(ixWNGV->plat.open_count, 0);

  // Another failure than an existing name leaves the error at -1.
  EXPECT_EQ(ixrefcrat(path("no-folder/new.dat").c_str(), IX_MODE_SHARED), -1);
  EXPECT_EQ(ixWNGV->uerr_cod, -1);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -ENOENT);
}

TEST_F(PlatformIoTest, CreatedFilesCarryTypeAndCreator) {
  int fd = create("typed.dat");
  ASSERT_GE(fd, 0);
  // Larger than the 32 bytes expected, so that a somewhat longer attribute shows up as a wrong
  // length.
  unsigned char info[40] = {};
  ssize_t n = fgetxattr(fd, "user.FinderInfo", info, sizeof info);
  ixrefclos(fd, IX_MODE_SHARED);
  if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "no user attributes on this file system";
  ASSERT_EQ(n, 32);
  // The first eight bytes are type and creator; the initialiser makes the other 24 zero, and the
  // comparison covers them too.
  unsigned char expected[32] = {0x3F, 0x3F, 0x3F, 0x3F, 0x49, 0x53, 0x41, 0x4D};   // "????" "ISAM"
  EXPECT_EQ(0, std::memcmp(info, expected, 32));
}

TEST_F(PlatformIoTest, OpenModesKeepOtherUsersOutOrLetThemShare) {
  write_text("db.dat", "x");
  const std::string name = path("db.dat");
  struct Case {
    const char* what;
    int first, second;
    bool second_opens;
  };
  // Mode 0, with no shared or read-only flag, is the exclusive open. It conflicts in either order:
  // an exclusive holder refuses later opens, and an existing shared holder refuses an exclusive
  // one.
  const Case cases[] = {
      {"shared + shared", IX_MODE_SHARED, IX_MODE_SHARED, true},
      {"shared + read-only", IX_MODE_SHARED, IX_MODE_READONLY, true},
      {"exclusive + shared", 0, IX_MODE_SHARED, false},
      {"shared + exclusive", IX_MODE_SHARED, 0, false},
      {"exclusive + read-only", 0, IX_MODE_READONLY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int a = ixrefopen(name.c_str(), c.first);
    ASSERT_GE(a, 0);
    int b = ixrefopen(name.c_str(), c.second);
    EXPECT_EQ(b >= 0, c.second_opens);
    if (b < 0) {
      EXPECT_EQ(ixWNGV->plat.sysiocod, -EWOULDBLOCK);
    } else {
      ixrefclos(b, c.second);
    }
    ixrefclos(a, c.first);
  }
  // Two of the five pairs open twice and three are refused, so zero here also proves that a
  // refused open leaves nothing in the count.
  EXPECT_EQ(ixWNGV->plat.open_count, 0);

  int ro = ixrefopen(name.c_str(), IX_MODE_READONLY);
  ASSERT_GE(ro, 0);
  uint32_t moved;
  EXPECT_EQ(ixsysio(IX_IO_WRITE, ro, 0, const_cast<char*>("y"), 1, &moved), IX_SHORT_WRITE);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EBADF);
  ixrefclos(ro, IX_MODE_READONLY);
}

int g_hook_calls = 0;
int g_victim = -1;
// Stands in for the engine's choice of a file to give up. It returns 1 when it closed one and 0
// when it had none. The victim is reset to -1 because descriptor numbers are reused, and a second
// close could hit another file.
int close_victim() {
  ++g_hook_calls;
  if (g_victim < 0) return 0;
  ixrefclos(g_victim, 0);
  g_victim = -1;
  return 1;
}

TEST_F(PlatformIoTest, OpenFileLimitClosesOneFileVirtually) {
  write_text("a.dat", "a");
  write_text("b.dat", "b");
  g_hook_calls = 0;
  ixvtclose_hook = close_victim;
  ixWNGV->plat.open_limit = 1;

  g_victim = ixrefopen(path("a.dat").c_str(), IX_MODE_SHARED);
  ASSERT_GE(g_victim, 0);
  EXPECT_EQ(ixWNGV->plat.open_count, 1);
  EXPECT_EQ(g_hook_calls, 0);

  // Permanent opens neither test the limit nor count.
  int perm = ixrefopen(path("b.dat").c_str(), IX_MODE_SHARED | IX_MODE_PERMANENT);
  ASSERT_GE(perm, 0);
  EXPECT_EQ(g_hook_calls, 0);
  EXPECT_EQ(ixWNGV->plat.open_count, 1);
  ixrefclos(perm, IX_MODE_SHARED | IX_MODE_PERMANENT);

  // The count is already at the limit of 1, so the hook runs once and closes a.dat. The count
  // drops to 0 and this open brings it back to 1.
  int b = ixrefopen(path("b.dat").c_str(), IX_MODE_SHARED);
  ASSERT_GE(b, 0);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_victim, -1);
  EXPECT_EQ(ixWNGV->plat.open_count, 1);
  ixrefclos(b, IX_MODE_SHARED);
  EXPECT_EQ(ixWNGV->plat.open_count, 0);
}

TEST_F(PlatformIoTest, OutOfDescriptorsRetriesOnceAfterAVirtualClose) {
  write_text("c.dat", "c");
  const std::string name = path("c.dat");
  // In a child, so that the descriptor limit does not touch the test process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = 64;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(10);
    std::vector<int> held;
    // Opens until the lowered limit refuses, so no descriptor is free. The last one becomes the
    // victim, and closing it makes room for exactly one retry.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    g_victim = held.back();
    g_hook_calls = 0;
    ixvtclose_hook = close_victim;
    int fd = ixrefopen(name.c_str(), IX_MODE_SHARED);
    // _exit ends the child without running destructors or exit handlers inherited from the test
    // process. Status 10 means the limit could not be set, 11 that the open failed or the hook did
    // not run exactly once.
    _exit(fd >= 0 && g_hook_calls == 1 ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PlatformIoTest, DeleteRefusesFilesThatAreHeldOpen) {
  write_text("held.dat", "h");
  const std::string name = path("held.dat");
  // Even a read-only open is enough to block the delete.
  int fd = ixrefopen(name.c_str(), IX_MODE_READONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dltfil(name.c_str()), IX_DELETE_FAILED);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EWOULDBLOCK);
  EXPECT_TRUE(std::filesystem::exists(name));
  ixrefclos(fd, IX_MODE_READONLY);

  EXPECT_EQ(dltfil(name.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(name));
  // The same return value as for a held file; sysiocod separates the causes, ENOENT here against
  // EWOULDBLOCK above.
  EXPECT_EQ(dltfil(name.c_str()), IX_DELETE_FAILED);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -ENOENT);
}

TEST_F(PlatformIoTest, RenameNeverReplacesAnExistingFile) {
  write_text("from.dat", "from");
  write_text("to.dat", "to");
  EXPECT_EQ(renfil(path("from.dat").c_str(), path("to.dat").c_str()), IX_RENAME_FAILED);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EEXIST);
  // Both contents are checked, since a refused rename must leave source and target alone.
  EXPECT_EQ(read_whole_file(path("to.dat")), "to");
  EXPECT_EQ(read_whole_file(path("from.dat")), "from");

  EXPECT_EQ(renfil(path("from.dat").c_str(), path("new.dat").c_str()), 0);
  EXPECT_EQ(read_whole_file(path("new.dat")), "from");
  EXPECT_FALSE(std::filesystem::exists(path("from.dat")));
  EXPECT_EQ(renfil(path("gone.dat").c_str(), path("x.dat").c_str()), IX_RENAME_FAILED);
}

TEST_F(PlatformIoTest, FailuresOfSizeAndFlush) {
  // The size is unsigned, so failure is reported as the largest 32-bit value; a test for a
  // negative result would miss it.
  EXPECT_EQ(ixfsize(-1), 0xFFFFFFFFu);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EBADF);
  EXPECT_EQ(ixrefsave(-1), IX_FLUSH_FAILED);
  EXPECT_EQ(ixrefopen(path("missing.dat").c_str(), IX_MODE_SHARED), -1);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -ENOENT);
  EXPECT_EQ(ixWNGV->plat.open_count, 0);
}

}  // namespace
