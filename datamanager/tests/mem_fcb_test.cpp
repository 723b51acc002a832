/*
 * Exercises the control block that keeps a member's records in memory, from filling a slot and
 * counting its uses to growing, shrinking and pinning the slot list. The slot tests work on a
 * single block with no file behind it: records come in through CreateNewRecCtl and go out through
 * RecCtlRelease followed by ReleaseRecCtl. A lookup that finds a slot leaves the list pinned, so
 * the tests pair it with ReleaseRecCtl before they expect the list to change size. Later tests use
 * whole states to show what copying carries over and how a move reaches states on the same company
 * file. The last one opens a member file on the engine and closes it with a record still held.
 */
#include "datamanager/members/mem_fcb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/dm_global.h"
#include "foundation/handles.h"
#include "schema/dm_alter_rec.h"
#include "datamanager/tests/support/member_set_fixture.h"
#include "testing/datamanager/dm_test_support.h"

namespace {

constexpr DMError kNoError{};
// A member without fix-up plans: its records are held exactly as read.
constexpr std::int16_t kPlainMember = 17;
// Covers the 16 header bytes that image() writes into, plus 32 bytes of filler that a copy must
// preserve as well.
constexpr std::uint32_t kImageLength = 48;

// A record image of `id` with change stamp `stamp` at 14, big-endian as in memory.
std::vector<std::uint8_t> image(std::uint32_t id, std::uint16_t stamp = 7) {
  // A filler other than zero makes bytes that were never copied show up in the comparisons.
  std::vector<std::uint8_t> bytes(kImageLength, 0x5A);
  codec::store_be32(bytes.data() + 8, id);
  codec::store_be16(bytes.data() + 12, 0);
  codec::store_be16(bytes.data() + 14, stamp);
  return bytes;
}

// Gives each test a block of its own that belongs to no state and has no open file, so the slot
// list can be watched without the engine.
class MEMFCBSlots : public DMStateTest {
 protected:
  void SetUp() override {
    DMStateTest::SetUp();
    // Clear sets the member number that new slots copy into fMemberFile, so it has to come before
    // the first hold.
    fBlock.Clear(kPlainMember);
  }
  void TearDown() override {
    // The block gives up its list before the base fixture takes down what it had set up.
    fBlock.Release();
    DMStateTest::TearDown();
  }

  // Takes one record into use and returns its handle, or null if that failed. The check is an
  // EXPECT because an ASSERT cannot be used in a function that returns a value. The default
  // position 0 means the record cannot be found by position, since that lookup answers none for 0.
  char** hold(std::uint32_t id, std::uint32_t position = 0) {
    const std::vector<std::uint8_t> bytes = image(id);
    char** data = nullptr;
    EXPECT_EQ(fBlock.CreateNewRecCtl(bytes.data(), kImageLength, position, data), kNoError) << id;
    return data;
  }
  // What the record operations do at the last release of a held record.
  void letGo(std::uint32_t id) {
    // The lookup pins the list when it finds the record; when it finds nothing there is no pin to
    // give back, so the early exit below is balanced.
    RECCTL* slot = fBlock.GetRecCtlByRecID(id);
    ASSERT_NE(slot, nullptr) << id;
    // The slot is emptied while the pin still keeps it in place. Giving the pin back comes second,
    // because the list cannot shrink while it is pinned.
    RecCtlRelease(*slot);
    fBlock.ReleaseRecCtl(slot);
  }

  MEMFCB fBlock;
};

TEST_F(MEMFCBSlots, AHeldRecordTakesItsImageIdentifierStampAndPosition) {
  char** data = hold(41, 9000);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(*data, image(41).data(), kImageLength), 0);
  RECCTL* slot = fBlock.GetRecCtlByRecPos(9000);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(fBlock.IsRecCtlListLocked());
  EXPECT_EQ(slot->fRecordID, 41u);
  // The caller receives the slot's own handle, not a second copy of the record.
  EXPECT_EQ(slot->fData, data);
  EXPECT_EQ(slot->fSize, kImageLength);
  EXPECT_EQ(slot->fFlags, kRecCtlInUse);
  EXPECT_EQ(slot->fMemberFile, kPlainMember);
  EXPECT_EQ(slot->fChangeStamp, 7);
  EXPECT_EQ(slot->fUseCount, 1);
  // The lookup by position took the one pin there is, so a single release unlocks the list.
  fBlock.ReleaseRecCtl(slot);
  EXPECT_FALSE(fBlock.IsRecCtlListLocked());

