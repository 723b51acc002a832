/*
 * Tests byte-range and slot locking through File and LockFile, together with the marker file that
 * shows a lock file's open mode on disk. Locks live in a table in memory: one object provides it
 * through GetFileLocks and others join it with UseFileLocks. Byte 0 counts the sharers, and a slot
 * is the byte at the base plus the slot number. The marker needs its name before Open. Other
 * processes do not see the table, so the test with a child process depends on the files alone.
 */
#include "foundation/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/lock_file.h"
#include "testing/foundation/temp_data_root.h"

namespace {

// Gives tests the embedded marker, as the data manager's lock file has it.
class TestLockFile : public LockFile {
 public:
  using LockFile::LockFile;
  AccessFile& marker() { return mAccessFile; }
};

class FileLocks : public TempDataRoot {
 protected:
  void SetUp() override {
    // The base class has to set up first, since write puts the file under its data root.
    TempDataRoot::SetUp();
    write("Co/Lock0001.flk", std::string(400, '\0'));
  }
  // This colon path names the same file that write, read and exists address as Co/Lock0001.flk.
  static constexpr char kLockPath[] = "Data:Co:Lock0001.flk";

  // A lock file of base 320 and 64 slots, open, with its marker beside it.
  std::unique_ptr<TestLockFile> open_lock_file(int number, bool shared = true) {
    auto lock = std::make_unique<TestLockFile>(320, 64);
    std::string marker = "Data:Co:Access0" + std::to_string(number) + ".flk";
    // Open is refused without a marker name. The number gives each holder in a test its own marker
    // file.
    lock->marker().SetAccessFileName(marker.c_str());
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(lock->Open(kLockPath, shared), kFsNoErr);
    return lock;
  }

