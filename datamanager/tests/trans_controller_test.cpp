/*
 * Exercises nested transactions on a company file: what a begin, a commit and an abort return,
 * what they leave in the file, and how an interrupted transaction is recovered. The fixture puts
 * one record in place outside a transaction, and the cases change it through the controller and
 * read it back together with the rollback list's status and serials. Depth, abort mark and lock
 * slot 62 belong to the connection, while the list lies in the file, so recovery can be staged by
 * discarding the controller and keeping the list. The last two cases compare the engine's cached
 * nodes, headers and pages with the disk after an abort.
 */
#include "datamanager/transactions/trans_controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "foundation/handles.h"
#include "datamanager/tests/support/trans_fixture.h"
#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/control/page_cache.h"
#include "isam/core/registry.h"
#include "isam/file/write_hold.h"
#include "isam/tree/node_buffer.h"

namespace {

class TransControllerTest : public TransFixture {
 protected:
  static constexpr std::uint32_t kId = 100;

  // A fatal failure in the base SetUp returns from that function alone, so it is asked for here
  // before anything uses the open file. The insert runs outside a transaction and therefore leaves
  // no entry in the list.
  void SetUp() override {
    TransFixture::SetUp();
    if (HasFatalFailure()) return;
    fOriginal = image(kId, 1);
    ASSERT_EQ(insert(fOriginal), kTransOK);
  }

  // A changed record held in memory, as an edit in progress leaves it.
  void holdChangedRecord() {
    std::vector<std::uint8_t> held = image(500, 9);
    ASSERT_EQ(member().FlipRecordBasedOnLayout(held.data(), size(held), true), kTransOK);
    char** data = nullptr;
    ASSERT_EQ(member().CreateNewRecCtl(held.data(), size(held), 0, data), kTransOK);
    // Index 0 is taken to be the record just made, so this helper counts on the member holding no
    // other. The id is copied out before the release because the slot is not to be used after it.
    RECCTL* slot = member().GetRecCtlByIndex(0);
    ASSERT_NE(slot, nullptr);
    const std::uint32_t id = slot->fRecordID;
    member().ReleaseRecCtl(slot);
    ASSERT_EQ(member().SetRecordFlag(id, kRecCtlChanged), kTransOK);
    ASSERT_TRUE(state().HasChangedRecsInUse());
  }
  bool slotHeld() { return state().GetLockFile().IsLockedBySelf(kLockSlotTransaction); }