  EXPECT_TRUE(fBlock.IsRecCtlInUse(41));
  EXPECT_FALSE(fBlock.IsRecCtlInUse(42));
  EXPECT_FALSE(fBlock.IsRecCtlListLocked()) << "the probe gives its pin back";
  EXPECT_EQ(fBlock.GetRecCtlByRecID(0), nullptr);
  EXPECT_EQ(fBlock.GetRecCtlByRecPos(0), nullptr);
  EXPECT_EQ(fBlock.GetRecCtlByRecID(42), nullptr);
  EXPECT_FALSE(fBlock.IsRecCtlListLocked()) << "a lookup that finds nothing leaves no pin";
  std::uint32_t position = 0;
  EXPECT_EQ(fBlock.GetRecordPosition(41, position), kNoError);
  EXPECT_EQ(position, 9000u);
  EXPECT_EQ(fBlock.GetNumRecCtlInUse(), 1);
}

TEST_F(MEMFCBSlots, ARecordHeldInAReleasedSlotCarriesNothingOfTheRecordBefore) {
  // Lengths in turn, each held in the slot the one before left: shorter,
  // longer, the same; the one before was changed and positioned.
  const std::uint32_t lengths[] = {kImageLength + 40, kImageLength, kImageLength + 8, kImageLength + 8};
  // Identifiers run from 61 to 64 with lengths 88, 48, 56 and 56, and the stamp equals the
  // identifier, so a value left from the record before cannot pass for the new one.
  std::uint32_t id = 60;
  for (const std::uint32_t length : lengths) {
    SCOPED_TRACE(testing::Message() << length << " bytes");
    ++id;
    std::vector<std::uint8_t> bytes = image(id, static_cast<std::uint16_t>(id));
    // The image has 48 bytes; what the longer lengths add is filled with the identifier, so a
    // stale tail from the previous record would differ.
    bytes.resize(length, static_cast<std::uint8_t>(id));
    char** data = nullptr;
    ASSERT_EQ(fBlock.CreateNewRecCtl(bytes.data(), length, 0, data), kNoError);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(muHandleSize(data), static_cast<std::int32_t>(length));
    EXPECT_EQ(std::memcmp(*data, bytes.data(), length), 0);
    RECCTL* slot = fBlock.GetRecCtlByRecID(id);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->fFlags, kRecCtlInUse);
    EXPECT_EQ(slot->fUseCount, 1);
    EXPECT_EQ(slot->fRecordPos, 0u);
    EXPECT_EQ(slot->fSize, length);
    EXPECT_EQ(slot->fChangeStamp, id);
    EXPECT_EQ(fBlock.GetRecCtlByRecID(id - 1), nullptr) << "the record before is gone";
    fBlock.ReleaseRecCtl(slot);
    // What the record before leaves for the next one to clear.
    slot = fBlock.GetRecCtlByRecID(id);
    slot->fFlags |= kRecCtlChanged;
    slot->fRecordPos = 9000;
    fBlock.ReleaseRecCtl(slot);
    letGo(id);
    EXPECT_EQ(fBlock.GetNumRecCtlInUse(), 0);
  }
}