  static double seconds_of(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(FileLocks, RangesAreAllOrNothingAndStayInsideTheTable) {
  File file;
  ASSERT_EQ(file.Open(kLockPath, true), kFsNoErr);
  EXPECT_EQ(file.LockRange(10, 1), kFsRefused);  // no table yet
  // With 32 bytes, offsets 1 to 31 can be locked.
  char* table = File::NewFileLocks(32);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(file.UseFileLocks(table));
  struct Step {
    bool lock;
    uint32_t offset;
    uint32_t length;
    int16_t rc;
  };
  // An empty range succeeds and marks nothing. Locking 12+4 meets the held bytes 12 and 13 and
  // must leave 14 and 15 free; unlocking 10+6 then fails on those two and must keep 10 to 13. In
  // the overflow row 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which a plain comparison with the table
  // size would let through.
  const Step steps[] = {
      {true, 5, 0, kFsNoErr},
      {true, 10, 4, kFsNoErr},
      {true, 12, 4, kFsRangeOverlap},
      {false, 10, 6, kFsRangeNotLocked},
      {true, 0, 1, kFsParamErr},  // byte 0 counts the sharers
      {true, 31, 1, kFsNoErr},
      {true, 31, 2, kFsParamErr},
      {true, 0xFFFFFFFFu, 2, kFsParamErr},
      {false, 31, 1, kFsNoErr},
  };
  for (Step const& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.lock ? "lock " : "unlock ") << s.offset << "+" << s.length);
    EXPECT_EQ(s.lock ? file.LockRange(s.offset, s.length) : file.UnlockRange(s.offset, s.length), s.rc);
  }
  // Byte 0 is the single sharer, and bytes 10 to 13 are the one range still held after the failed
  // steps.
  const char expected[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0};
  EXPECT_EQ(0, std::memcmp(table, expected, sizeof expected));
  EXPECT_EQ(table[5], 0);
  EXPECT_EQ(file.Close(), kFsNoErr);
  EXPECT_EQ(file.LockRange(20, 1), kFsRefused);
  EXPECT_EQ(file.Close(), kFsRefused);
}

TEST_F(FileLocks, SlotsAreCountedPerHolderAndSharedThroughTheTable) {
  auto a = open_lock_file(1);
  auto b = open_lock_file(2);
  ASSERT_TRUE(b->UseFileLocks(a->GetFileLocks()));
  char const* table = a->GetFileLocks();
  EXPECT_EQ(table[0], 2);

  struct Step {
    TestLockFile* who;
    char const* op;
    int16_t slot;
    bool result;
    char byte;  // table byte 320 + 3 afterwards
  };
  // Each holder counts its own holds, while the table byte is only 0 or 1. The refused lock by b
  // adds nothing. The three locks by a need three unlocks: after two the slot is no longer
  // multi-locked but still held, the third clears the byte, and a fourth fails. A slot outside 0
  // to 63 cannot be locked, and slot 64 reports as taken by another.
  const Step steps[] = {
      {a.get(), "lock", 3, true, 1},
      {b.get(), "lock", 3, false, 1},
      {b.get(), "other", 3, true, 1},
      {a.get(), "other", 3, false, 1},
      {a.get(), "lock", 3, true, 1},
      {a.get(), "lock", 3, true, 1},
      {a.get(), "multi", 3, true, 1},
      {a.get(), "unlock", 3, true, 1},
      {a.get(), "unlock", 3, true, 1},
      {a.get(), "multi", 3, false, 1},
      {a.get(), "self", 3, true, 1},
      {a.get(), "unlock", 3, true, 0},
      {a.get(), "unlock", 3, false, 0},
      {b.get(), "other", 3, false, 0},
      {a.get(), "lock", 64, false, 0},
      {a.get(), "lock", -1, false, 0},
      {a.get(), "other", 64, true, 0},
      {a.get(), "self", 64, false, 0},
  };
  for (Step const& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.who == a.get() ? "a " : "b ") << s.op << " " << s.slot);
    std::string op = s.op;
    bool result = op == "lock"     ? s.who->Lock(s.slot)
                  : op == "unlock" ? s.who->Unlock(s.slot)
                  : op == "other"  ? s.who->IsLockedByOther(s.slot)
                  : op == "multi"  ? s.who->IsMultiLocked(s.slot)
                                   : s.who->IsLockedBySelf(s.slot);
    EXPECT_EQ(result, s.result);
    // Slot 3 lies at 320 + 3 = 323.
    EXPECT_EQ(table[323], s.byte);
  }

  // One slot takes at most 255 holds from a holder. CountLocks adds up holds, not slots, so it
  // answers 255 for this single slot.
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(a->Lock(7));
  EXPECT_FALSE(a->Lock(7));  // the 256th hold
  EXPECT_EQ(a->CountLocks(), 255);
  // One call drops all 255 holds and frees the table byte, which b sees at once.
  EXPECT_TRUE(a->ClearAllLocks());
  EXPECT_EQ(a->CountLocks(), 0);
  EXPECT_FALSE(b->IsLockedByOther(7));
}

TEST_F(FileLocks, SlotCountsAndBasesOutsideTheRulesGiveNoSlots) {
  struct Case {
    int16_t base;
    int16_t count;
    bool slot0;
  };
  // Base 0 would put slot 0 on the sharer count, while base 1 is the lowest that works. 64 slots
  // from 320 end at 384, and one more is refused.
  const Case cases[] = {{320, 64, true}, {320, 65, false}, {320, -1, false}, {0, 10, false}, {1, 1, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << "/" << c.count);
    TestLockFile lock(c.base, c.count);
    lock.marker().SetAccessFileName("Data:Co:Access05.flk");
    // Open succeeds even for refused slot settings; only locking shows the difference.
    ASSERT_EQ(lock.Open(kLockPath, true), kFsNoErr);
    EXPECT_EQ(lock.Lock(0), c.slot0);
    EXPECT_EQ(lock.Close(), kFsNoErr);
  }
  // Not open: nothing can be held, and every slot looks taken by another.
  TestLockFile closed(320, 64);
  EXPECT_FALSE(closed.Lock(3));
  EXPECT_TRUE(closed.IsLockedByOther(3));
}

