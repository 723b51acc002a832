/*
 * Drives the record operations through whole sessions: a record is taken into use, edited or given
 * new bytes, marked changed and released, and the stored record is then read back. A slot holds
 * the one copy in memory with its use count and flags, and releasing it decides whether anything
 * is written. A stamp in each record, raised by one with each write, reveals another user's change
 * in between. Further tests walk members by index and in file order, and check positions, refusals
 * and transactions. Each test starts from record 100, inserted by SetUp, and has to pair each use
 * with a release.
 */
#include "datamanager/records/record_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/tests/support/record_ops_fixture.h"
#include "foundation/handles.h"

namespace {

// Well above the identifiers that new records take from the counter. The insert in SetUp does not
// move that counter, so the first new record still gets 1.
constexpr std::int32_t kStoredID = 100;
// The stamp is a big-endian 16-bit number behind the identifier at 8 and the kind at 12; the body
// begins at 16.
constexpr std::uint16_t kStampAt = 14;
// A field identifier of member 1: member × 525 + field index.
constexpr std::int16_t kField = 1 * 525 + 3;

class RecordOps : public RecordOpsFixture {
 protected:
  void SetUp() override {
    RecordOpsFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // insert would run on a fixture that was not set up.
    if (HasFatalFailure()) return;
    fStored = image(kStoredID, 1);
    ASSERT_EQ(insert(fStored), kTransOK);
  }

  // Takes a copy, so a later edit in the block does not change what was captured. A null handle
  // gives an empty vector. The handle must still be valid, so tests call this while the record is
  // held.
  static std::vector<std::uint8_t> bytesOf(char** data) {
    if (data == nullptr) return {};
    const auto* p = reinterpret_cast<const std::uint8_t*>(*data);
    return {p, p + muHandleSize(data)};
  }
  // The caller owns the new block until DMSetRecHandle accepts it. Tests therefore dispose of the
  // refused handles only.
  static char** handleOf(const std::vector<std::uint8_t>& bytes) {
    char** h = muAllocHandle(static_cast<std::int32_t>(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    return h;
  }
  static std::uint16_t stampOf(const std::vector<std::uint8_t>& record) { return codec::load_be16(record.data() + kStampAt); }
  // Reads the stored record, not a held copy. If it is missing, the test fails and 0 comes back,
  // so that the empty optional is not dereferenced.
  std::uint16_t storedStamp(std::int32_t id = kStoredID, std::int16_t n = kMember) {
    const auto record = read(static_cast<std::uint32_t>(id), n);
    EXPECT_TRUE(record.has_value());
    return record ? stampOf(*record) : 0;
  }
  // Another user's write: the stored record rewritten with its stamp + 1.
  void changeBehind(std::int32_t id = kStoredID, std::int16_t n = kMember) {
    // The record must exist, as the result is dereferenced unchecked. The stamp wraps from 65535
    // to 0 through the cast.
    std::vector<std::uint8_t> record = *read(static_cast<std::uint32_t>(id), n);
    codec::store_be16(record.data() + kStampAt, static_cast<std::uint16_t>(stampOf(record) + 1));
    storeBehind(record, n);
  }
  // Tells whether a slot has the record in use, which says nothing about whether the record is
  // stored.
  bool held(std::int32_t id, std::int16_t n = kMember) { return DMGetRecordFlag(h(), n, id, kRecCtlInUse); }

  std::vector<std::uint8_t> fStored;
};

TEST_F(RecordOps, ANewRecordTakenIntoUseGivenItsBytesAndReleasedIsWritten) {
  std::int32_t id = 0;
  ASSERT_TRUE(DMNewRecord(h(), kMember, 0x0203, &id));
  EXPECT_EQ(id, 1);
  // DMNewRecord alone adds no use: this one use and the single release below are enough to write
  // the record and free its slot.
  char** data = DMUseRecord(h(), kMember, id);
  ASSERT_NE(data, nullptr);
  // Zero-filled to the record length, identifier and kind in the header.
  std::vector<std::uint8_t> fresh = bytesOf(data);
  ASSERT_EQ(fresh.size(), member().GetDefinedRecordLength());
  // Big-endian: identifier 1 in four bytes, kind 0x0203 in two, and stamp 0, as nothing has been
  // written yet.
  const std::uint8_t header[8] = {0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(fresh.data() + 8, header, sizeof header), 0);

  const std::vector<std::uint8_t> mine = image(static_cast<std::uint32_t>(id), 40);
  // The slot takes over the handle, so the test does not dispose of it.
  ASSERT_TRUE(DMSetRecHandle(h(), kMember, handleOf(mine), id));
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, id));
  EXPECT_FALSE(held(id));