// Unused blocks at the end are dropped according to the last slot in use, not the number of
// records held. A single block goes only if enough free slots stay behind that last slot, which
// keeps a list near a block boundary from growing and shrinking in turn.
TEST_F(MEMFCBSlots, TheListGrowsByBlocksOfFourAndShrinksWithTwoSlotsOfSlack) {
  const struct {
    std::uint32_t held;
    std::vector<std::uint32_t> kept;   // slot numbers, counting from 1, still held at the end
    std::uint32_t capacity;
  } cases[] = {
      {4, {4}, 4},    // the first three released: nothing to drop
      {4, {}, 4},     // never below one block
      {8, {5}, 8},    // last = 5 needs both blocks
      {9, {5}, 8},    // 12 slots: last = 5 leaves two free in 8
      {9, {7}, 12},   // last = 7 would leave one free in 8: kept at 12
      {13, {1}, 4},   // more than one block to drop: shrinks at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " held");
    fBlock.Clear(kPlainMember);
    EXPECT_EQ(fBlock.GetRecCtlCapacity(), 0u);
    // A cleared list fills from its first slot, so identifier n sits in slot n and the identifiers
    // in the table double as slot numbers.
    for (std::uint32_t id = 1; id <= c.held; ++id) hold(id);
    // Rounds up to whole blocks: 9 held give 4 * (12 / 4) = 12 slots, and 13 give 4 * (16 / 4) =
    // 16.
    EXPECT_EQ(fBlock.GetRecCtlCapacity(), 4 * ((c.held + 3) / 4));
    EXPECT_EQ(fBlock.GetNumRecCtlInUse(), static_cast<std::int32_t>(c.held));
    // Releasing in rising order leaves the highest slot that goes until the end. With 9 held and 5
    // kept, the last slot in use stays 9 until the final release, which moves it to 5 and lets the
    // list go from 12 to 8.
    for (std::uint32_t id = 1; id <= c.held; ++id) {
      if (std::find(c.kept.begin(), c.kept.end(), id) == c.kept.end()) letGo(id);
    }
    EXPECT_EQ(fBlock.GetRecCtlCapacity(), c.capacity);
    // This count runs up to the last slot in use and includes the free ones before it: with slot 5
    // alone kept it is 5, although one record is held.
    EXPECT_EQ(fBlock.GetNumRecCtlInUseWithHoles(), c.kept.empty() ? 0u : c.kept.back());
    for (std::uint32_t id : c.kept) EXPECT_TRUE(fBlock.IsRecCtlInUse(id)) << "slots never move: " << id;
  }
}

// Callers work through RECCTL pointers into the list, so its size is fixed for as long as a pin is
// out. A hold that needs a new block fails in that time and can be repeated once the pin is back.
TEST_F(MEMFCBSlots, TheListNeitherGrowsNorShrinksWhilePinned) {
  for (std::uint32_t id = 1; id <= 4; ++id) hold(id);
  RECCTL* pinned = fBlock.GetRecCtlByRecID(2);
  ASSERT_NE(pinned, nullptr);
  EXPECT_FALSE(fBlock.ExpandRecCtlList());
  EXPECT_EQ(fBlock.GetNewRecCtl(), nullptr) << "every slot in use and no room to grow";
  // Starts as a non-null value so that the null checked below must have been written by the
  // failing call.
  char** data = reinterpret_cast<char**>(1);
  const std::vector<std::uint8_t> bytes = image(5);
  EXPECT_EQ(fBlock.CreateNewRecCtl(bytes.data(), kImageLength, 0, data), dmError(kDMInternal, kDMFnCreateNewRecCtl));
  EXPECT_EQ(data, nullptr);
  fBlock.ReleaseRecCtl(pinned);
  // The same record that was refused under the pin now goes in, and the list grows from 4 slots to
  // 8.
  EXPECT_NE(hold(5), nullptr);
  EXPECT_EQ(fBlock.GetRecCtlCapacity(), 8u);

  // At the pin limit the lookups answer none and the count -1.
  for (int i = 0; i < kMaxRecCtlPins; ++i) ASSERT_NE(fBlock.LockRecCtlList(), nullptr) << i;
  EXPECT_EQ(fBlock.LockRecCtlList(), nullptr);
  // The lookup and the count take a pin of their own, which is why both fail here although the
  // records are still held.
  EXPECT_EQ(fBlock.GetRecCtlByRecID(1), nullptr);
  EXPECT_EQ(fBlock.GetNumRecCtlInUse(), -1);
  for (int i = 0; i < kMaxRecCtlPins; ++i) fBlock.UnlockRecCtlList();
  EXPECT_FALSE(fBlock.IsRecCtlListLocked());
  EXPECT_EQ(fBlock.GetNumRecCtlInUse(), 5);
}

