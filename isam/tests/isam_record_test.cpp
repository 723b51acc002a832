/*
 * Adds, rewrites and deletes records through the ISAM calls and checks that the data file, its
 * indexes and the current record stay in step. ADDREC makes its record current and keeps the
 * previous one as the saved record; RWTREC and DELREC work on the current record, so a find
 * usually comes before them. A refused change must leave the keys and the record as they were. The
 * last tests cover the lock mode set with LKISAM, which decides whether adds and finds leave
 * records locked.
 */
#include "isam/access/isam_record.h"

#include <gtest/gtest.h>

#include "isam/access/isam_find.h"
#include "isam/access/isam_lock.h"
#include "isam/access/isam_tables.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_lock.h"
#include "isam/tests/support/record_set_fixture.h"
#include "isam/tree/key_search.h"

namespace {

using namespace isam::testing;

class IsamRecordTest : public RecordSetTest {
 protected:
  // Whether the record is locked for the ISAM layer. The set is open
  // exclusively, so that the table alone stands for the lock.
  bool isam_locked(std::uint32_t pos) const {
    // A table entry without the ISAM flag does not count, so a lock taken at a lower level gives
    // false.
    const ixlokent* e = ixufind(*tstfnm(d), pos);
    return e != nullptr && (e->flags & IX_LOKF_ISAM);
  }

  std::uint32_t current() const { return ixisament(d)->row.current_position; }

  std::uint32_t add(std::uint32_t id, const char* code, std::uint32_t group, std::uint32_t quantity = 0) {
    Bytes r = stock(id, code, group, quantity);
    EXPECT_EQ(ADDREC(d, r.data()), 0) << "id " << id;
    return current();
  }

  // The record found by id, made current; empty when there is none.
  Bytes find(std::uint32_t id) {
    // An empty result means not found; a hit also sets the record that RWTREC, DELREC and NXTREC
    // then work from.
    Bytes key = id_key(id), out(kStockLength);
    return EQLREC(by_id, key.data(), out.data()) == 0 ? out : Bytes{};
  }

  // Looks in the code index alone and returns 0 when the code is missing. The key is padded with
  // spaces to 8 bytes, so a code may have at most 8 characters, and TFRMKEY converts it in place
  // to the form the index stores before the search.
  std::uint32_t position_of_code(const char* code) {
    Bytes key(8, ' ');
    std::memcpy(key.data(), code, std::strlen(code));
    TFRMKEY(by_code, key.data());
    return EQLKEY(by_code, key.data());
  }
};

TEST_F(IsamRecordTest, AddedRecordsAreFoundByEveryIndexAndBecomeCurrent) {
  const std::uint32_t a = add(1, "APPLE", 7);
  const std::uint32_t b = add(2, "PEAR", 7);
  EXPECT_NE(a, b);
  EXPECT_EQ(current(), b);
  EXPECT_EQ(ixisament(d)->row.saved_position, a);
  EXPECT_EQ(sets_disagree(d, 3), "");
  EXPECT_EQ(position_of_code("PEAR"), b);
  // The second images hold the previous record's keys after the add.
  ASSERT_NE(ixgetmp(by_id), nullptr);
  // The latest record has id 2, so the second image holds id 1.
  EXPECT_EQ(codec::load_be32(ixgetmp(by_id)), 1u);
}

TEST_F(IsamRecordTest, AddWithAnExistingUniqueKeyUndoesEarlierIndexesAndFreesTheRecord) {
  add(1, "APPLE", 7);
  const std::uint32_t kept_current = current();
  Bytes clash = stock(2, "APPLE", 8);
  // The id and group keys of record 2 go in before the code index refuses APPLE, so both have to
  // be taken out again.
  EXPECT_EQ(ADDREC(d, clash.data()), IX_KEY_EXISTS);
  // Names the index that refused, not the data file.
  EXPECT_EQ(isam_file(), by_code);
  EXPECT_EQ(current(), kept_current);
  EXPECT_TRUE(find(2).empty());
  EXPECT_EQ(sets_disagree(d, 3), "");
  // The space went back on the chain and is the next record's.
  const std::uint32_t freed = tstfnm(d)->hdr.deleted_head;
  EXPECT_NE(freed, 0u);
  // The freed space is the head of the deleted chain, so the next add of the same length takes it.
  EXPECT_EQ(add(3, "PLUM", 8), freed);
}

TEST_F(IsamRecordTest, RewriteOutsideEveryKeyWritesOnlyTheRecord) {
  add(1, "APPLE", 7);
  ASSERT_FALSE(find(1).empty());
  // Counted after the find, so that only the rewrite's own writes are measured.
  const std::uint32_t writes = ixWNGV->plat.io_counters[IX_IOC_WRITES];
  Bytes changed = stock(1, "APPLE", 7, 99);
  EXPECT_EQ(RWTREC(d, changed.data()), 0);
  // The quantity at offset 16 is in no key, so one write of the record is enough and no index is
  // written.
  EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_WRITES], writes + 1);
  EXPECT_EQ(codec::load_be32(find(1).data() + 16), 99u);
}