  std::vector<std::uint8_t> fOriginal;
};

// Hold and Unhold act on the member's records in memory and do not call the controller. OtherBegin
// goes through the second connection.
enum class Step { Begin, Commit, Abort, Change, Hold, Unhold, OtherBegin };

// The code and depth expected once the step is done. Depth is that of the first connection, also
// after OtherBegin; Hold and Unhold have no result of their own and so expect code 0.
struct StepCase {
  Step step;
  std::int16_t code;
  std::int16_t depth;
};

struct TableCase {
  const char* what;
  std::vector<StepCase> steps;
  bool changed;  // the record ends with the last change made
};

// Each row starts at depth 0 and must end there, because the rows share one controller and one
// file. In the second row the depths run 1, 2, 1, 0: the inner abort still leaves an outer level
// to end, and the closing commit returns 0 although the record goes back to its original.
TEST_F(TransControllerTest, BeginsAndEndsFollowTheTable) {
  using S = Step;
  const TableCase cases[] = {
      {"three begins, three commits: the third commits",
       {{S::Begin, 0, 1}, {S::Begin, 0, 2}, {S::Change, 0, 2}, {S::Begin, 0, 3},
        {S::Commit, 0, 2}, {S::Commit, 0, 1}, {S::Commit, 0, 0}},
       true},
      {"begin, begin, abort, commit: the commit rolls back",
       {{S::Begin, 0, 1}, {S::Change, 0, 1}, {S::Begin, 0, 2}, {S::Change, 0, 2},
        {S::Abort, 0, 1}, {S::Commit, 0, 0}},
       false},
      {"changed records held at the outermost begin",
       {{S::Hold, 0, 0}, {S::Begin, kDMTransRecsInUse, 0}, {S::Unhold, 0, 0}},
       false},
      {"changed records held at the outermost end",
       {{S::Begin, 0, 1}, {S::Change, 0, 1}, {S::Hold, 0, 1}, {S::Commit, kDMTransRecsInUse, 1},
        {S::Unhold, 0, 1}, {S::Commit, 0, 0}},
       true},
      {"a second state finds slot 62 taken",
       {{S::Begin, 0, 1}, {S::OtherBegin, kDMTransSlotBusy, 1}, {S::Change, 0, 1}, {S::Commit, 0, 0}},
       true},
      {"a change outside a transaction", {{S::Change, kDMOutsideTransaction, 0}}, false},
      {"after an abort -303 until the outermost end, then -300",
       {{S::Begin, 0, 1}, {S::Begin, 0, 2}, {S::Abort, 0, 1}, {S::Change, kDMTransAborted, 1},
        {S::Commit, 0, 0}, {S::Change, kDMOutsideTransaction, 0}},
       false},
      {"an end without a begin", {{S::Commit, kDMInternal, 0}, {S::Abort, kDMInternal, 0}}, false},
  };
  // A second connection on the same company file, taken over at depth 0.
  DM_GLOBAL other(state());
  other = state();
  // Without a usable controller the second connection's begin would fail with kDMInternal, and the
  // row about the taken slot would not reach the lock at all.
  ASSERT_TRUE(other.GetTransController().IsInitialized());
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A plain rewrite outside any transaction makes the rows independent of what the one before
    // committed.
    ASSERT_EQ(rewrite(fOriginal), kTransOK);
    std::vector<std::uint8_t> last = fOriginal;
    // Seeds from 20 up keep each new image different from the original, which has seed 1, and from
    // the other changes in its row. With two changes, seeds 20 and 21, a leftover of either can be
    // told from the original.
    std::uint8_t seed = 20;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const StepCase& s = c.steps[i];
      const bool heldBefore = slotHeld();
      DMError e;
      switch (s.step) {
        case S::Begin: e = controller().BeginTrans(); break;
        case S::Commit: e = controller().EndTrans(true); break;
        case S::Abort: e = controller().EndTrans(false); break;
        case S::Change: {
          std::vector<std::uint8_t> next = image(kId, seed++);
          e = transUpdate(next);
          // A refused change does not count, so the final comparison is with the last image the
          // transaction accepted.
          if (e.fErrorCode == 0) last = next;
          break;
        }
        case S::Hold: holdChangedRecord(); break;
        case S::Unhold: member().CloseAllRecsInUse(); break;
        case S::OtherBegin: e = other.GetTransController().BeginTrans(); break;
      }
      EXPECT_EQ(e.fErrorCode, s.code);
      EXPECT_EQ(controller().GetDepth(), s.depth);
      // The slot is held exactly while a transaction is open: nested begins do not add to it, and
      // only the end that brings the depth to 0 gives it back.
      EXPECT_EQ(slotHeld(), s.depth > 0);
      // A refusal must leave the slot as it was: a refused outermost begin stays without it at
      // depth 0, a refused outermost end keeps it at depth 1 so that the commit can be tried
      // again.
      if (s.code == kDMTransRecsInUse) {
        EXPECT_EQ(slotHeld(), heldBefore);
      }
    }
    EXPECT_EQ(read(kId), c.changed ? last : fOriginal);
    EXPECT_EQ(status(), kTransListIdle);
    // Serial 1 is the list's info record, which stays when the entries are removed. A second
    // serial here would be an entry left behind.
    EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
    EXPECT_EQ(state().GetISAMLockDepth(), 0);
  }
}

