/*
 * Checks how a member hands out record and set identifiers from its two stored counters. A test
 * puts a counter and some records in place, asks for an identifier or a resynchronisation, and
 * then compares the answer, the error and the counter afterwards. The table-driven tests run their
 * rows on one member, so each row removes its records before the next begins. Refusals must leave
 * the counter as it was.
 */
#include "datamanager/records/record_ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/tests/support/record_ops_fixture.h"

namespace {

// Member 7 ("ctran") gathers its lines in sets under index 2.
constexpr std::int16_t kSetMember = 7;

class RecordIDs : public RecordOpsFixture {
 protected:
  // The -1 cannot pass for an identifier if the call leaves it unwritten. EXPECT is used because a
  // fatal ASSERT cannot return a value.
  std::int32_t nextRecordID() {
    std::int32_t id = -1;
    EXPECT_EQ(dmGetNextRecID(member(), &id), kTransOK);
    return id;
  }
};

TEST_F(RecordIDs, AFreshFileHandsOutOneThenTwoAndStoresTheCounterLittleEndian) {
  EXPECT_EQ(nextRecordID(), 1);
  EXPECT_EQ(nextRecordID(), 2);
  // Offsets 20 and 28 of the stored image: next record 3, next set still 0.
  const std::vector<std::uint8_t> image = zeroRecord(kMember);
  // The 3 sits in the first of the sixteen bytes; stored big-endian it would come later. The other
  // fifteen zeros also show that the set counter was not touched.
  const std::uint8_t counters[16] = {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(image.data() + 20, counters, sizeof counters), 0);

  EXPECT_EQ(DMGetNextSetID(h(), kSetMember), 1);
  EXPECT_EQ(DMGetNextSetID(h(), kSetMember), 2);
  // Taking set identifiers moves the set counter only; the record counter stays at 1.
  EXPECT_EQ(counter(kSetMember, kSetIDMode), 3);
  EXPECT_EQ(counter(kSetMember, kRecordIDMode), 1);
}

// One row of the probe. With 2 stored and records 1 to 3 present, 2 and 3 are taken, so 4 is
// handed out and 5 stored.
struct ProbeCase {
  const char* what;
  std::int32_t stored;
  std::vector<std::uint32_t> present;
  std::int32_t handedOut;
  std::int32_t storedAfter;
};

TEST_F(RecordIDs, AllocationProbesFromTheCounterAndWrapsBelowTheLimit) {
  // Where 2147483639 is in use, the next candidate would be 2147483640, the limit, so the search
  // goes on at 1.
  const ProbeCase cases[] = {
      {"records 1 to 3, counter lagging at 2", 2, {1, 2, 3}, 4, 5},
      {"one below the limit in use", 2147483639, {2147483639}, 1, 2},
      {"the limit itself is read as 1", 2147483640, {}, 1, 2},
      {"above the limit is read as 1", 2147483647, {}, 1, 2},
      {"a negative counter is read as 1", -5, {1}, 2, 3},
      {"the stored 0 of a new member counts as 1", 0, {}, 1, 2},
      {"a counter ahead of the records is taken as it is", 7, {1}, 7, 8},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t id : c.present) ASSERT_EQ(insert(image(id, 3)), kTransOK);
    setCounter(kMember, kRecordIDMode, c.stored);
    EXPECT_EQ(nextRecordID(), c.handedOut);
    EXPECT_EQ(counter(kMember, kRecordIDMode), c.storedAfter);
    // Records 1 to 3 left over from the first row would make the second answer 4 instead of 1.
    for (std::uint32_t id : c.present) ASSERT_EQ(remove(id), kTransOK);
  }
}

// One row of the resynchronisation. Records up to 3 with 1 given store 4; record 5 with 9 given
// stores 10.
struct ReSyncCase {
  const char* what;
  std::vector<std::uint32_t> present;
  std::int32_t given;
  DMError outcome;
  std::int32_t storedAfter;
};

TEST_F(RecordIDs, ReSyncMovesTheCounterPastTheLargerOfTheGivenAndTheHighest) {
  const DMError none{};
  const ReSyncCase cases[] = {
      {"an empty member", {}, 10, none, 11},
      {"records above the given identifier, the counter moving down", {1, 2, 3}, 1, none, 4},
      {"the given identifier above the records", {5}, 9, none, 10},
      {"the highest one below the limit: the probe goes on at 1", {2147483639}, 0, none, 1},
      {"the limit itself given on an empty member", {}, 2147483640, none, 1},
      {"above the limit", {}, 2147483641, dmError(kDMAllIDsUsed, kDMFnReSyncNextID), 50},
      {"the largest value: no overflow", {}, 2147483647, dmError(kDMAllIDsUsed, kDMFnReSyncNextID), 50},
  };
  for (const ReSyncCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t id : c.present) ASSERT_EQ(insert(image(id, 3)), kTransOK);
    // No successful row ends at 50, so a 50 read back proves that a refused call wrote nothing.
    setCounter(kMember, kRecordIDMode, 50);
    EXPECT_EQ(c.outcome.fErrorCode == 0, DMReSyncNextRecID(h(), kMember, c.given));
    EXPECT_EQ(lastError(), c.outcome);
    EXPECT_EQ(counter(kMember, kRecordIDMode), c.storedAfter);
    for (std::uint32_t id : c.present) ASSERT_EQ(remove(id), kTransOK);
    error();
  }
}