TEST_F(IsamRecordTest, RewriteMovesChangedKeysAndRefusesAnotherRecordsKey) {
  add(1, "APPLE", 7);
  const std::uint32_t pear = add(2, "PEAR", 7);
  ASSERT_FALSE(find(2).empty());
  Bytes renamed = stock(2, "QUINCE", 9);
  EXPECT_EQ(RWTREC(d, renamed.data()), 0);
  EXPECT_EQ(position_of_code("QUINCE"), pear);
  EXPECT_EQ(position_of_code("PEAR"), 0u);
  EXPECT_EQ(sets_disagree(d, 3), "");

  // Index 1 (group) is changed before index 2 refuses: both stay as they were.
  Bytes clash = stock(2, "APPLE", 10);
  EXPECT_EQ(RWTREC(d, clash.data()), IX_KEY_EXISTS);
  EXPECT_EQ(isam_file(), by_code);
  EXPECT_EQ(position_of_code("QUINCE"), pear);
  EXPECT_EQ(sets_disagree(d, 3), "");
  Bytes on_disk(kStockLength);
  // Read by position, past the indexes, to show that the refused rewrite did not reach the data
  // either.
  ASSERT_EQ(REDREC(d, pear, on_disk.data()), 0);
  EXPECT_EQ(on_disk, renamed);
}

TEST_F(IsamRecordTest, DeleteRemovesEveryKeyAndTheWalkGoesOnFromIt) {
  add(1, "APPLE", 7);
  const std::uint32_t pear = add(2, "PEAR", 7);
  add(3, "PLUM", 7);
  ASSERT_FALSE(find(2).empty());
  EXPECT_EQ(DELREC(d), 0);
  // The position outlives the record, so a walk can continue from where it was.
  EXPECT_EQ(current(), pear);
  EXPECT_EQ(sets_disagree(d, 3), "");
  EXPECT_TRUE(find(2).empty());
  // Makes record 1 current, so that the next id is 3 now that 2 is gone.
  ASSERT_FALSE(find(2 - 1).empty());
  Bytes out(kStockLength);
  EXPECT_EQ(NXTREC(by_id, out.data()), 0);
  EXPECT_EQ(stock_id(out), 3u);
}

TEST_F(IsamRecordTest, OperationsOnTheCurrentRecordNeedOne) {
  Bytes r = stock(1, "APPLE", 7);
  EXPECT_EQ(DELREC(d), IX_NO_CURRENT);
  EXPECT_EQ(RWTREC(d, r.data()), IX_NO_CURRENT);
  EXPECT_EQ(isam_file(), d);
  // An index number is refused where a data file number is required.
  EXPECT_EQ(ADDREC(by_id, r.data()), IX_WRONG_FILE_TYPE);
}

TEST_F(IsamRecordTest, UpdcuriSavesRestoresAndSwaps) {
  const std::uint32_t a = add(1, "APPLE", 7);
  const std::uint32_t b = add(2, "PEAR", 7);
  // After the two adds b is current and a is saved. The swap exchanges both the positions and the
  // key images, so the second image now holds id 2.
  EXPECT_EQ(UPDCURI(d, IX_UPD_SWAP), 0);
  EXPECT_EQ(current(), a);
  EXPECT_EQ(codec::load_be32(ixgetmp(by_id)), 2u);
  // Saving copies the current record over the saved one: both are now a, and the image goes back
  // to id 1.
  EXPECT_EQ(UPDCURI(d, IX_UPD_SAVE), 0);
  EXPECT_EQ(ixisament(d)->row.saved_position, a);
  EXPECT_EQ(codec::load_be32(ixgetmp(by_id)), 1u);
  // Moves the current record away to b, so that the restore has something to undo.
  ASSERT_EQ(SETCURI(d, b, stock(2, "PEAR", 7).data(), 0), 0);
  EXPECT_EQ(UPDCURI(d, IX_UPD_RESTORE), 0);
  EXPECT_EQ(current(), a);
  // The key walk goes on from the restored record.
  Bytes out(kStockLength);
  EXPECT_EQ(NXTREC(by_id, out.data()), 0);
  EXPECT_EQ(stock_id(out), 2u);
  EXPECT_EQ(UPDCURI(d, 3), IX_BAD_MODE);
  EXPECT_EQ(UPDCURI(by_id, 0), IX_WRONG_FILE_TYPE);
}