// The new state inherits the depth but not the right to commit: its copy of the transaction is
// marked aborted. The inner scope destroys that copy first, and the owner's commit afterwards
// shows that its going away did not end the transaction or take its slot.
TEST_F(TransControllerTest, AStateTakenOverInsideATransactionCountsAsAborted) {
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  {
    DM_GLOBAL other(state());
    other = state();
    EXPECT_EQ(other.GetTransController().GetDepth(), 1);
    EXPECT_TRUE(other.GetTransController().IsAborted());
  }
  ASSERT_EQ(controller().EndTrans(true), kTransOK);
}

// Order matters because record 100 is updated twice. Its entries hold the images with seeds 1 and
// 4, so undoing them last first goes from 5 to 4 to 1, while first to last would end with seed 4.
TEST_F(TransControllerTest, AnAbortUndoesAddsUpdatesAndDeletesLastFirst) {
  const std::vector<std::uint8_t> second = image(101, 2);
  ASSERT_EQ(insert(second), kTransOK);
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  ASSERT_EQ(transInsert(image(200, 3)), kTransOK);
  ASSERT_EQ(transUpdate(image(kId, 4)), kTransOK);
  ASSERT_EQ(transUpdate(image(kId, 5)), kTransOK);
  ASSERT_EQ(transDelete(101), kTransOK);
  ASSERT_EQ(list().Verify(), kTransOK);
  // Four changes give four entries, and the info record makes five.
  EXPECT_EQ(serials().size(), 5u);
  ASSERT_EQ(controller().EndTrans(false), kTransOK);
  EXPECT_EQ(read(kId), fOriginal);
  EXPECT_EQ(read(101), second);
  EXPECT_EQ(read(200), std::nullopt);
  EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
  EXPECT_EQ(member().VerifyFile(kIsamVerifyCounts), kTransOK);
}

TEST_F(TransControllerTest, ImagesOfTheLargestSizeAndOneMore) {
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  // The member write is not made: only the before-image's size counts.
  std::vector<std::uint8_t> big(kTransImageMax + 1, 0);
  EXPECT_EQ(controller().AddTrans(kTransOpUpdate, kMember, kId, big.data(), size(big)).fErrorCode,
            kDMTransRecordTooLong);
  // Member number 0 is refused although ten bytes would fit. Neither refusal may leave an entry or
  // stop the transaction from committing, as the next two checks show.
  EXPECT_EQ(controller().AddTrans(kTransOpUpdate, 0, kId, big.data(), 10).fErrorCode, kDMInternal);
  EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
  ASSERT_EQ(controller().EndTrans(true), kTransOK);
}

// With transactions switched off, begin and end succeed without effect: the depth stays 0, and an
// end with false does not take the update back. Callers can therefore keep their begin and end
// calls in either mode.
TEST_F(TransControllerTest, WithoutTransactionsNothingIsRecorded) {
  ASSERT_EQ(controller().Initialize(false), kTransOK);
  EXPECT_EQ(controller().BeginTrans(), kTransOK);
  EXPECT_EQ(controller().GetDepth(), 0);
  EXPECT_EQ(transUpdate(image(kId, 7)), kTransOK);
  EXPECT_EQ(controller().EndTrans(false), kTransOK);
  EXPECT_EQ(read(kId), image(kId, 7));
  EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
  // Shared opening requires transactions, so the same Initialize(false) that passed above now
  // fails, and Initialize(true) passes. The mode is put back to exclusive before the remaining
  // checks.
  state().SetFileOpenMode(kFileOpenShared);
  EXPECT_EQ(controller().Initialize(false), dmError(kDMSharedWithoutTrans, kDMFnTransInitialize));
  EXPECT_EQ(controller().Initialize(true), kTransOK);
  state().SetFileOpenMode(kFileOpenExclusive);
  // After a release, each call reports kDMInternal with its own function code, unlike the
  // switched-off controller, which returns success.
  controller().Release();
  EXPECT_EQ(controller().BeginTrans(), dmError(kDMInternal, kDMFnBeginTrans));
  EXPECT_EQ(controller().EndTrans(true), dmError(kDMInternal, kDMFnEndTrans));
  std::uint8_t byte = 0;
  EXPECT_EQ(controller().AddTrans(kTransOpAdd, kMember, 1, &byte, 1), dmError(kDMInternal, kDMFnAddTrans));
}