TEST_F(MEMFCBSlots, AFailedHoldLeavesNoSlot) {
  const std::vector<std::uint8_t> noIdentifier = image(0);
  const std::vector<std::uint8_t> whole = image(3);
  // The short case is one byte under the 16-byte header. Identifier 0 is reported under a
  // different function code from the other two.
  const struct {
    const char* what;
    const std::uint8_t* bytes;
    std::uint32_t length;
    DMError expected;
  } cases[] = {
      {"record identifier 0", noIdentifier.data(), kImageLength, dmError(kDMInternal, kDMAlterRecFunction)},
      {"shorter than the record header", whole.data(), 15, dmError(kDMInternal, kDMFnCreateNewRecCtl)},
      {"no image", nullptr, kImageLength, dmError(kDMInternal, kDMFnCreateNewRecCtl)},
  };
  for (const auto& c : cases) {
    char** data = reinterpret_cast<char**>(1);
    EXPECT_EQ(fBlock.CreateNewRecCtl(c.bytes, c.length, 100, data), c.expected) << c.what;
    EXPECT_EQ(data, nullptr) << c.what;
    EXPECT_EQ(fBlock.GetNumRecCtlInUse(), 0) << c.what;
    // The failed hold was given position 100, so a slot left behind would be found by position
    // even when it has no usable identifier.
    EXPECT_EQ(fBlock.GetRecCtlByRecPos(100), nullptr) << c.what;
    EXPECT_FALSE(fBlock.IsRecCtlListLocked()) << c.what;
  }
}

// Covers the use count, its agreement with the slot's flags, and the flag calls made by record
// identifier.
TEST_F(MEMFCBSlots, UsesStopAt255AndFlagsAnswerOnlyForHeldRecords) {
  hold(8);
  RECCTL* slot = fBlock.GetRecCtlByRecID(8);
  ASSERT_NE(slot, nullptr);
  char** data = nullptr;
  // The hold itself was use 1, so the loop adds 254 more to reach 255.
  for (int use = 2; use <= 255; ++use) ASSERT_EQ(RecCtlIncrementRefCnt(*slot, data), kNoError) << use;
  EXPECT_EQ(data, slot->fData);
  EXPECT_EQ(RecCtlIncrementRefCnt(*slot, data), dmError(kDMTooManyUses, kDMFnIncrementRefCnt));
  // A refused use also clears the handle, so the caller cannot go on with the one it had before.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(slot->fUseCount, 255);

  // A count without the in-use flag, and a slot in use with no count that is not new, are inconsistent.
  RECCTL odd = *slot;
  // The inconsistent combinations are set on a copy, so the held slot keeps its flags and its 255
  // uses.
  odd.fFlags = kRecCtlChanged;
  EXPECT_EQ(RecCtlIncrementRefCnt(odd, data), dmError(kDMInternal, kDMFnIncrementRefCnt));
  odd.fUseCount = 0;
  odd.fFlags = kRecCtlInUse;
  EXPECT_EQ(RecCtlIncrementRefCnt(odd, data), dmError(kDMInternal, kDMFnIncrementRefCnt));
  // A new record enters with no use and is taken into use.
  odd.fFlags = kRecCtlNew;
  EXPECT_EQ(RecCtlIncrementRefCnt(odd, data), kNoError);
  EXPECT_EQ(odd.fFlags, kRecCtlNew | kRecCtlInUse);
  EXPECT_EQ(odd.fUseCount, 1);
  fBlock.ReleaseRecCtl(slot);

  bool set = true;
  EXPECT_EQ(fBlock.GetRecordFlag(8, kRecCtlChanged, set), kNoError);
  EXPECT_FALSE(set) << "a record only read is not changed";
  EXPECT_FALSE(fBlock.HasChangedRecsInUse());
  EXPECT_EQ(fBlock.SetRecordFlag(8, kRecCtlChanged | kRecCtlWriteAtLastRelease), kNoError);
  EXPECT_EQ(fBlock.GetRecordFlag(8, kRecCtlChanged, set), kNoError);
  EXPECT_TRUE(set);
  EXPECT_TRUE(fBlock.HasChangedRecsInUse());
  EXPECT_EQ(fBlock.ClearRecordFlag(8, kRecCtlChanged), kNoError);
  // A mask of several flags answers true if one of them is set: the changed flag was just cleared,
  // but the write flag is still there.
  EXPECT_EQ(fBlock.GetRecordFlag(8, kRecCtlChanged | kRecCtlWriteAtLastRelease, set), kNoError);
  EXPECT_TRUE(set);
  EXPECT_FALSE(fBlock.IsRecCtlListLocked());

  std::uint32_t position = 5;
  EXPECT_EQ(fBlock.SetRecordFlag(9, 1), dmError(kDMInternal, kDMFnSetRecordFlag));
  EXPECT_EQ(fBlock.ClearRecordFlag(9, 1), dmError(kDMInternal, kDMFnClearRecordFlag));
  EXPECT_EQ(fBlock.GetRecordFlag(9, 1, set), dmError(kDMInternal, kDMFnGetRecordFlag));
  EXPECT_EQ(fBlock.GetRecordPosition(9, position), dmError(kDMNotFound, kDMFnGetRecordPosition));
  // A failed lookup leaves the caller's position as it was.
  EXPECT_EQ(position, 5u);

  // Closing takes the record away whatever its count, here 255, and the list keeps its one block.
  fBlock.CloseAllRecsInUse();
  EXPECT_EQ(fBlock.GetNumRecCtlInUse(), 0);
  EXPECT_EQ(fBlock.GetRecCtlCapacity(), 4u);
}

