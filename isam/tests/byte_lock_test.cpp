/*
 * Byte-range locks on a shared file are checked here by taking them through one descriptor and
 * looking at the file from elsewhere. Each test opens the file that SetUp creates and closes,
 * locks by number with lockfile, and then either probes single bytes with lock_seen_at or tries
 * the same lock through a second descriptor or process. Refusals come back as negative errno
 * values.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "isam/file/initialise.h"
#include "isam/platform/byte_lock.h"
#include "isam/platform/clock.h"
#include "isam/platform/file_open.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

class ByteLockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
    name_ = path("shared.dat");
    int fd = ixrefcrat(name_.c_str(), IX_MODE_SHARED);
    ASSERT_GE(fd, 0);
    ixrefclos(fd, IX_MODE_SHARED);
  }

  int open_shared() { return ixrefopen(name_.c_str(), IX_MODE_SHARED); }

  // The leading :: is needed because this member hides the support function of the same name.
  short lock_seen_at(uint32_t offset) { return ::lock_seen_at(name_, offset); }

  std::string name_;
};

// Lock n sits at IX_LOCK_BASE - n, so number 10 is 0x7FFFFFFE - 0x0A = 0x7FFFFFF4. Both neighbours
// are probed to show that a count of 1 covers one byte.
TEST_F(ByteLockTest, LockNumberSelectsTheByteBelowTheBase) {
  int fd = open_shared();
  ASSERT_GE(fd, 0);
  struct Case {
    uint32_t n;
    uint32_t byte;
  };
  // Record 0 and record 10 of a 128-byte file, node 6,144 / 2,048 + 32, member 3's header.
  const Case cases[] = {{0, 0x7FFFFFFE}, {10, 0x7FFFFFF4}, {35, 0x7FFFFFDB}, {3, 0x7FFFFFFB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ASSERT_EQ(lockfile(fd, IX_LOCK_TRY, c.n, 1), 0);
    EXPECT_EQ(lock_seen_at(c.byte), F_WRLCK);
    EXPECT_EQ(lock_seen_at(c.byte - 1), F_UNLCK);
    EXPECT_EQ(lock_seen_at(c.byte + 1), F_UNLCK);
    ASSERT_EQ(lockfile(fd, IX_LOCK_RELEASE, c.n, 1), 0);
    EXPECT_EQ(lock_seen_at(c.byte), F_UNLCK);
  }
  // A number above the base would give a negative offset: base - (base + 1) = -1.
  EXPECT_EQ(lockfile(fd, IX_LOCK_TRY, IX_LOCK_BASE + 1, 1), -EINVAL);
  EXPECT_EQ(lockfile(fd, IX_LOCK_TRY, IX_LOCK_BASE, 2), -EINVAL);
  EXPECT_EQ(lockfile(fd, 7, 0, 1), -EINVAL);
  ixrefclos(fd, IX_MODE_SHARED);
}

// Classic POSIX record locks belong to the process and would let b succeed; the refusal needs
// locks owned by the open file description.
TEST_F(ByteLockTest, TwoDescriptorsOfOneProcessExcludeEachOther) {
  int a = open_shared();
  int b = open_shared();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(lockfile(a, IX_LOCK_TRY, 7, 1), 0);
  EXPECT_EQ(lockfile(b, IX_LOCK_TRY, 7, 1), -EAGAIN);
  EXPECT_EQ(ixWNGV->plat.sysiocod, -EAGAIN);
  EXPECT_EQ(lockfile(b, IX_LOCK_TRY, 8, 1), 0);   // another byte is free

  ASSERT_EQ(lockfile(a, IX_LOCK_RELEASE, 7, 1), 0);
  EXPECT_EQ(lockfile(b, IX_LOCK_TRY, 7, 1), 0);

  // Closing a description drops its locks, and only its own.
  ASSERT_EQ(lockfile(a, IX_LOCK_TRY, 9, 1), 0);
  // At this point b holds 7 and a holds 9, so one close shows both halves of the rule.
  ixrefclos(b, IX_MODE_SHARED);
  EXPECT_EQ(lock_seen_at(IX_LOCK_BASE - 7), F_UNLCK);
  EXPECT_EQ(lock_seen_at(IX_LOCK_BASE - 9), F_WRLCK);
  ixrefclos(a, IX_MODE_SHARED);
}

TEST_F(ByteLockTest, OtherProcessIsRefusedAtOnceThenGrantedAfterRelease) {
  int fd = open_shared();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lockfile(fd, IX_LOCK_TRY, 12, 1), 0);

  int refused_pipe[2];
  ASSERT_EQ(pipe(refused_pipe), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(refused_pipe[0]);
    // The inherited fd shares the parent's description and so its lock; only a fresh open can
    // conflict with it.
    int mine = ixrefopen(name_.c_str(), IX_MODE_SHARED);
    if (mine < 0) _exit(10);
    int64_t start = ixticks();
    if (lockfile(mine, IX_LOCK_TRY, 12, 1) != -EAGAIN) _exit(11);
    if (ixticks() - start > 6) _exit(12);   // the try must not sleep
    char one = 1;
    if (::write(refused_pipe[1], &one, 1) != 1) _exit(13);
    // The limit of 20 is below the parent's 30 ticks because the parent may begin its delay before
    // this clock is read.
    start = ixticks();
    if (lockfile(mine, IX_LOCK_WAIT, 12, 1) != 0) _exit(14);
    // Granted only once the parent let go, which it does after 30 ticks.
    _exit(ixticks() - start >= 20 ? 0 : 15);
  }
  ::close(refused_pipe[1]);
  char got = 0;
  // With the parent's write end closed, a child that exits early makes this read return 0 instead
  // of blocking.
  ASSERT_EQ(::read(refused_pipe[0], &got, 1), 1);
  ::close(refused_pipe[0]);
  ixdefer(30);
  ASSERT_EQ(lockfile(fd, IX_LOCK_RELEASE, 12, 1), 0);

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's description is gone with it, and its lock too.
  EXPECT_EQ(lockfile(fd, IX_LOCK_TRY, 12, 1), 0);
  ixrefclos(fd, IX_MODE_SHARED);
}

}  // namespace