TEST_F(TransControllerTest, AForcedCloseRollsAnOpenTransactionBack) {
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  // The second begin makes the depth 2, so the rollback below has to end both levels in one call.
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  ASSERT_EQ(transUpdate(image(kId, 8)), kTransOK);
  EXPECT_TRUE(state().IsInTransaction());
  // An ordinary close is refused while a transaction is open; the rollback has to come first.
  EXPECT_EQ(member().CloseFile(false).fErrorCode, kDMInTransaction);
  ASSERT_EQ(controller().RollbackBeforeForcedClose(), kTransOK);
  EXPECT_EQ(controller().GetDepth(), 0);
  EXPECT_FALSE(slotHeld());
  EXPECT_EQ(read(kId), fOriginal);
  EXPECT_EQ(status(), kTransListIdle);
  // With no transaction left, a second call succeeds and changes nothing.
  EXPECT_EQ(controller().RollbackBeforeForcedClose(), kTransOK);
}

// A crash left the list as a transaction of three changes had it, with
// `status` written over it; the next open recovers.
class TransRecoveryTest : public TransControllerTest {
 protected:
  // The order counts: the changes need an open transaction, and the status is overwritten only
  // after them, so that the entries are complete whatever status is asked for. Releasing and
  // initializing the controller then forgets depth and abort mark without ending the transaction,
  // which leaves the list in the file as the sole trace of it.
  void leaveInterrupted(TransListStatus s) {
    fSecond = image(101, 2);
    ASSERT_EQ(insert(fSecond), kTransOK);
    ASSERT_EQ(controller().BeginTrans(), kTransOK);
    fAdded = image(200, 3);
    fUpdated = image(kId, 4);
    ASSERT_EQ(transInsert(fAdded), kTransOK);
    ASSERT_EQ(transUpdate(fUpdated), kTransOK);
    ASSERT_EQ(transDelete(101), kTransOK);
    ASSERT_EQ(list().SetStatus(s), kTransOK);
    // The process is gone: its slot and its controller with it.
    ASSERT_TRUE(state().GetLockFile().Unlock(kLockSlotTransaction));
    controller().Release();
    ASSERT_EQ(controller().Initialize(true), kTransOK);
  }
  // The checks that hold after either outcome: no entries left, list and member consistent, and
  // the slot taken for the recovery given back.
  void expectIdleAndSound() {
    EXPECT_EQ(status(), kTransListIdle);
    EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
    EXPECT_EQ(list().Verify(), kTransOK);
    EXPECT_EQ(member().VerifyFile(kIsamVerifyCounts), kTransOK);
    EXPECT_FALSE(slotHeld());
  }
  std::vector<std::uint8_t> fSecond, fAdded, fUpdated;
};