TEST_F(RecordIDs, SetIdentifiersProbeTheSetIndex) {
  ASSERT_EQ(insert(image(1, 5, kSetMember), kSetMember), kTransOK);
  std::int32_t inUse = 0;
  ASSERT_EQ(dmGetLastSetID(member(kSetMember), inUse), kTransOK);
  // The identifier comes from the index rather than being assumed. It must lie below the last
  // probed one, or the search for its successor would wrap.
  ASSERT_GT(inUse, 0);
  ASSERT_LT(inUse, kLastProbedID);

  setCounter(kSetMember, kSetIDMode, inUse);
  EXPECT_EQ(DMGetNextSetID(h(), kSetMember), inUse + 1);
  // No record was stored under the identifier just handed out, so the highest in the index is
  // still inUse and the counter returns to inUse + 1.
  EXPECT_TRUE(DMReSyncNextSetID(h(), kSetMember, 0));
  EXPECT_EQ(counter(kSetMember, kSetIDMode), inUse + 1);
}

TEST_F(RecordIDs, TheOperationsRefuseWhatTheyCannotServe) {
  // No set index on member 5.
  EXPECT_EQ(DMGetNextSetID(h(), 5), 0);
  EXPECT_EQ(lastError(), dmError(kDMInternal, kDMFnNoSetIndex));
  EXPECT_FALSE(DMReSyncNextSetID(h(), 5, 3));
  EXPECT_EQ(lastError(), dmError(kDMInternal, kDMFnNoSetIndex));

  // Member numbers without an open block, inside and outside 1 to 47.
  ASSERT_EQ(member(3).CloseFile(true), kTransOK);
  for (std::int16_t file : {std::int16_t{3}, std::int16_t{0}, std::int16_t{48}, std::int16_t{-1}}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(DMGetNextSetID(h(), file), 0);
    EXPECT_EQ(lastError(), dmError(kDMFileNotOpen, 0));
    EXPECT_FALSE(DMReSyncNextRecID(h(), file, 3));
    EXPECT_EQ(lastError(), dmError(kDMFileNotOpen, 0));
  }

  registerShared();
  EXPECT_EQ(DMGetNextSetID(h(), kSetMember), 0);
  EXPECT_EQ(lastError(), dmError(kDMNoWriteAccess, kDMFnGetNextSetID));
  EXPECT_EQ(counter(kSetMember, kSetIDMode), 0);
}

// Success does not reset an earlier error, so callers must judge by the returned value.
TEST_F(RecordIDs, ASuccessfulSetIdentifierLeavesTheCurrentErrorAsItWas) {
  EXPECT_FALSE(DMReSyncNextSetID(h(), 5, 3));
  EXPECT_EQ(DMGetNextSetID(h(), kSetMember), 1);
  EXPECT_EQ(error(), kDMInternal);
}

class RecordIDsInTransactions : public RecordIDs {
 protected:
  // The flag is set in the constructor because the test framework runs SetUp after it.
  RecordIDsInTransactions() { fUseTransactions = true; }
};

// Two begins and one abort leave the outer transaction open but aborted. The second abort ends it,
// and the first identifier is still 1.
TEST_F(RecordIDsInTransactions, NothingIsHandedOutInsideAnAbortedTransaction) {
  ASSERT_TRUE(DMBeginTransaction(h()));
  ASSERT_TRUE(DMBeginTransaction(h()));
  ASSERT_TRUE(DMAbortTransaction(h()));
  std::int32_t id = -1;
  EXPECT_EQ(dmGetNextRecID(member(), &id), dmError(kDMTransAborted, kDMFnGetNextID));
  EXPECT_EQ(dmReSyncNextRecID(member(), 10), dmError(kDMTransAborted, kDMFnReSyncNextID));
  EXPECT_EQ(counter(kMember, kRecordIDMode), 1);
  ASSERT_TRUE(DMAbortTransaction(h()));
  EXPECT_EQ(nextRecordID(), 1);
}

}  // namespace
