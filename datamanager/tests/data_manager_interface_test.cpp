/*
 * Calls the handle-based entry functions, and the object behind them, on a state that has no
 * company file open, and checks what they answer and what error they leave. A test starts a state,
 * calls with its handle, and then reads the outcome in one of two ways. DMGetError hands over the
 * current error and clears it, while stateOf(h).GetCurrentError() looks without touching it. The
 * order of the checks therefore matters: after a clearing read, a code found later must have been
 * recorded by a later call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/tests/support/test_connections.h"
#include "foundation/file_reference.h"
#include "testing/datamanager/dm_test_support.h"

namespace {

using DataManagerInterface = DMStateTest;

// Builds the whole expected error, so a comparison also pins the function number and both native
// fields; leaving the last two arguments out demands that they are 0.
DMError errorOf(std::int16_t code, std::int32_t function, std::int32_t native = 0, std::int16_t nativeCode = 0) {
  return DMError{code, function, native, nativeCode};
}

TEST_F(DataManagerInterface, GetErrorAnswersTheCurrentErrorOnceAndTheLastErrorStays) {
  const DMHandle h = start(0);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(GetDataManager().DMRebuildDataFile(h, "Data:Co:Books")) << "the engine has no rebuild";

  DMError last{};
  // Reading the last error must not clear the current one, because the DMGetError below still has
  // to find the code.
  EXPECT_TRUE(DMGetLastError(h, &last));
  EXPECT_EQ(last, errorOf(kDMEngineCallFailed, kDMFnRebuildDataFile, kIxFnIXSBLDX, kIxNoRebuild));
  EXPECT_EQ(DMGetError(h), kDMEngineCallFailed);
  EXPECT_EQ(DMGetError(h), 0) << "the read clears the current error";
  // The read clears all four fields of the current error, not just the code it returned.
  EXPECT_EQ(stateOf(h).GetCurrentError(), DMError{});
  ASSERT_TRUE(DMGetLastError(h, &last));
  EXPECT_EQ(last.fErrorCode, kDMEngineCallFailed) << "the last error outlives the read";
}

TEST_F(DataManagerInterface, AFailedHandleCheckAnswersTheCurrentStatesError) {
  EXPECT_EQ(DMGetError(0), kDMInternal) << "no current state at all";
  // Starts with four non-zero values, so the comparison below proves that the failing call
  // overwrites every field although it answers false.
  DMError copied{1, 2, 3, 4};
  EXPECT_FALSE(DMGetLastError(0, &copied));
  EXPECT_EQ(copied, errorOf(kDMInternal, 0));

  const DMHandle h = start(0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(DMGetError(0), kDMNullHandle) << "the check has just recorded it";
  // The handle lies 8 past a live one: being close to a state is not enough, it must match
  // exactly.
  EXPECT_FALSE(DMGetLastError(h + 8, &copied));
  EXPECT_EQ(copied.fErrorCode, kDMInternal) << "a handle naming no state";
  EXPECT_FALSE(DMIsFileOpen(0));
  // A full handle check of 0 would have recorded kDMNullHandle here; the code left by h + 8 shows
  // that DMIsFileOpen answered before any recording.
  EXPECT_EQ(stateOf(h).GetCurrentError().fErrorCode, kDMInternal) << "the null check of the entry touches nothing";
}

TEST_F(DataManagerInterface, GetVersionZeroesTheRecordAndSetsOnlyTheVersion) {
  const DMHandle h = start(0);
  ASSERT_NE(h, 0u);
  DMINIT_STRUCT init = startupRecord();
  EXPECT_NE(DMGetVersion(h, &init), 0);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kMajorVersion), 13);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kMinorVersion), 0);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kReleaseStage), 128);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kThirdVersion), 4);
  EXPECT_EQ(init.GetText(DMINIT_STRUCT::kVersionText, DMINIT_STRUCT::kVersionTextWidth), "13.0.4");
  // DMInitialize leaves values in both the bundle path and the engine version, but a version query
  // must leave them empty.
  EXPECT_EQ(init.GetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth), "");
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kEngineVersion), 0);
  EXPECT_EQ(DMGetVersion(0, &init), 0);
}

// Member numbers outside the table never reach a block: 0 is nobody's and
// 48 is past the last member.
TEST_F(DataManagerInterface, MemberOpenAndCloseRefuseNumbersOutsideTheTable) {
  const DMHandle h = start(0);
  ASSERT_NE(h, 0u);
  // Valid members run from 1 to 47, so 0 and 48 sit just outside either end; -1 and 32767 cover a
  // negative index and the largest 16-bit one.
  for (std::int16_t file : {std::int16_t{0}, std::int16_t{48}, std::int16_t{-1}, std::int16_t{32767}}) {
    EXPECT_FALSE(DMOpenFile(h, file)) << file;
    EXPECT_EQ(stateOf(h).GetCurrentError(), errorOf(kDMInternal, kDMFnOpenMemberFile)) << file;
    EXPECT_FALSE(DMCloseFile(h, file, true)) << file;
    // This read clears the error, so the same code found after DMGetRecordCount must have been
    // recorded by that call.
    EXPECT_EQ(DMGetError(h), kDMFileNotOpen) << file;
    EXPECT_EQ(DMGetRecordCount(h, file), 0) << file;
    EXPECT_EQ(stateOf(h).GetCurrentError(), errorOf(kDMFileNotOpen, kDMFnGetRecordCount)) << file;
  }
  EXPECT_TRUE(DMCloseFile(h, 5, false)) << "a closed member closes without fuss";
  // A count of 0 could also mean an empty member; the kDMFileNotOpen recorded with it tells the
  // two apart.
  EXPECT_EQ(DMGetRecordCount(h, 5), 0);
  EXPECT_EQ(DMGetError(h), kDMFileNotOpen);
}

// With no company file there is no user to count, no lock, no transaction;
// nothing of it may look like a success.
TEST_F(DataManagerInterface, WithoutACompanyFileTheStateAnswersNone) {
  const DMHandle h = start(0);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(DMIsFileOpen(h));
  EXPECT_EQ(DMCountUsers(h), 0);
  EXPECT_FALSE(DMIsFileLocked(h));
  EXPECT_TRUE(DMHasExclusiveAccess(h)) << "no registry entry is exclusive";
  EXPECT_FALSE(GetDataManager().DMSetExclusiveAccess(h, false)) << "not the sole user of anything";
  EXPECT_FALSE(DMBeginTransaction(h));
  EXPECT_EQ(stateOf(h).GetCurrentError().fErrorCode, kDMInternal) << "the controller is not set up";
  EXPECT_FALSE(DMIsInTransaction(h));
  EXPECT_FALSE(DMCommitTransaction(h));
  EXPECT_FALSE(DMAbortTransaction(h));
  std::int32_t position = 0;
  EXPECT_EQ(DMGetFirstRollbackRecord(h, &position), nullptr);
  // The position pointer itself is null here, and the call must answer null without writing
  // through it.
  EXPECT_EQ(DMGetNextRollbackRecord(h, nullptr), nullptr);
  EXPECT_EQ(stateOf(h).GetCurrentError().fErrorCode, kDMInternal);
}

// The operations that do nothing in a server answer so through the object
// the entry functions reach; the server replaces the client count.
TEST_F(DataManagerInterface, ServerOperationsAnswerThroughTheSameObject) {
  const DMHandle h = start(0);
  ASSERT_NE(h, 0u);
  DM& dm = GetDataManager();
  EXPECT_EQ(GetExternalDM(), &dm);
  EXPECT_EQ(dm.DMCountClients(h), 0);
  TestConnections connections;
  // Both connections point to one state, so an answer of 2 shows that connections are counted, not
  // distinct states.
  TestConnections::map()[901] = &stateOf(h);
  TestConnections::map()[902] = &stateOf(h);
  EXPECT_EQ(dm.DMCountClients(h), 2) << "every accepted connection counts";
  EXPECT_EQ(dm.DMCountClients(0), 0);
  // The map is reached through a static function and outlives this test, so entries left in it
  // would point to an ended state.
  TestConnections::map().clear();

  EXPECT_FALSE(dm.DMConnect(h, "server", 1, nullptr));
  EXPECT_FALSE(dm.DMConnected(h));
  EXPECT_EQ(dm.DMGetDatabaseNameList(h), nullptr);
  EXPECT_FALSE(dm.DMHasEnoughFreeSpace(h)) << "not built: never a pretended success";
  FileSpec file("Data:Co:Books");
  EXPECT_FALSE(DMMoveFile(h, file, FileSpec("Data:Elsewhere")));
}

}  // namespace