TEST_F(FileLocks, TheSharerCountCannotWrap) {
  auto owner = open_lock_file(1);
  char* table = owner->GetFileLocks();
  std::vector<std::unique_ptr<File>> sharers;
  // The owner is the first sharer, so 254 more bring the byte to its limit of 255.
  for (int i = 1; i < 255; ++i) {
    sharers.push_back(std::make_unique<File>());
    ASSERT_TRUE(sharers.back()->UseFileLocks(table));
  }
  // The cast matters where char is signed, since 255 would read as -1 there.
  EXPECT_EQ(static_cast<unsigned char>(table[0]), 255);
  // One more would wrap the count to 0 while 255 objects still use the table. The refused File is
  // left without a table.
  File one_too_many;
  EXPECT_FALSE(one_too_many.UseFileLocks(table));
  EXPECT_EQ(one_too_many.GetFileLocks(), nullptr);
  sharers.clear();
  EXPECT_EQ(table[0], 1);
  EXPECT_TRUE(owner->Lock(0));  // the table is still alive for its owner
}

TEST_F(FileLocks, DestroyingAHolderReleasesItsSlotsButNotTheOthers) {
  auto a = open_lock_file(1);
  auto b = open_lock_file(2);
  ASSERT_TRUE(b->UseFileLocks(a->GetFileLocks()));
  ASSERT_TRUE(a->Lock(3));
  ASSERT_TRUE(b->Lock(4));
  // No Unlock or Close comes first: the destructor has to free slot 4, leave a's slot 3 alone and
  // remove the marker.
  b.reset();
  EXPECT_FALSE(a->IsLockedByOther(4));
  EXPECT_TRUE(a->IsLockedBySelf(3));
  EXPECT_FALSE(exists("Co/Access02.flk"));  // b's marker went with it
}

TEST_F(FileLocks, OpeningTwiceOrWithoutAMarkerIsRefused) {
  auto lock = open_lock_file(1);
  EXPECT_EQ(lock->Open(kLockPath, true), kFsRefused);
  TestLockFile no_marker(320, 64);
  EXPECT_EQ(no_marker.Open(kLockPath, true), kFsRefused);
  // A lock file that cannot be opened takes its fresh marker away again.
  TestLockFile missing(320, 64);
  missing.marker().SetAccessFileName("Data:Co:Access09.flk");
  EXPECT_EQ(missing.Open("Data:Co:Lock0009.flk", true), kFsNotFound);
  EXPECT_FALSE(exists("Co/Access09.flk"));
}

TEST_F(FileLocks, AnExclusiveOpenBecomesSharedAndAdmitsOtherProcesses) {
  auto lock = open_lock_file(1, false);
  auto child_opens = [&](bool shared) {
    // The lambda runs in a child process. The expectations below read 1 as refused and 0 as
    // opened.
    return in_child([&] {
      TestLockFile other(320, 64);
      // The child names the parent's own marker, so whatever it does on leaving must not delete
      // that file.
      other.marker().SetAccessFileName("Data:Co:Access01.flk");
      bool opened = other.Open(kLockPath, shared) == kFsNoErr;
      if (!opened) other.marker().Clear();  // the parent's marker stays
      return opened;
    });
  };
  EXPECT_EQ(child_opens(true), 1);
  EXPECT_EQ(read("Co/Access01.flk"), "E    ");
  // Turning shared also rewrites the marker, whose letter goes from E to S. After that a shared
  // open from the child gets in, while an exclusive one is still refused.
  ASSERT_EQ(lock->MakeShared(), kFsNoErr);
  EXPECT_EQ(read("Co/Access01.flk"), "S    ");
  EXPECT_EQ(child_opens(true), 0);
  EXPECT_EQ(child_opens(false), 1);
  EXPECT_TRUE(exists("Co/Access01.flk"));
  EXPECT_TRUE(lock->IsOpen());
  TestLockFile closed(320, 64);
  EXPECT_EQ(closed.MakeShared(), kFsRefused);
}

