#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/platform/byte_lock.h"
#include "isam/platform/fault_injection.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/record/record_lock.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

constexpr int kShared = IX_FM_SHARED | IX_FM_USER_LOCKS;
constexpr int kFile = 1;

// The byte that locks the record at `position` of a file of 100-byte records.
constexpr uint32_t lock_byte(uint32_t position) { return IX_LOCK_BASE - position / 100; }

// A file of 100-byte records at 200, 300 and 400, opened shared with the
// lock table in force.
class RecordLockTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    name_ = make_file("locks.dat");
    ASSERT_EQ(OPNFIL(kFile, name_.c_str(), kShared), 0);
  }

  std::string make_file(const char* file_name) {
    const std::string name = path(file_name);
    EXPECT_EQ(CREDAT(9, name.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
    Bytes record(100, 0x11);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WRTREC(9, NEWREC(9), record.data()), 0);
    EXPECT_EQ(CLSFIL(9, 0), 0);
    return name;
  }

  wfils& file() { return *tstfnm(kFile); }
  bool byte_locked(uint32_t position) { return lock_seen_at(name_, lock_byte(position)) != F_UNLCK; }
  int entries() {
    int n = 0;
    for (const ixlokent* list : ixWNGV->lock_lists)
      for (const ixlokent* e = list; e != nullptr; e = e->next) ++n;
    return n;
  }

  std::string name_;
};

TEST_F(RecordLockTest, ASecondLockOfARecordCostsNoPlatformLockAndOneFreeReleasesIt) {
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  EXPECT_TRUE(byte_locked(200));
  EXPECT_FALSE(byte_locked(300));
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_WRITE_AUTO, 200), 0);
  EXPECT_EQ(file().lock_count, 1);
  EXPECT_EQ(entries(), 1);

  // A read lock on it changes the entry's type, not the platform lock.
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_READ, 200), 0);
  const ixlokent* e = ixufind(file(), 200);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, IX_LOCK_TYPE_READ);
  EXPECT_EQ(e->flags, IX_LOKF_PLATFORM);
  EXPECT_EQ(file().lock_count, 1);

  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, 200), 0);
  EXPECT_FALSE(byte_locked(200));
  EXPECT_EQ(ixufind(file(), 200), nullptr);
  EXPECT_EQ(file().lock_count, 0);
}

// Freeing a record that is not locked must leave the file's count of held
// locks alone: a file counted without locks is closed virtually when file
// numbers run short, and the closed description takes its real locks along.
TEST_F(RecordLockTest, FreeingARecordThatIsNotLockedKeepsTheLocksThatAre) {
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_FREE, 300), 0);
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_FREE, 300), 0);
  EXPECT_EQ(file().lock_count, 1);
  EXPECT_EQ(vtclose(), 0) << "a file that holds a lock is not closed virtually";
  EXPECT_TRUE(byte_locked(200));
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, 200), 0);
  EXPECT_EQ(file().lock_count, 0);
  EXPECT_FALSE(byte_locked(200));
}

TEST_F(RecordLockTest, LocksTakenForTheIsamLayerAreMarkedAndNotTakenTwice) {
  // A record just allocated is locked already; the ISAM layer's entry for it
  // marks it without a second platform lock.
  ASSERT_EQ(RETREC(kFile, 300), IX_NOT_WRITE_LOCKED);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 300), 0);
  ASSERT_EQ(RETREC(kFile, 300), 0);
  EXPECT_EQ(file().lock_count, 0);
  ASSERT_EQ(NEWREC(kFile), 300u);
  EXPECT_EQ(file().lock_count, 1);
  ASSERT_EQ(ixultbl(300, file(), IX_LOKREC_WRITE, IX_LOKF_ISAM | IX_LOKF_HELD), 0);
  EXPECT_EQ(ixufind(file(), 300)->flags, IX_LOKF_ISAM | IX_LOKF_PLATFORM);
  EXPECT_EQ(file().lock_count, 1);

  // An entry recorded without a platform lock takes one when a lock is asked.
  ASSERT_EQ(ixultbl(400, file(), IX_LOKREC_WRITE, IX_LOKF_UNLOCKED), 0);
  EXPECT_EQ(ixufind(file(), 400)->flags, 0);
  EXPECT_FALSE(byte_locked(400));
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 400), 0);
  EXPECT_TRUE(byte_locked(400));

  // Other modes only record the position.
  ASSERT_EQ(LOKREC(kFile, 12, 200), 0);
  EXPECT_EQ(ixufind(file(), 200)->type, 12);
  EXPECT_FALSE(byte_locked(200));
}