  const auto stored = read(static_cast<std::uint32_t>(id));
  ASSERT_TRUE(stored.has_value());
  std::vector<std::uint8_t> expected = mine;
  codec::store_be16(expected.data() + kStampAt, 1);  // the first write's stamp
  // The comparison starts at the identifier in byte 8; the eight bytes before it are not held to
  // the client's values.
  EXPECT_TRUE(std::equal(expected.begin() + 8, expected.end(), stored->begin() + 8, stored->end()));
  EXPECT_EQ(counter(kMember, kRecordIDMode), 2);
}

// A record not marked changed is written by none of its releases, even
// with its bytes edited in memory; it stays held, the same copy, until the
// release of its last use frees the slot, and the next read is the stored
// record again.
TEST_F(RecordOps, AnUnchangedRecordHeldTwiceIsFreedUnwrittenByItsLastRelease) {
  char** first = DMUseRecord(h(), kMember, kStoredID);
  ASSERT_NE(first, nullptr);
  const std::vector<std::uint8_t> stored = bytesOf(first);
  // A second use adds to the count and gives the same handle, so both users see the same edits.
  ASSERT_EQ(DMUseRecord(h(), kMember, kStoredID), first);
  (*first)[40] = static_cast<char>(~(*first)[40]);
  const std::vector<std::uint8_t> edited = bytesOf(first);

  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  EXPECT_TRUE(held(kStoredID));
  EXPECT_EQ(bytesOf(first), edited);
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  EXPECT_FALSE(held(kStoredID));
  // Both uses are gone, so a third release has no slot to act on and reports that instead of
  // succeeding quietly.
  EXPECT_FALSE(DMReleaseRecord(h(), kMember, kStoredID));
  EXPECT_EQ(error(), kDMNotHeld);

  // This reads the stored record, so it shows that the inverted byte 40 never left memory.
  EXPECT_EQ(read(static_cast<std::uint32_t>(kStoredID)), stored);
  char** again = DMUseRecord(h(), kMember, kStoredID);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(bytesOf(again), stored);
  EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
}

// A slot keeps the block of the record it held last: a new record in it
// starts zero-filled all the same, nothing of the bytes filled in before.
TEST_F(RecordOps, EachNewRecordStartsZeroFilledWhateverItsSlotHeldBefore) {
  constexpr std::size_t kBodyAt = 16;
  for (std::int16_t kind = 1; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    std::int32_t id = 0;
    ASSERT_TRUE(DMNewRecord(h(), kMember, kind, &id));
    char** data = DMUseRecord(h(), kMember, id);
    ASSERT_NE(data, nullptr);
    const std::vector<std::uint8_t> fresh = bytesOf(data);
    ASSERT_EQ(fresh.size(), member().GetDefinedRecordLength());
    EXPECT_EQ(codec::load_be32(fresh.data() + 8), static_cast<std::uint32_t>(id));
    EXPECT_EQ(codec::load_be16(fresh.data() + 12), static_cast<std::uint16_t>(kind));
    EXPECT_TRUE(std::all_of(fresh.begin() + kBodyAt, fresh.end(), [](std::uint8_t b) { return b == 0; }));
    // The body is filled with 0xA1 for kind 1 up to 0xA4 for kind 4, so bytes left in a reused
    // slot would show up as non-zero in the next round.
    std::memset(*data + kBodyAt, 0xA0 + kind, fresh.size() - kBodyAt);
    ASSERT_TRUE(DMReleaseRecord(h(), kMember, id));
  }
}

TEST_F(RecordOps, AnotherUsersWriteBehindAHeldCopyIsRefusedWhenMarkingAndWhenWriting) {
  // Marking changed compares first: the copy stays unchanged and held.
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  changeBehind();
  // Marking compares the stamp of the held copy with the stored one, so a conflict shows before
  // the client puts work into a stale copy.
  EXPECT_FALSE(DMSetFldChanged(h(), kField, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMChangedByOther, 0));
  EXPECT_FALSE(DMGetRecordFlag(h(), kMember, kStoredID, kRecCtlChanged));
  // This succeeds despite the conflict: the copy was never marked, so there is nothing to write
  // and no stamp to compare.
  EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));

  // Marked before the other write: the release writes nothing and lets go.
  const std::uint16_t before = storedStamp();
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  // The copy was read again after the first conflict and carries the current stamp, so marking
  // succeeds this time.
  ASSERT_TRUE(DMSetFldChanged(h(), kField, kStoredID));
  changeBehind();
  EXPECT_FALSE(DMReleaseRecord(h(), kMember, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMChangedByOther, kDMFnForceRec));
  // Only the other user's write raised the stamp; a write by the release would have made it before
  // + 2.
  EXPECT_EQ(storedStamp(), before + 1);
  // On a conflict the last release drops the copy and its edits. A refusal for lack of write
  // access keeps it instead.
  EXPECT_FALSE(held(kStoredID));
}