TEST_F(FileLocks, RetriesMakeCountPlusOneAttemptsWithAPauseAfterEachFailure) {
  auto holder = open_lock_file(1);
  auto waiter = open_lock_file(2);
  ASSERT_TRUE(waiter->UseFileLocks(holder->GetFileLocks()));
  ASSERT_TRUE(holder->Lock(3));
  File exclusive;
  ASSERT_EQ(exclusive.Open("Data:Co:Lock0001.flk", false), kFsBusy);  // the lock files hold it shared
  write("Co/Other", "x");
  // The lock file is already held shared, so a second file is opened exclusively and kept open to
  // make the OpenWithRetry cases busy.
  ASSERT_EQ(exclusive.Open("Data:Co:Other", false), kFsNoErr);

  struct Case {
    char const* what;
    int16_t retries;
    double at_least;
    double below;
  };
  // A pause takes about 0.1 seconds and follows each failure, so 2 retries mean 3 attempts and 0.3
  // seconds; the lower limits leave a little room. With -1 LockWithRetry returns without pausing,
  // but OpenWithRetry still tries once and pauses once.
  const Case cases[] = {
      {"lock", 2, 0.29, 1.0}, {"lock", 0, 0.09, 0.6}, {"lock", -1, 0.0, 0.05},
      {"open", 2, 0.29, 1.0}, {"open", -1, 0.09, 0.6},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " " << c.retries);
    auto start = std::chrono::steady_clock::now();
    if (std::string(c.what) == "lock") {
      EXPECT_FALSE(waiter->LockWithRetry(3, c.retries));
    } else {
      File second;
      EXPECT_EQ(second.OpenWithRetry("Data:Co:Other", true, c.retries), kFsBusy);
    }
    double took = seconds_of(start);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
  }
  // A negative count still makes its one attempt.
  File free_file;
  EXPECT_EQ(free_file.OpenWithRetry("Data:Co:Lock0001.flk", true, -1), kFsNoErr);
  ASSERT_TRUE(holder->Unlock(3));
  // With the slot free, the single attempt of a zero retry count is enough.
  EXPECT_TRUE(waiter->LockWithRetry(3, 0));
}

TEST_F(FileLocks, ReadsAndWritesAtOffsets) {
  File file;
  uint32_t count = 4;
  char buffer[8] = {};
  // A File that is not open refuses and leaves the count as the caller set it.
  EXPECT_EQ(file.ReadBytes(0, buffer, &count), kFsRefused);
  EXPECT_EQ(count, 4u);
  write("Co/Ten", "0123456789");
  ASSERT_EQ(file.Open("Data:Co:Ten", true), kFsNoErr);
  EXPECT_EQ(file.WriteBytes(2, "ab", 2), kFsNoErr);
  // The count goes in as the wanted length and comes back as the length read, so it is set again
  // before each read.
  count = 4;
  EXPECT_EQ(file.ReadBytes(1, buffer, &count), kFsNoErr);
  EXPECT_EQ(std::string(buffer, count), "1ab4");
  count = 4;
  // Two bytes are left at offset 8, but a read that cannot be filled reports a count of 0 and not
  // a partial one.
  EXPECT_EQ(file.ReadBytes(8, buffer, &count), kFsEndOfFile);
  EXPECT_EQ(count, 0u);
  count = 1;
  EXPECT_EQ(file.ReadBytes(20, buffer, &count), kFsEndOfFile);
  EXPECT_EQ(count, 0u);
  // Writing past the end extends the file: one byte at offset 12 makes it 13 long. Nothing is
  // checked about the gap at 10 and 11.
  EXPECT_EQ(file.WriteBytes(12, "z", 1), kFsNoErr);
  uint32_t length = 0;
  EXPECT_EQ(file.GetLength(&length), kFsNoErr);
  EXPECT_EQ(length, 13u);
}

}  // namespace