TEST_F(TransRecoveryTest, Status1And3AreUndoneAnd0And2Completed) {
  const struct {
    TransListStatus status;
    bool undone;
  } cases[] = {{kTransListOpen, true}, {kTransListRollingBack, true}, {kTransListIdle, false},
               {kTransListCommitting, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    ASSERT_EQ(rewrite(fOriginal), kTransOK);
    // The results are ignored because a record may be absent: after an undone round 101 is there
    // and 200 is not, after a completed round it is the other way round. Both must be gone before
    // leaveInterrupted adds them again.
    remove(101);
    remove(200);
    leaveInterrupted(c.status);
    ASSERT_EQ(controller().RecoverCompanyFile(), kTransOK);
    // Completed means that the changes stay and only the entries are removed. Thus the update
    // holds, 101 stays deleted and 200 stays added; undone, all three are reversed.
    EXPECT_EQ(read(kId), c.undone ? fOriginal : fUpdated);
    EXPECT_EQ(read(101), c.undone ? std::optional(fSecond) : std::nullopt);
    EXPECT_EQ(read(200), c.undone ? std::nullopt : std::optional(fAdded));
    expectIdleAndSound();
  }
}

// Begin finishes the old transaction before it opens its own. The open status checked here is the
// new one's, and the single serial shows that no old entry was carried into it, where a later
// abort would undo it again.
TEST_F(TransRecoveryTest, TheNextBeginRecoversToo) {
  leaveInterrupted(kTransListOpen);
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  EXPECT_EQ(read(kId), fOriginal);
  EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
  EXPECT_EQ(status(), kTransListOpen);
  ASSERT_EQ(controller().EndTrans(true), kTransOK);
}

TEST_F(TransRecoveryTest, AnAddAlreadyGoneAndADeletedRecordBackAgain) {
  leaveInterrupted(kTransListOpen);
  // Undoing an add whose record is already gone must count as done, since a recovery may itself
  // have been cut off after the undo and before the entry's removal.
  ASSERT_EQ(remove(200), kTransOK);
  // Undoing a delete finds the id in use with other contents, seed 60. The before-image with seed
  // 2 must replace it, not fail as a duplicate.
  ASSERT_EQ(insert(image(101, 60)), kTransOK);
  ASSERT_EQ(controller().RecoverCompanyFile(), kTransOK);
  EXPECT_EQ(read(200), std::nullopt);
  EXPECT_EQ(read(101), fSecond);
  EXPECT_EQ(read(kId), fOriginal);
  expectIdleAndSound();
}

TEST_F(TransRecoveryTest, AnEntryFailingItsChecksStopsTheRecoveryBeforeAnything) {
  leaveInterrupted(kTransListOpen);
  // The last entry (the delete of 101) rewritten so that its image names record 102.
  std::vector<std::uint8_t> entry(kTransRecordMax);
  std::uint32_t length = 0;
  ASSERT_EQ(list().ReadLast(entry.data(), kTransRecordMax, &length), kTransOK);
  // The buffer is cut to the entry's real length, so the same number of bytes goes back and the
  // entry differs only in its header.
  entry.resize(length);
  TransRecord head = TransRecord::Load(entry.data());
  // Just the header's id changes; the image behind it is still that of record 101, so the two
  // disagree.
  head.fRecordID = 102;
  head.Store(entry.data());
  ASSERT_EQ(list().UpdateRecordRaw(entry.data(), length), kTransOK);
  const std::vector<std::int32_t> before = serials();
  EXPECT_EQ(controller().RecoverCompanyFile().fErrorCode, kDMTransListDamaged);
  // The other entries are sound, yet the list, record 100 and record 200 are all as the
  // interrupted transaction left them. The entries are thus checked before the first undo, and a
  // damaged list does not lead to a half-undone file.
  EXPECT_EQ(serials(), before);
  EXPECT_EQ(status(), kTransListOpen);
  EXPECT_EQ(read(kId), fUpdated);
  EXPECT_EQ(read(200), fAdded);
  EXPECT_FALSE(slotHeld());
  // A begin meets the same damage and must refuse, with no depth counted and the slot given back.
  EXPECT_EQ(controller().BeginTrans().fErrorCode, kDMTransListDamaged);
  EXPECT_EQ(controller().GetDepth(), 0);
  EXPECT_FALSE(slotHeld());
}

TEST_F(TransControllerTest, RollbackRecordsReadAndWrittenWhole) {
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  ASSERT_EQ(transUpdate(image(kId, 4)), kTransOK);
  // Physical order: the info record and the entry, in whatever order the file holds them.
  std::uint32_t position = 0;
  char** entry = nullptr;
  int records = 0;
  // The position is carried from call to call and must not be changed in between. The count goes
  // up only after a pass that found a record, so the pass that ends the search is left out and the
  // total is 2.
  for (FindRecordType type = kFindFirst;; type = kFindNext, ++records) {
    char** handle = nullptr;
    const DMError e = controller().GetRollbackRecord(type, position, handle);
    if (e.fErrorCode == kDMNotFound) {
      EXPECT_EQ(handle, nullptr);
      break;
    }
    ASSERT_EQ(e, kTransOK);
    const TransRecord head = TransRecord::Load(reinterpret_cast<std::uint8_t*>(*handle));
    if (head.fSerial == kTransInfoSerial) {
      EXPECT_EQ(static_cast<std::uint32_t>(muHandleSize(handle)), kTransInfoRecordLength);
      // Each handle returned belongs to the caller. The info record's is disposed of at once,
      // while the entry's is kept to be written back below and disposed of afterwards.
      muDisposeHandle(handle);
    } else {
      EXPECT_EQ(head.fRecordID, kId);
      entry = handle;
    }
  }
  EXPECT_EQ(records, 2);
  ASSERT_NE(entry, nullptr);
  // Writing the entry back unchanged must leave it usable: the abort at the end still restores the
  // record.
  EXPECT_EQ(controller().UpdateRollbackRecord(entry), kTransOK);
  muDisposeHandle(entry);
  char** tooBig = muAllocHandle(kTransRecordMax + 1);
  EXPECT_EQ(controller().AddRollbackRecord(tooBig).fErrorCode, kDMTransRecordTooLong);
  muDisposeHandle(tooBig);
  ASSERT_EQ(controller().EndTrans(false), kTransOK);
  EXPECT_EQ(read(kId), fOriginal);
}

}  // namespace