TEST_F(IsamRecordTest, SerialSegmentReceivesTheSerialNumberTaken) {
  // The field holds the offset plus one, so 17 means the four bytes at offset 16, where the number
  // is read back below.
  ixisament(d)->row.serial_segment = 16 + 1;
  add(1, "APPLE", 7);
  Bytes out = find(1);
  ASSERT_FALSE(out.empty());
  EXPECT_NE(codec::load_be32(out.data() + 16), 0u);
  EXPECT_EQ(codec::load_be32(out.data() + 16), ixWNGV->new_serial);
}

TEST_F(IsamRecordTest, AddThenUnlockWithOperationFlag) {
  // In this mode an added record stays locked, which the first add shows.
  ASSERT_EQ(LKISAM(2), 0);
  const std::uint32_t a = add(1, "APPLE", 7);
  EXPECT_NE(ixufind(*tstfnm(d), a), nullptr);
  // With this flag set the add gives its lock back on completion, so b has no table entry although
  // the mode is unchanged.
  ixWNGV->opsflags |= 0x0001;
  const std::uint32_t b = add(2, "PEAR", 7);
  ixWNGV->opsflags &= ~0x0001u;
  EXPECT_EQ(ixufind(*tstfnm(d), b), nullptr);
  EXPECT_EQ(LKISAM(0), 0);
}

// ---- the lock mode ----

TEST_F(IsamRecordTest, LockModeLocksReadsUntilUnlocked) {
  ixWNGV->opsflags |= 0x0001;   // the adds leave no lock behind
  add(1, "APPLE", 7);
  const std::uint32_t pos = add(2, "PEAR", 7);
  ixWNGV->opsflags &= ~0x0001u;
  EXPECT_FALSE(isam_locked(pos));

  ASSERT_EQ(LKISAM(2), 0);
  ASSERT_FALSE(find(2).empty());
  EXPECT_TRUE(isam_locked(pos));
  // Mode 128 only asks: it returns the current mode as a negative number and changes nothing.
  EXPECT_EQ(LKISAM(128), -2);
  EXPECT_EQ(LKISAM(2), IX_LOCK_MODE);   // its own locks still held
  EXPECT_EQ(LKISAM(128), -2);

  // Frees the locks held but keeps locking active, so the mode stays 2 and the next find locks
  // again. Mode 0 below frees them and ends locking.
  EXPECT_EQ(LKISAM(1), 0);
  EXPECT_FALSE(isam_locked(pos));
  EXPECT_EQ(LKISAM(128), -2);
  ASSERT_FALSE(find(2).empty());
  EXPECT_EQ(LKISAM(0), 0);
  EXPECT_FALSE(isam_locked(pos));
  EXPECT_EQ(LKISAM(128), 0);
}

TEST_F(IsamRecordTest, LockModeTransitions) {
  struct step {
    int mode;
    int result;
    int mode_after;
  };
  // From mode 0 with no locks held.
  const step steps[] = {
      {1, 0, 2},     // mode 1 from 0 becomes 2
      {4, 0, 4},     // between active modes
      {5, 0, 5},     // suspended
      {5, 0, 5},     // stays suspended
      {7, 0, 4},     // resumed as 4
      {6, 0, 4},     // 6 resumes only a suspended mode
      {5, 0, 5}, {8, 0, 3},
      {5, 0, 5}, {14, 0, 11},
      {9, 0, 11},    // unknown: nothing changes
      {12, 0, 12},   // entering 12 walks the table
      {0, 0, 0},
      {6, 0, 0},
  };
  // Each step starts from the mode the previous one left, so the order of the table matters. For
  // example 5 suspends mode 4, 7 resumes as 4, and 6 then changes nothing because no mode is
  // suspended.
  for (const step& s : steps) {
    EXPECT_EQ(LKISAM(s.mode), s.result) << "mode " << s.mode;
    EXPECT_EQ(LKISAM(128), -s.mode_after) << "after mode " << s.mode;
  }
}

TEST_F(IsamRecordTest, SwitchingActiveModesKeepsTheLocks) {
  ixWNGV->opsflags |= 0x0001;
  const std::uint32_t pos = add(1, "APPLE", 7);
  ixWNGV->opsflags &= ~0x0001u;
  ASSERT_EQ(LKISAM(2), 0);
  ASSERT_FALSE(find(1).empty());
  // Changing to a different active mode is allowed while locks are held, whereas asking for mode 2
  // again is refused with IX_LOCK_MODE.
  EXPECT_EQ(LKISAM(4), 0);
  EXPECT_TRUE(isam_locked(pos));
  EXPECT_EQ(LKISAM(3), 0);
  EXPECT_EQ(LKISAM(0), 0);
  EXPECT_FALSE(isam_locked(pos));
}

TEST(IsamLockModeTest, RefusedBeforeTheIsamLevelStarts) {
  // Uses no fixture, since one would start the ISAM level; instances left by earlier tests are
  // removed for the same reason.
  unregister_all_instances();
  EXPECT_EQ(LKISAM(2), IX_ISAM_NOT_INIT);
}

}  // namespace