TEST_F(RecordOps, TheSlotNotTheClientsBytesSaysWhichRecordAndStampAreWritten) {
  const std::uint16_t before = storedStamp();
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  // These bytes claim to be record 999 with stamp 0x7777. If the write believed them, it would
  // store under a foreign identifier or break the stamp comparison.
  std::vector<std::uint8_t> other = image(999, 50);
  codec::store_be16(other.data() + kStampAt, 0x7777);
  // Replacing the bytes is enough for the release to write; no separate marking is needed.
  ASSERT_TRUE(DMSetRecHandle(h(), kMember, handleOf(other), kStoredID));
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));

  EXPECT_FALSE(read(999).has_value());
  const auto stored = read(kStoredID);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(codec::load_be32(stored->data() + 8), static_cast<std::uint32_t>(kStoredID));
  EXPECT_EQ(stampOf(*stored), before + 1);
  EXPECT_EQ((*stored)[20], other[20]) << "the rest is the client's";
}

TEST_F(RecordOps, AWriteWithoutWriteAccessLeavesTheRecordHeldToBeReleasedAgain) {
  const std::uint16_t before = storedStamp();
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  ASSERT_TRUE(DMSetFldChanged(h(), kField, kStoredID));
  registerShared();
  // Write access is checked before the use is given up, so the client's edits survive and the
  // release can be repeated once access is there.
  EXPECT_FALSE(DMReleaseRecord(h(), kMember, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMNoWriteAccess, kDMFnReleaseRecord));
  EXPECT_TRUE(held(kStoredID));
  EXPECT_EQ(storedStamp(), before);

  // The user file lock opens the gate; the same release then writes.
  ASSERT_TRUE(state().GetLockFile().Lock(kLockSlotUserFile));
  EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  EXPECT_FALSE(held(kStoredID));
  EXPECT_EQ(storedStamp(), before + 1);
  // The lock has to go again, or the refusals below would not happen.
  ASSERT_TRUE(state().GetLockFile().Unlock(kLockSlotUserFile));

  // Every other change is refused too, nothing touched.
  std::int32_t id = 0;
  EXPECT_FALSE(DMNewRecord(h(), kMember, 0, &id));
  EXPECT_EQ(lastError(), dmError(kDMNoWriteAccess, kDMFnCreateNewRecord));
  // The record is no longer held, so this refusal comes from the missing write access and not from
  // a use.
  EXPECT_FALSE(DMDeleteRecord(h(), kMember, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMNoWriteAccess, 0));
  EXPECT_TRUE(read(kStoredID).has_value());
}

TEST_F(RecordOps, DeletesRefuseARecordHeldAndSucceedForOneThatIsNotThere) {
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  // A use on the same connection is enough to block the delete; otherwise the held copy would
  // outlive its record.
  EXPECT_FALSE(DMDeleteRecord(h(), kMember, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMDeleteHeld, 0));
  EXPECT_TRUE(read(kStoredID).has_value());
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));

  EXPECT_TRUE(DMDeleteRecord(h(), kMember, kStoredID));
  EXPECT_FALSE(read(kStoredID).has_value());
  // Record 555 never existed. Deleting what is absent counts as done, so a delete can be repeated
  // without an error.
  EXPECT_TRUE(DMDeleteRecord(h(), kMember, 555));
}