// An abort that never reached the disk only drops what the engine held:
// its pages, nodes and headers, of the member it changed and of one it
// left alone, must then read as a fresh open reads the disk, and so must
// a change made after it, which builds on those headers.
TEST_F(TransControllerTest, AfterAnAbortTheEngineReadsWhatAFreshOpenReads) {
  constexpr std::int16_t kOther = 2;
  for (std::uint32_t id = 1; id <= 30; ++id) ASSERT_EQ(insert(image(id, 1)), kTransOK);
  for (std::uint32_t id = 1; id <= 5; ++id) ASSERT_EQ(insert(image(id, 1, kOther), kOther), kTransOK);
  // What was inserted so far has to be on the disk, since that is the state the abort must return
  // to.
  ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  for (std::uint32_t id = 1000; id < 1060; ++id) ASSERT_EQ(transInsert(image(id, 3)), kTransOK);
  for (std::uint32_t id = 1; id <= 30; id += 3) ASSERT_EQ(transUpdate(image(id, 4)), kTransOK);
  ASSERT_EQ(transDelete(2), kTransOK);
  // This case is about an abort that has only memory to clear. Had any held write spilled to the
  // disk, the abort would have to undo it there, and the test would take another path.
  ASSERT_FALSE(IXHOLDSPILLED(state().GetIsamFileNumber()));
  ASSERT_EQ(controller().EndTrans(false), kTransOK);
  // These inserts build on the record counts and tree positions in the headers, so a header left
  // over from the aborted transaction would show in the counts or in the verification.
  ASSERT_EQ(insert(image(900, 5)), kTransOK);
  ASSERT_EQ(insert(image(900, 5, kOther), kOther), kTransOK);
  struct Seen {
    std::uint32_t count[2] = {};
    std::vector<std::optional<std::vector<std::uint8_t>>> records;
  };
  const auto look = [&] {
    Seen seen;
    const std::int16_t members[] = {kMember, kOther};
    for (int m = 0; m < 2; ++m) {
      EXPECT_EQ(member(members[m]).GetNumRecords(&seen.count[m]), kTransOK);
      EXPECT_EQ(member(members[m]).VerifyFile(kIsamVerifyCounts), kTransOK);
      // The ids cover records updated and taken back (1, 4), deleted and taken back (2), untouched
      // (3, 5, 29, 30), inserted after the abort (900), and the first and last of the aborted
      // inserts (1000, 1059).
      for (std::uint32_t id : {1u, 2u, 3u, 4u, 5u, 29u, 30u, 900u, 1000u, 1059u})
        seen.records.push_back(read(id, members[m]));
    }
    return seen;
  };
  const Seen held = look();
  // 30 inserted, the fixture's one and record 900 make 32; the 60 aborted inserts and the aborted
  // delete must not count. The other member has 5 and 1.
  EXPECT_EQ(held.count[0], 32u);  // the fixture's record too
  EXPECT_EQ(held.count[1], 6u);
  // Checked against the known image as well, because a change wrongly kept both in memory and on
  // disk would look the same before and after the reopening.
  EXPECT_EQ(read(4), image(4, 1));
  closeAll();
  ASSERT_TRUE(openAll());
  const Seen fresh = look();
  EXPECT_EQ(held.count[0], fresh.count[0]);
  EXPECT_EQ(held.count[1], fresh.count[1]);
  EXPECT_EQ(held.records, fresh.records);
}