TEST_F(MEMFCBSlots, AStateClearsItsBlocksWithTheirNumbersAndCopiesNoRecords) {
  DM_GLOBAL first;
  // Block 0 stands for numbers that name no member, so the loop covers one block more than there
  // are members.
  for (std::int16_t n = 0; n <= schema::kMemberFileCount; ++n) {
    EXPECT_EQ(first.GetMemFCB(n).GetMemberFileNumber(), n);
    EXPECT_EQ(first.GetMemFCB(n).GetFileNumber(), -1);
  }
  EXPECT_EQ(&first.GetMemFCB(48), &first.GetMemFCB(0)) << "a number outside 0..47 gets the unused block";
  EXPECT_EQ(&first.GetMemFCB(-1), &first.GetMemFCB(0));

  char** data = nullptr;
  const std::vector<std::uint8_t> bytes = image(77);
  ASSERT_EQ(first.GetMemFCB(kPlainMember).CreateNewRecCtl(bytes.data(), kImageLength, 0, data), kNoError);
  EXPECT_TRUE(first.HasRecsInUse());
  EXPECT_FALSE(first.HasChangedRecsInUse());
  // A new record counts as changed even though its changed flag is not set.
  ASSERT_EQ(first.GetMemFCB(kPlainMember).SetRecordFlag(77, kRecCtlNew), kNoError);
  EXPECT_TRUE(first.HasChangedRecsInUse());

  DM_GLOBAL copy(first);
  DM_GLOBAL assigned;
  assigned = first;
  // Copy construction and assignment are separate paths and must give the same result: member
  // numbers carried over, no held records, and blocks that point to their own state instead of the
  // source.
  for (DM_GLOBAL* s : {&copy, &assigned}) {
    EXPECT_FALSE(s->HasRecsInUse()) << "held records are the connection's own";
    EXPECT_EQ(s->GetMemFCB(kPlainMember).GetMemberFileNumber(), kPlainMember);
    EXPECT_EQ(s->GetMemFCB(kPlainMember).GetCurrentClient(), s);
  }
  first.ReleaseAllMemFCB();
  EXPECT_FALSE(first.HasRecsInUse());
  EXPECT_EQ(first.GetMemFCB(kPlainMember).GetMemberFileNumber(), kPlainMember);
}

// A position in an index is shared by the states on one company file, so each block notes which
// state moved last. A state that finds another one there can tell that the position is no longer
// its own.
TEST_F(MEMFCBSlots, AMoveIsRecordedInTheBlockOfEveryStateOnTheSameCompanyFile) {
  DM_GLOBAL mover;
  ASSERT_TRUE(mover.SetDataFile("Data:Books"));
  DM_GLOBAL sharing(mover);
  DM_GLOBAL elsewhere;
  ASSERT_TRUE(elsewhere.SetDataFile("Data:Other"));
  DM_GLOBAL none;
  // Index -1 stands for all key positions, so each state starts as the last mover in its own block
  // 5. Block 6 is left alone and still answers null below.
  for (DM_GLOBAL* s : {&mover, &sharing, &elsewhere, &none}) s->GetMemFCB(5).SetLastAccessClient(-1, s);

  mover.GetMemFCB(5).SetIdxLastAccessAllClients(2, &mover);
  EXPECT_EQ(mover.GetMemFCB(5).GetLastAccessClient(2), &mover);
  EXPECT_EQ(sharing.GetMemFCB(5).GetLastAccessClient(2), &mover);
  EXPECT_EQ(sharing.GetMemFCB(5).GetLastAccessClient(3), &sharing);
  EXPECT_EQ(sharing.GetMemFCB(6).GetLastAccessClient(2), nullptr) << "only this member's blocks";
  EXPECT_EQ(elsewhere.GetMemFCB(5).GetLastAccessClient(2), &elsewhere);
  EXPECT_EQ(none.GetMemFCB(5).GetLastAccessClient(2), &none);

  sharing.GetMemFCB(5).SetIdxLastAccessAllClients(-1, &sharing);
  for (std::int16_t index = 0; index < kIsamKeyPositionCount; ++index) {
    EXPECT_EQ(mover.GetMemFCB(5).GetLastAccessClient(index), &sharing) << index;
  }
  // A state without a company file shares positions with nobody.
  none.GetMemFCB(5).SetIdxLastAccessAllClients(1, &none);
  EXPECT_EQ(mover.GetMemFCB(5).GetLastAccessClient(1), &sharing);
}