TEST_F(RecordOps, NewRecordHandlesAreCheckedBeforeTheyReplaceTheHeldBytes) {
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  // One byte under the defined record length, the closest size that has to be refused.
  const std::vector<std::uint8_t> shortRecord(member().GetDefinedRecordLength() - 1, 0);
  char** refused = handleOf(shortRecord);
  EXPECT_FALSE(DMSetRecHandle(h(), kMember, refused, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMBadArgument, 0));
  // A refused handle stays with the caller, who has to dispose of it.
  muDisposeHandle(refused);
  EXPECT_FALSE(DMSetRecHandle(h(), kMember, nullptr, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMBadArgument, 0));

  // A second use. Replacing the block now would pull it from under the other user, so
  // DMSetRecHandle demands exactly one.
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  char** twice = handleOf(image(kStoredID, 60));
  EXPECT_FALSE(DMSetRecHandle(h(), kMember, twice, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMUsedMoreThanOnce, 0));
  muDisposeHandle(twice);
  EXPECT_FALSE(DMGetRecordFlag(h(), kMember, kStoredID, kRecCtlChanged));

  // The held block handed back as the new one stays the slot's.
  char** own = DMUseRecord(h(), kMember, kStoredID);
  // Three uses have piled up in this test. Two releases leave the single one that DMSetRecHandle
  // accepts.
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  // Old and new block are the same here, so disposing of the old one on replacement would destroy
  // the bytes just handed in.
  EXPECT_TRUE(DMSetRecHandle(h(), kMember, own, kStoredID));
  EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
}

// The edge cases of the record operations, each a short session.
TEST_F(RecordOps, EdgeCases) {
  // A fatal failure inside run leaves only that lambda, so the remaining cases still run. They
  // share one database in order, and a later case meets the records and counters of the earlier
  // ones.
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"read, marked changed, read again: one copy with two uses; with 0x10 only the last release writes",
       [&] {
         const std::uint16_t before = storedStamp();
         char** first = DMUseRecord(h(), kMember, kStoredID);
         ASSERT_TRUE(DMSetFldChanged(h(), kField, kStoredID));
         EXPECT_EQ(DMUseRecord(h(), kMember, kStoredID), first);
         // Without this flag the first release of a changed record would already try to write,
         // even with a use left.
         ASSERT_TRUE(DMSetRecordFlag(h(), kMember, kStoredID, kRecCtlWriteAtLastRelease));
         EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
         EXPECT_EQ(storedStamp(), before);
         EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
         EXPECT_EQ(storedStamp(), before + 1);
       }},
      {"a held record read again: its slot with one more use, the connection's error left as it was",
       [&] {
         char** first = DMUseRecord(h(), kMember, kStoredID);
         ASSERT_NE(first, nullptr);
         // A deliberate miss that leaves an error behind. The hit on the held record below must
         // neither clear nor replace it.
         EXPECT_EQ(DMUseRecord(h(), kMember, 4242), nullptr);
         EXPECT_EQ(DMUseRecord(h(), kMember, kStoredID), first);
         EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnGetRecord));
         EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
         EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
         EXPECT_FALSE(DMReleaseRecord(h(), kMember, kStoredID));
         EXPECT_EQ(lastError(), dmError(kDMNotHeld, kDMFnReleaseRecord));
       }},
      {"DMNewRecord without a place for the identifier: found by the counter's value",
       [&] {
         // The identifier is not handed back, so it is predicted from the counter, which works as
         // long as the counter's value is free.
         const std::int32_t next = counter(kMember, kRecordIDMode);
         EXPECT_TRUE(DMNewRecord(h(), kMember, 0, nullptr));
         ASSERT_NE(DMUseRecord(h(), kMember, next), nullptr);
         EXPECT_TRUE(DMGetRecordFlag(h(), kMember, next, kRecCtlNew));
         // A new record is written by its release without ever being marked changed.
         EXPECT_TRUE(DMReleaseRecord(h(), kMember, next));
         EXPECT_TRUE(read(static_cast<std::uint32_t>(next)).has_value());
       }},
      {"DMNewNumberedRecord: a stored identifier -31, a new one above the counter moves it past",
       [&] {
         EXPECT_FALSE(DMNewNumberedRecord(h(), kMember, 0, kStoredID));
         EXPECT_EQ(lastError(), dmError(kDMRecordExists, kDMFnCreateNewRecord));
         EXPECT_FALSE(DMNewNumberedRecord(h(), kMember, 0, 0));
         EXPECT_EQ(lastError(), dmError(kDMBadArgument, kDMFnCreateNewRecord));
         EXPECT_TRUE(DMNewNumberedRecord(h(), kMember, 0, 200));
         EXPECT_EQ(counter(kMember, kRecordIDMode), 201);
         // Record 200 has been neither used nor written, so it is its slot and not the file that
         // causes this refusal.
         EXPECT_FALSE(DMNewNumberedRecord(h(), kMember, 0, 200)) << "held already";
         EXPECT_EQ(lastError(), dmError(kDMRecordExists, kDMFnCreateNewRecord));
       }},
      {"DMFirstRecord on index 0 reads in physical order; DMLastRecord there is refused",
       [&] {
         std::int32_t at = 0;
         char** first = DMFirstRecord(h(), kMember, 0, &at);
         ASSERT_NE(first, nullptr);
         // A member's records are chained from the latest one back.
         const auto id = static_cast<std::int32_t>(codec::load_be32(reinterpret_cast<std::uint8_t*>(*first) + 8));
         // Physical order is not identifier order, so records left by earlier cases may come
         // first; being stored is all that is asked.
         EXPECT_TRUE(id == kStoredID || read(static_cast<std::uint32_t>(id)).has_value()) << id;
         EXPECT_NE(at, 0);
         EXPECT_TRUE(DMReleaseRecord(h(), kMember, id));
         EXPECT_EQ(DMLastRecord(h(), kMember, 0, &at), nullptr);
         EXPECT_EQ(lastError(), dmError(kDMBadArgument, 0));
       }},
      {"DMNextRecord with no start anywhere",
       [&] {
         // A null start falls back on the current position of the index, and none has been set
         // here.
         EXPECT_EQ(DMNextRecord(h(), kMember, 1, nullptr), nullptr);
         EXPECT_EQ(lastError(), dmError(kDMInternal, 0));
       }},
      {"finds by key refuse what they cannot search for",
       [&] {
         std::uint8_t zero[kIsamWorkKeySize] = {};
         std::int32_t at = 0;
         EXPECT_EQ(DMGTERecord(h(), kMember, 1, zero, &at), nullptr);
         EXPECT_EQ(lastError(), dmError(kDMZeroRecordID, 0));
         EXPECT_EQ(DMGTERecord(h(), kMember, 1, nullptr, &at), nullptr);
         EXPECT_EQ(lastError(), dmError(kDMBadArgument, 0));
         EXPECT_EQ(DMUseRecord(h(), 48, kStoredID), nullptr);
         EXPECT_EQ(lastError(), dmError(kDMFileNotOpen, 0));
         EXPECT_EQ(DMUseRecord(h(), kMember, 4242), nullptr);
         EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnGetRecord));
       }},
      {"DMUseRecord of identifier 0 answers none and records nothing",
       [&] {
         // Leaves a known error behind, so that the check at the end can tell whether the use of
         // identifier 0 recorded one of its own.
         EXPECT_FALSE(DMReleaseRecord(h(), kMember, 77));
         EXPECT_EQ(DMUseRecord(h(), kMember, 0), nullptr);
         EXPECT_EQ(error(), kDMNotHeld);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    error();
  }
}