namespace {

// The company file's bytes as the disk holds them, read past every copy the
// engine keeps.
std::vector<std::uint8_t> onDisk(const wfils& phys, std::uint32_t at, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  const ssize_t got = ::pread(phys.fd, bytes.data(), n, at);
  // A short or failed read shortens the result, so a comparison fails on the length instead of
  // matching zeros that were never read.
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

// Every copy the engine keeps of the company file, set against the disk:
// the nodes in its buffers, the header of each file open on it (as the
// control block holds it and as a re-read from memory gives it) and each
// page read through the page cache.
void expectCopiesAsOnDisk(std::int16_t filno, const char* when) {
  wfils* phys = ixphys(*tstfnm(filno));
  ASSERT_NE(phys, nullptr);
  ixinstblk& inst = *ixWNGV;
  int nodes = 0;
  for (int i = 0; i < inst.node_buffers_reached; ++i) {
    trebuf& b = inst.node_buffers[i];
    // Buffers without an index or a node hold nothing to compare, and those of other physical
    // files belong to another disk image.
    if (b.index == nullptr || b.node == 0 || ixphys(*b.index) != phys) continue;
    // A node of a member file has a record header in front of it on the disk, and the buffer's
    // image includes it, so the comparison starts that many bytes before the node's position.
    const std::uint32_t r = b.image.params().superfile_member ? isam::kMemberRecordHeader : 0;
    const std::uint8_t* bytes = b.image.disk_bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + b.image.disk_size()), onDisk(*phys, b.node - r, b.image.disk_size()))
        << when << ": node " << b.node << " of file " << b.filno;
    ++nodes;
  }
  // Without a single node the loop would pass without having compared anything.
  EXPECT_GT(nodes, 0) << when;
  for (int i = 0; i < inst.nfils; ++i) {
    wfils* f = ixfcbat(i);
    if (f == nullptr || (f->state != IX_FCB_OPEN && f->state != IX_FCB_VIRTUAL) || ixphys(*f) != phys) continue;
    const std::vector<std::uint8_t> bytes = onDisk(*phys, f->hdr.header_position, isam::kFileHeaderSize);
    ASSERT_EQ(bytes.size(), isam::kFileHeaderSize) << when << ": file " << i;
    isam::FileHeader disk = isam::decode(std::span<const std::uint8_t, isam::kFileHeaderSize>(bytes.data(), bytes.size()));
    disk.file_mode = f->hdr.file_mode;  // a re-read keeps the open's own mode
    EXPECT_EQ(f->hdr, disk) << when << ": header of file " << i;
    // The header is read again from the engine's own copy and compared a second time, since that
    // copy can be stale even when the control block is right.
    ASSERT_EQ(redhdr(*f, IX_REDHDR_KNOWN), 0);
    EXPECT_EQ(f->hdr, disk) << when << ": the known header of file " << i;
  }
  const auto end = static_cast<std::uint32_t>(::lseek(phys->fd, 0, SEEK_END));
  std::vector<std::uint8_t> page(IX_PAGE_SIZE);
  for (std::uint32_t at = 0; at < end; at += IX_PAGE_SIZE) {
    // The last page may be partial: n is then what remains up to the end of the file, and both
    // reads use this length.
    const std::uint32_t n = std::min(IX_PAGE_SIZE, end - at);
    page.resize(n);
    ASSERT_EQ(ictio(IX_IOM_READ | IX_IOM_READ_RECORD, *phys, at, page.data(), n, nullptr), 0);
    EXPECT_EQ(page, onDisk(*phys, at, n)) << when << ": page at " << at;
  }
}

}  // namespace