TEST_F(RecordLockTest, ChangesNeedAWriteLockWhereTheLockTableIsInForce) {
  Bytes record(100, 0x5A);
  EXPECT_EQ(WRTREC(kFile, 200, record.data()), IX_NOT_WRITE_LOCKED);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_READ, 200), 0);
  EXPECT_EQ(WRTREC(kFile, 200, record.data()), IX_NOT_WRITE_LOCKED);
  EXPECT_EQ(RETREC(kFile, 200), IX_NOT_WRITE_LOCKED);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  EXPECT_EQ(WRTREC(kFile, 200, record.data()), 0);
  EXPECT_EQ(RETREC(kFile, 200), 0);
  // The deletion freed the record's lock.
  EXPECT_EQ(ixufind(file(), 200), nullptr);
  EXPECT_FALSE(byte_locked(200));

  // Shared without the lock-table bit, a change needs no lock.
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, name_.c_str(), IX_FM_SHARED), 0);
  EXPECT_EQ(WRTREC(kFile, 300, record.data()), 0);
}

TEST_F(RecordLockTest, ARecordLockedByAnotherProcessIsRefused) {
  int held[2];
  int done[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's own instance and description, as another server would have.
    if (REGISAM("child") != 0 || INTREEX(6, 247, 16, 6, 0) != 0) _exit(10);
    if (OPNFIL(kFile, name_.c_str(), kShared) != 0) _exit(11);
    if (LOKREC(kFile, IX_LOKREC_WRITE, 300) != 0) _exit(12);
    char one = 1;
    if (write(held[1], &one, 1) != 1) _exit(13);
    if (read(done[0], &one, 1) != 1) _exit(14);
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(held[0], &got, 1), 1);

  const struct {
    const char* what;
    int mode;
  } refused[] = {{"write lock", IX_LOKREC_WRITE}, {"read lock", IX_LOKREC_READ}, {"ISAM read lock", IX_LOKREC_READ_ISAM}};
  for (const auto& c : refused) {
    EXPECT_EQ(LOKREC(kFile, c.mode, 300), IX_LOCKED) << c.what;
    EXPECT_EQ(ixufind(file(), 300), nullptr) << c.what;
  }
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  EXPECT_EQ(entries(), 1);
  EXPECT_EQ(file().lock_count, 1);

  // A read that asked for a lock first is refused and leaves nothing pending.
  Bytes record(100);
  ASSERT_EQ(SETOPS(0x04, 2), 0x04);
  EXPECT_EQ(REDREC(kFile, 300, record.data()), IX_LOCKED);
  EXPECT_EQ(ixWNGV->opsflags & 0x24u, 0u);
  EXPECT_EQ(REDREC(kFile, 300, record.data()), 0);

  char one = 1;
  ASSERT_EQ(write(done[1], &one, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);
  // The child's lock went with its description.
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 300), 0);
}

TEST_F(RecordLockTest, FreeingAFilesLocksLeavesOtherFilesLocked) {
  const std::string other_name = make_file("other.dat");
  ASSERT_EQ(OPNFIL(2, other_name.c_str(), kShared), 0);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_READ, 400), 0);
  ASSERT_EQ(LOKREC(2, IX_LOKREC_WRITE, 200), 0);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE_FILE, 0), 0);
  EXPECT_FALSE(byte_locked(200));
  EXPECT_FALSE(byte_locked(400));
  EXPECT_EQ(entries(), 1);
  EXPECT_NE(ixufind(*tstfnm(2), 200), nullptr);
  EXPECT_NE(lock_seen_at(other_name, lock_byte(200)), F_UNLCK);
}

TEST_F(RecordLockTest, ClosingAFileTakesItsLocksOutOfTheTable) {
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  EXPECT_EQ(entries(), 0);
  // Reopened under the same number, the record must really be locked again.
  ASSERT_EQ(OPNFIL(kFile, name_.c_str(), kShared), 0);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  EXPECT_TRUE(byte_locked(200));
}