TEST_F(RecordOps, APositionThatIsNoRecordOfTheMemberIsRefused) {
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  const std::int32_t at = DMGetRecordPosition(h(), kMember, kStoredID);
  ASSERT_NE(at, 0);
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  // Gives the walk at the end a successor to find after record 100.
  ASSERT_EQ(insert(image(101, 2)), kTransOK);

  // Another member's record, inside a record, past the end, none.
  const std::int16_t other = 2;
  // A real record start, but in member 2. Its position must be refused for the member it does not
  // belong to.
  ASSERT_EQ(insert(image(7, 4, other), other), kTransOK);
  ASSERT_NE(DMUseRecord(h(), other, 7), nullptr);
  const std::int32_t othersAt = DMGetRecordPosition(h(), other, 7);
  ASSERT_TRUE(DMReleaseRecord(h(), other, 7));
  // A fresh block: nothing of the finds above vouches for any position.
  ASSERT_EQ(member().CloseFile(true), kTransOK);
  open(kMember);
  for (const std::int32_t bad : {othersAt, at + 1, at + 0x100000, 0, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DMReadRecord(h(), kMember, bad), nullptr);
    EXPECT_EQ(lastError(), dmError(kDMBadArgument, kDMFnReadRecordAt));
    // The walk takes its start by address, so it gets a copy.
    std::int32_t start = bad;
    if (bad != 0) {
      EXPECT_EQ(DMNextRecord(h(), kMember, 1, &start), nullptr);
      EXPECT_EQ(lastError(), dmError(kDMBadArgument, kDMFnGetRecord));
      EXPECT_FALSE(DMSetCurrentPosition(h(), kMember, 1, bad));
      EXPECT_EQ(lastError(), dmError(kDMBadArgument, 0));
    }
  }

  // The record's own position reads it, and a walk starts there.
  char** data = DMReadRecord(h(), kMember, at);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(codec::load_be32(reinterpret_cast<std::uint8_t*>(*data) + 8), static_cast<std::uint32_t>(kStoredID));
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  // Opening the member afresh drops the position left by earlier calls, so the walk can only start
  // from the one set next.
  ASSERT_EQ(member().CloseFile(true), kTransOK);
  open(kMember);
  ASSERT_TRUE(DMSetCurrentPosition(h(), kMember, 1, at));
  // The null start takes the position just set, that of record 100, and the step leads to 101 and
  // moves the position along.
  char** next = DMNextRecord(h(), kMember, 1, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(codec::load_be32(reinterpret_cast<std::uint8_t*>(*next) + 8), 101u);
  std::int32_t current = 0;
  EXPECT_TRUE(DMGetCurrentPosition(h(), kMember, 1, &current));
  EXPECT_NE(current, at);
  EXPECT_TRUE(DMReleaseRecord(h(), kMember, 101));
}

// Member 4 converts a field between host and file layout: a write that
// fails must leave the held copy as the client knows it.
TEST_F(RecordOps, AFailedWriteLeavesTheHeldCopyInHostLayoutAndItsStampAsRead) {
  constexpr std::int16_t kConverted = 4;
  ASSERT_EQ(insert(image(kStoredID, 1, kConverted), kConverted), kTransOK);
  char** data = DMUseRecord(h(), kConverted, kStoredID);
  ASSERT_NE(data, nullptr);
  // The second use keeps the block alive through the failed release. With one use the slot would
  // let go, and data could no longer be read.
  ASSERT_EQ(DMUseRecord(h(), kConverted, kStoredID), data);
  const std::vector<std::uint8_t> asRead = bytesOf(data);
  ASSERT_TRUE(DMSetFldChanged(h(), kConverted * 525 + 1, kStoredID));
  changeBehind(kStoredID, kConverted);

  EXPECT_FALSE(DMReleaseRecord(h(), kConverted, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMChangedByOther, kDMFnForceRec));
  std::vector<std::uint8_t> now = bytesOf(data);
  ASSERT_EQ(now.size(), asRead.size());
  // The stamp bytes are levelled out so that this comparison covers the layout alone; the second
  // release checks the stamp.
  now[kStampAt] = asRead[kStampAt];
  now[kStampAt + 1] = asRead[kStampAt + 1];
  EXPECT_EQ(now, asRead);
  // Still compared with the stamp first read: refused again.
  EXPECT_FALSE(DMReleaseRecord(h(), kConverted, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMChangedByOther, kDMFnForceRec));
}

// A walk holds each record it reaches as a find of that record alone would
// (the bytes a view read gives, converted where the member converts), its
// own held copy standing with the changes not yet written, and leaves the
// slots, the position and the error of its end as they were to be. Holding
// several records first leaves the walk no free slot of the first block.
TEST_F(RecordOps, AWalkHoldsEachRecordAsAViewGivesItAndMeetsItsOwnHeldCopies) {
  constexpr std::int16_t kConverted = 4;
  constexpr std::int32_t kLast = kStoredID + 5;
  struct Case {
    const char* what;
    std::int16_t member;
    std::vector<std::int32_t> heldBefore;
  };
  const Case cases[] = {
      {"nothing held", kMember, {}},
      {"a record held and changed in memory", kMember, {kStoredID + 2}},
      {"every slot of the first block in use", kMember, {kStoredID, kStoredID + 1, kStoredID + 3, kLast}},
      {"a converting member, nothing held", kConverted, {}},
      {"a converting member, a record held and changed", kConverted, {kStoredID + 4}},
  };
  // SetUp has already stored record 100 in member 1, so its loop starts at 101, while member 4
  // needs all six records.
  for (std::int16_t n : {kMember, kConverted}) {
    for (std::int32_t id = n == kMember ? kStoredID + 1 : kStoredID; id <= kLast; ++id) {
      ASSERT_EQ(insert(image(static_cast<std::uint32_t>(id), static_cast<std::uint8_t>(id), n), n), kTransOK);
    }
    ASSERT_TRUE(member(n).ReadsDefinedLength()) << n;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::uint8_t>> expected;
    // The expected bytes are viewed before the case takes any record into use, so they come from
    // the stored records. Record 100 + i is at index i.
    for (std::int32_t id = kStoredID; id <= kLast; ++id) {
      std::uint8_t key[kIsamWorkKeySize] = {};
      codec::store_be32(key, static_cast<std::uint32_t>(id));
      std::vector<std::uint8_t> bytes(kDMScratchSize);
      std::uint32_t length = 0;
      ASSERT_TRUE(DMViewRecord(h(), c.member, 1, key, kFindEqual, bytes.data(), &length, nullptr));
      bytes.resize(length);
      expected.push_back(bytes);
    }
    std::map<std::int32_t, char**> copies;
    for (std::int32_t id : c.heldBefore) {
      char** data = DMUseRecord(h(), c.member, id);
      ASSERT_NE(data, nullptr);
      (*data)[40] = static_cast<char>((*data)[40] ^ 0x5A);
      // The same bit flip is applied to the expectation, because the walk must show the unsaved
      // edit and not the stored byte.
      expected[static_cast<std::size_t>(id - kStoredID)][40] ^= 0x5A;
      copies[id] = data;
    }

    std::int32_t id = kStoredID;
    // With a null start each step goes on from the position of the index, not from a held record.
    // The body can therefore release each record before the next step.
    for (char** d = DMFirstRecord(h(), c.member, 1, nullptr); d != nullptr;
         d = DMNextRecord(h(), c.member, 1, nullptr), ++id) {
      // Stops a walk that runs too far before it indexes past the six expected records.
      ASSERT_LE(id, kLast);
      EXPECT_EQ(bytesOf(d), expected[static_cast<std::size_t>(id - kStoredID)]) << id;
      const bool mine = copies.count(id) != 0;
      if (mine) {
        EXPECT_EQ(d, copies[id]) << "the held copy itself";
      }
      // The index stands on the record handed out.
      std::int32_t at = 0;
      ASSERT_TRUE(DMGetCurrentPosition(h(), c.member, 1, &at));
      std::vector<std::uint8_t> there(kDMScratchSize);
      std::uint32_t length = 0;
      ASSERT_EQ(member(c.member).ReadRecord(static_cast<std::uint32_t>(at), there.data(), kDMScratchSize, &length),
                kTransOK);
      EXPECT_EQ(codec::load_be32(there.data() + schema::kRecordIdOffset), static_cast<std::uint32_t>(id));
      ASSERT_TRUE(DMReleaseRecord(h(), c.member, id));
      // The walk added one use and gave it back, so a record is still held exactly when it was
      // held before the walk.
      EXPECT_EQ(held(id, c.member), mine) << id;
    }
    // The count ends at 106, so all six records from 100 to 105 were met in order.
    EXPECT_EQ(id, kLast + 1);
    EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnGetRecord));
    EXPECT_EQ(member(c.member).GetNumRecCtlInUse(), static_cast<std::int32_t>(c.heldBefore.size()));
    EXPECT_FALSE(member(c.member).IsRecCtlListLocked()) << "every slot handed out was given back";
    // The edits were never marked changed, so these releases write nothing and the stored bytes
    // stay as they were.
    for (std::int32_t kept : c.heldBefore) ASSERT_TRUE(DMReleaseRecord(h(), c.member, kept));
    error();
  }
}