// An abort puts back the bytes the disk holds into every node buffer, page
// and header the transaction changed, without reading them again: with
// everything cached before it (so that they are put back rather than
// dropped), transactions that split nodes, grow the file, rewrite and
// delete records leave each copy as the disk holds it, abort after abort
// and after a commit between them.
TEST_F(TransControllerTest, AnAbortLeavesEveryCopyOfTheFileAsTheDiskHoldsIt) {
  const std::int16_t file = state().GetIsamFileNumber();
  for (std::uint32_t id = 1; id <= 40; ++id) ASSERT_EQ(insert(image(id, 1)), kTransOK);
  ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
  // Reading every record caches its pages and the nodes that find it.
  const auto readAll = [&] {
    for (std::uint32_t id = 1; id <= 40; ++id) (void)read(id);
  };
  // One transaction's worth of changes: 80 inserts to split nodes and grow the file, 14 updates
  // (1, 4, up to 40), and two deletes, one of a record the same transaction added. The other
  // deletes 3 times the seed, a multiple of three, which the updates never touch.
  const auto changeMany = [&](std::uint32_t first, std::uint8_t seed) {
    for (std::uint32_t id = first; id < first + 80; ++id) ASSERT_EQ(transInsert(image(id, seed)), kTransOK);
    for (std::uint32_t id = 1; id <= 40; id += 3) ASSERT_EQ(transUpdate(image(id, seed)), kTransOK);
    ASSERT_EQ(transDelete(first + 7), kTransOK);
    ASSERT_EQ(transDelete(3u * seed), kTransOK);
  };
  struct Round {
    const char* what;
    bool commit;
    std::uint32_t first;
    std::uint8_t seed;
  };
  // The second round reuses the ids from 1000, which works only if the first abort removed them.
  // The seeds 3 to 6 delete 9, 12, 15 and 18, so the commit's delete of 15 does not get in the way
  // of the round after it.
  const Round rounds[] = {
      {"the first abort", false, 1000, 3},
      {"an abort after one", false, 1000, 4},
      {"a commit", true, 2000, 5},
      {"an abort after a commit", false, 3000, 6},
  };
  std::vector<std::uint8_t> record1 = image(1, 1);
  for (const Round& round : rounds) {
    // Repeated in every round so that the records' pages and nodes are in memory before the begin.
    readAll();
    ASSERT_EQ(controller().BeginTrans(), kTransOK);
    changeMany(round.first, round.seed);
    // An ASSERT inside the lambda leaves only the lambda, so the failure has to be picked up here.
    if (HasFatalFailure()) return;
    ASSERT_FALSE(IXHOLDSPILLED(file));
    ASSERT_EQ(controller().EndTrans(round.commit), kTransOK) << round.what;
    expectCopiesAsOnDisk(file, round.what);
    if (HasFatalFailure()) return;
    EXPECT_EQ(read(round.first + 1).has_value(), round.commit) << round.what;
    // Record 1 is rewritten in each round, but the expectation moves only with a commit: seed 1
    // for the first two rounds, then seed 5, which the last abort must bring back.
    if (round.commit) record1 = image(1, round.seed);
    EXPECT_EQ(read(1), record1) << round.what;
    EXPECT_EQ(read(3u * round.seed).has_value(), !round.commit) << round.what;
  }
  EXPECT_EQ(member().VerifyFile(kIsamVerifyCounts), kTransOK);
}