TEST_F(RecordLockTest, EachBucketStaysInPositionOrder) {
  // (1 + (2048 >> 11)) x 11737 + 3731 = 27,205, bucket 5.
  EXPECT_EQ(ixuhash(1, 2048, 11), 5);

  // Positions that share a bucket of this file, entered out of order.
  const int bucket = ixuhash(kFile, 200, file().hash_shift);
  std::vector<uint32_t> same;
  for (uint32_t p = 200; same.size() < 5; p += 100)
    if (ixuhash(kFile, p, file().hash_shift) == bucket) same.push_back(p);
  for (int i : {2, 0, 4, 1}) ASSERT_EQ(LOKREC(kFile, 12, same[i]), 0);
  auto bucket_positions = [&] {
    std::vector<uint32_t> seen;
    for (const ixlokent* e = ixWNGV->lock_lists[bucket]; e != nullptr; e = e->next) seen.push_back(e->position);
    return seen;
  };
  EXPECT_EQ(bucket_positions(), (std::vector<uint32_t>{same[0], same[1], same[2], same[4]}));
  EXPECT_EQ(ixWNGV->lock_tails[bucket]->position, same[4]);

  // Taking out the last entry moves the tail back; a new last entry follows it.
  ASSERT_EQ(ixuutbl(same[4], file()), 1);
  EXPECT_EQ(ixuutbl(same[4], file()), 0);
  EXPECT_EQ(ixWNGV->lock_tails[bucket]->position, same[2]);
  ASSERT_EQ(LOKREC(kFile, 12, same[3]), 0);
  EXPECT_EQ(bucket_positions(), (std::vector<uint32_t>{same[0], same[1], same[2], same[3]}));
  EXPECT_EQ(ixWNGV->lock_tails[bucket]->position, same[3]);
}

// A large company keeps a million records in a member; a table that held
// every lock in 16 lists made each lock, unlock and delete walk thousands of
// entries. The buckets grow with the locks held and every lookup still finds
// its own entry, in a bucket that stays in position order. The write locks
// go in and out in ascending order, which keeps the kernel's own list of
// them one range; the entries that only record a position go in and out
// shuffled, which makes the table insert and unlink inside its lists.
TEST_F(RecordLockTest, AHundredThousandLocksInOneFileStayCorrect) {
  constexpr uint32_t kLocks = 100'000;
  constexpr int kRecordOnly = 12;   // a LOKREC mode that takes no platform lock
  std::vector<uint32_t> locked(kLocks), noted(kLocks);
  for (uint32_t i = 0; i < kLocks; ++i) {
    locked[i] = 200 + 100 * i;
    noted[i] = 250 + 100 * i;
  }
  std::vector<uint32_t> shuffled = noted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(21));
  for (uint32_t p : locked) ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, p), 0) << p;
  for (uint32_t p : shuffled) ASSERT_EQ(LOKREC(kFile, kRecordOnly, p), 0) << p;
  EXPECT_EQ(entries(), static_cast<int>(2 * kLocks));
  EXPECT_EQ(file().lock_count, static_cast<int>(kLocks));
  EXPECT_GE(ixWNGV->lock_lists.size(), kLocks) << "the buckets grew with the locks";
  for (const ixlokent* list : ixWNGV->lock_lists)
    for (const ixlokent* e = list; e != nullptr && e->next != nullptr; e = e->next)
      ASSERT_LT(e->position, e->next->position);

  // A second lock of each costs nothing; every entry is found with its type.
  for (uint32_t i = 0; i < kLocks; ++i) {
    ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, locked[i]), 0);
    ASSERT_EQ(chkutbl(file(), IX_LOCK_TYPE_WRITE, locked[i]), 0) << locked[i];
    ASSERT_EQ(chkutbl(file(), IX_LOCK_TYPE_WRITE, noted[i]), IX_NOT_WRITE_LOCKED) << noted[i];
    ASSERT_NE(ixufind(file(), noted[i]), nullptr) << noted[i];
  }
  EXPECT_EQ(file().lock_count, static_cast<int>(kLocks));

  // Freeing the first half of the write locks and every other noted entry
  // leaves the rest in place.
  for (uint32_t i = 0; i < kLocks / 2; ++i) ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, locked[i]), 0);
  for (uint32_t p : shuffled) {
    if (p % 200 != 50) continue;
    ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, p), 0);
  }
  EXPECT_EQ(entries(), static_cast<int>(kLocks));
  EXPECT_EQ(file().lock_count, static_cast<int>(kLocks / 2));
  for (uint32_t i = 0; i < kLocks; ++i) {
    ASSERT_EQ(ixufind(file(), locked[i]) != nullptr, i >= kLocks / 2) << locked[i];
    ASSERT_EQ(ixufind(file(), noted[i]) != nullptr, noted[i] % 200 != 50) << noted[i];
  }
  for (uint32_t i : {0u, kLocks / 2 - 1, kLocks / 2, kLocks - 1})
    EXPECT_EQ(byte_locked(locked[i]), i >= kLocks / 2) << locked[i];

  // Only a few write locks are left for the release of all of the file's
  // locks: the kernel splits its range at each release in table order.
  for (uint32_t i = kLocks / 2; i < kLocks - 3; ++i) ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, locked[i]), 0);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE_FILE, 0), 0);
  EXPECT_EQ(entries(), 0);
  EXPECT_EQ(ixWNGV->lock_lists.size(), static_cast<size_t>(IX_LOCK_LISTS)) << "an empty table is small again";
  for (uint32_t i : {kLocks - 3, kLocks - 1}) EXPECT_FALSE(byte_locked(locked[i])) << locked[i];
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 200), 0);
  EXPECT_TRUE(byte_locked(200));
  EXPECT_EQ(entries(), 1);
}