// Index 0 walks the member in file order, forward only: each record is held
// once, as a read by identifier gives it, and the walk ends as not found; a
// step back is refused before anything moves.
TEST_F(RecordOps, AWalkInFileOrderHoldsEachRecordOnceAndNeverStepsBack) {
  constexpr std::int32_t kLast = kStoredID + 4;
  // Keyed by identifier, because the file order in which the walk meets the records is not
  // assumed.
  std::map<std::int32_t, std::vector<std::uint8_t>> expected;
  for (std::int32_t id = kStoredID; id <= kLast; ++id) {
    if (id != kStoredID) {
      ASSERT_EQ(insert(image(static_cast<std::uint32_t>(id), static_cast<std::uint8_t>(id))), kTransOK);
    }
    char** data = DMUseRecord(h(), kMember, id);
    ASSERT_NE(data, nullptr) << id;
    expected[id] = bytesOf(data);
    ASSERT_TRUE(DMReleaseRecord(h(), kMember, id));
  }
  for (const bool holdOne : {false, true}) {
    SCOPED_TRACE(holdOne ? "a record held and changed in memory" : "nothing held");
    std::map<std::int32_t, std::vector<std::uint8_t>> want = expected;
    char** kept = nullptr;
    if (holdOne) {
      kept = DMUseRecord(h(), kMember, kStoredID + 2);
      ASSERT_NE(kept, nullptr);
      (*kept)[40] = static_cast<char>((*kept)[40] ^ 0x5A);
      want[kStoredID + 2][40] ^= 0x5A;
    }
    std::map<std::int32_t, std::vector<std::uint8_t>> walked;
    for (char** d = DMFirstRecord(h(), kMember, 0, nullptr); d != nullptr; d = DMNextRecord(h(), kMember, 0, nullptr)) {
      const auto id = static_cast<std::int32_t>(idOf(bytesOf(d)));
      // Each record may turn up once only. The fatal check also ends a walk that runs in a circle,
      // which would otherwise never finish.
      ASSERT_TRUE(walked.emplace(id, bytesOf(d)).second) << "held twice: " << id;
      if (id == kStoredID + 2 && kept != nullptr) {
        EXPECT_EQ(d, kept) << "the held copy itself";
      }
      ASSERT_TRUE(DMReleaseRecord(h(), kMember, id));
    }
    EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnGetRecord));
    // Equal maps mean that no record was missed or added and that an unsaved edit showed up.
    EXPECT_EQ(walked, want);

    char** first = DMFirstRecord(h(), kMember, 0, nullptr);
    ASSERT_NE(first, nullptr);
    const auto firstID = static_cast<std::int32_t>(idOf(bytesOf(first)));
    std::int32_t at = 0;
    // The position outlasts the release of the record, so it can be compared again after the
    // refused step back.
    ASSERT_TRUE(DMGetCurrentPosition(h(), kMember, 0, &at));
    ASSERT_TRUE(DMReleaseRecord(h(), kMember, firstID));
    EXPECT_EQ(DMPrevRecord(h(), kMember, 0, nullptr), nullptr);
    EXPECT_EQ(lastError(), dmError(kDMBadArgument, 0));
    std::int32_t still = 0;
    ASSERT_TRUE(DMGetCurrentPosition(h(), kMember, 0, &still));
    EXPECT_EQ(still, at) << "the refused step moved nothing";
    if (kept != nullptr) {
      ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID + 2));
    }
    // The walk, the restart and the refused step must leave no use behind once the kept record is
    // released too.
    EXPECT_EQ(member(kMember).GetNumRecCtlInUse(), 0);
    EXPECT_FALSE(member(kMember).IsRecCtlListLocked());
    error();
  }
}