// Adds a small member file on the engine and the definition needed to open it through a state's
// own block.
class MEMFCBOnEngine : public MemberSetOnEngine {
 protected:
  void SetUp() override {
    MemberSetOnEngine::SetUp();
    // The cast assigns the base part alone; the fields that MEMFCBInit adds are filled in by the
    // lines after it.
    static_cast<IsamFCBInit&>(fInit) = smallMemberInit("memb", 0);
    fInit.fMemberFileNumber = kPlainMember;
    fInit.fZeroRecSize = 36;
    std::memcpy(fInit.fZeroRecName, "MEM ZERO REC", kZeroRecNameSize);   // 12 characters: cut to 11
    makeSmallMember(fInit);
  }
  MEMFCBInit fInit;
};

// Without force, a held record makes the close fail and the file stays open. With force the file
// is closed and the records are dropped, yet the same error comes back, so an error from a forced
// close does not mean the file is still open.
TEST_F(MEMFCBOnEngine, AForcedCloseWithAHeldRecordClosesAndStillReportsIt) {
  MEMFCB& block = state().GetMemFCB(kPlainMember);
  ASSERT_EQ(block.OpenFile(&state(), &fInit), kNoError);
  EXPECT_EQ(block.GetMemberFileNumber(), kPlainMember);
  EXPECT_EQ(block.GetZeroRecSize(), 36);
  EXPECT_STREQ(block.GetZeroRecName(), "MEM ZERO RE");
  const std::int16_t filno = block.GetFileNumber();
  ASSERT_GE(filno, 0);
  EXPECT_EQ(block.GetCurrentRecordID(), 0u) << "no current record";

  std::vector<std::uint8_t> record(kSmallRecordLength, ' ');
  codec::store_be32(record.data() + 8, 31);
  std::uint32_t position = 0;
  {
    // The lock lasts until the end of this inner block, so it covers the insert and is gone before
    // the record is held and the file closed.
    const DMIsamLockHold lock(state());
    ASSERT_EQ(block.InsertRecord(record.data(), kSmallRecordLength, &position), kNoError);
  }
  // The insert also makes the new record the current one.
  EXPECT_EQ(block.GetCurrentRecordID(), 31u);
  char** data = nullptr;
  ASSERT_EQ(block.CreateNewRecCtl(record.data(), kSmallRecordLength, position, data), kNoError);

  EXPECT_EQ(block.CloseFile(false), dmError(kDMRecordsInUse, kDMFnMemCloseFile));
  EXPECT_EQ(block.GetFileNumber(), filno) << "a refused close changes nothing";
  EXPECT_TRUE(block.IsRecCtlInUse(31));

  EXPECT_EQ(block.CloseFile(true), dmError(kDMRecordsInUse, kDMFnMemCloseFile));
  EXPECT_EQ(block.GetFileNumber(), -1);
  EXPECT_FALSE(block.HasRecsInUse());
  EXPECT_EQ(block.GetMemberFileNumber(), kPlainMember);
  EXPECT_EQ(block.CloseFile(false), kNoError) << "closed already";

  // Opening again and closing without force shows that the forced close left no held record behind
  // in the block.
  ASSERT_EQ(block.OpenFile(&state(), &fInit), kNoError);
  EXPECT_EQ(block.CloseFile(false), kNoError);
}

}  // namespace