TEST_F(RecordLockTest, AGrowthWithoutMemoryIsTriedAgainOnlyOnceTheTableHasDoubled) {
  constexpr int kRecordOnly = 12;   // a LOKREC mode that takes no platform lock
  constexpr uint32_t kFull = 2 * IX_LOCK_LISTS;   // the most 16 buckets hold before they grow
  constexpr uint32_t kMany = 64 * kFull;
  const auto note = [&](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) ASSERT_EQ(LOKREC(kFile, kRecordOnly, 200 + 100 * i), 0) << i;
  };
  note(0, kFull);
  ASSERT_EQ(ixWNGV->lock_lists.size(), static_cast<size_t>(IX_LOCK_LISTS));

  // Memory stays short for the whole run: every insert past the limit would
  // walk the table for a growth that fails. Each failure waits for the table
  // to double, so 64 times the limit costs about log2(64) tries, not 2,000.
  ixfault_arm_alloc(kMany);
  note(kFull, kMany);
  const unsigned tries = ixfault_alloc_refused();
  EXPECT_GE(tries, 1u);
  EXPECT_LE(tries, 7u);
  EXPECT_EQ(ixWNGV->lock_lists.size(), static_cast<size_t>(IX_LOCK_LISTS));
  EXPECT_EQ(entries(), static_cast<int>(kMany));
  for (uint32_t i = 0; i < kMany; ++i) ASSERT_NE(ixufind(file(), 200 + 100 * i), nullptr) << i;
  for (const ixlokent* list : ixWNGV->lock_lists)
    for (const ixlokent* e = list; e != nullptr && e->next != nullptr; e = e->next)
      ASSERT_LT(e->position, e->next->position);

  // With memory back, the table grows at the next try and catches up.
  ixfault_clear();
  note(kMany, 3 * kMany);
  EXPECT_GE(ixWNGV->lock_lists.size(), static_cast<size_t>(3 * kMany / 2 / 2));
  for (uint32_t i = 0; i < 3 * kMany; i += 97) ASSERT_NE(ixufind(file(), 200 + 100 * i), nullptr) << i;

  // An empty table forgets the failure: the first insert past the limit
  // tries again.
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE_FILE, 0), 0);
  ASSERT_EQ(entries(), 0);
  ixfault_arm_alloc(1);
  note(0, kFull + 1);
  EXPECT_EQ(ixfault_alloc_refused(), 1u);
  ixfault_clear();
}

}  // namespace
}  // namespace isam::testing