class RecordOpsInTransactions : public RecordOps {
 protected:
  // Set before SetUp runs, so the insert of record 100 already happens with transactions in use.
  RecordOpsInTransactions() { fUseTransactions = true; }
};

TEST_F(RecordOpsInTransactions, WritesWaitForATransactionAndAnAbortUndoesThem) {
  const std::vector<std::uint8_t> before = *read(kStoredID);
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  ASSERT_TRUE(DMSetFldChanged(h(), kField, kStoredID));
  // A changed record cannot be written outside a transaction. The refusal keeps it held, as a lack
  // of write access does.
  EXPECT_FALSE(DMReleaseRecord(h(), kMember, kStoredID));
  EXPECT_EQ(lastError(), dmError(kDMOutsideTransaction, kDMFnAddTrans));
  EXPECT_TRUE(held(kStoredID));
  // A transaction begins only without changed records held.
  ASSERT_TRUE(DMClearRecordFlag(h(), kMember, kStoredID, kRecCtlChanged));
  // With the changed flag cleared, this release has nothing to write and just frees the slot,
  // dropping the change.
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));

  ASSERT_TRUE(DMBeginTransaction(h()));
  ASSERT_NE(DMUseRecord(h(), kMember, kStoredID), nullptr);
  ASSERT_TRUE(DMSetFldChanged(h(), kField, kStoredID));
  EXPECT_TRUE(DMReleaseRecord(h(), kMember, kStoredID));
  // Inside the transaction the write can be read back at once; the raised stamp alone makes the
  // record differ.
  EXPECT_NE(read(kStoredID), before);
  std::int32_t id = 0;
  ASSERT_TRUE(DMNewRecord(h(), kMember, 0, &id));
  ASSERT_NE(DMUseRecord(h(), kMember, id), nullptr);
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, id));
  // Record 100 has now been rewritten and deleted, and another one created. The abort must undo
  // all three, down to the old stamp.
  EXPECT_TRUE(DMDeleteRecord(h(), kMember, kStoredID));
  EXPECT_FALSE(read(kStoredID).has_value());
  ASSERT_TRUE(DMAbortTransaction(h()));

  EXPECT_EQ(read(kStoredID), before);
  EXPECT_FALSE(read(static_cast<std::uint32_t>(id)).has_value());
}

}  // namespace
