#include "server/shell/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testing/foundation/temp_data_root.h"

namespace {

class InstanceLockTest : public TempDataRoot {
 protected:
  std::string pidFile() const { return read(kPidFileName); }
};

// The holder's number is in the file; a second process is refused and told
// who holds it; after the holder lets go the lock is free again.
TEST_F(InstanceLockTest, OneHolderPerFolderAcrossProcesses) {
  InstanceLock lock;
  ASSERT_EQ(lock.Acquire(mRoot), InstanceLock::Outcome::kHeld);
  EXPECT_EQ(pidFile(), std::to_string(getpid()) + "\n");
  const pid_t holder = getpid();
  EXPECT_EQ(in_child([&] {
              InstanceLock second;
              return second.Acquire(mRoot) == InstanceLock::Outcome::kTaken && second.OwnerPid() == holder &&
                     !second.IsHeld();
            }),
            0);
  lock.Release();
  EXPECT_EQ(in_child([&] { return InstanceLock().Acquire(mRoot) == InstanceLock::Outcome::kHeld; }), 0);
}

// A file left by a server that died (no lock, another number, longer text)
// blocks nothing and is rewritten whole.
TEST_F(InstanceLockTest, AStaleFileIsTakenOver) {
  write(kPidFileName, "999999999\nleft over\n");
  InstanceLock lock;
  ASSERT_EQ(lock.Acquire(mRoot), InstanceLock::Outcome::kHeld);
  EXPECT_EQ(pidFile(), std::to_string(getpid()) + "\n");
}

TEST_F(InstanceLockTest, AMissingFolderFails) {
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(mRoot + "/absent"), InstanceLock::Outcome::kFailed);
  EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
