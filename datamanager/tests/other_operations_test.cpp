// The Data Manager's operations on the company file as a whole: the user
// file lock and its refusals, the lock file's users, the country code, and
// the errors they leave for DMGetError and DMGetLastError.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/tests/support/dm_operations_fixture.h"
#include "foundation/handles.h"

namespace {

constexpr char kBooks[] = "Books";

// A user record as the notification layer fills it.
IMNodeStored nodeOf(std::int32_t id, const char* name, std::int16_t kind, std::uint8_t protocol = 1) {
  IMNodeStored node;
  node.bytes[IMNodeStored::kRecordVersion] = 2;
  // The default protocol matches the other registered user's; a case passes 2 to provoke the
  // protocol refusal.
  node.bytes[IMNodeStored::kProtocol] = protocol;
  node.Set32(IMNodeStored::kUserID, id);
  node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, name);
  node.Set16(IMNodeStored::kNodeKind, kind);
  return node;
}

// The company file open on the fixture's connection, shared through the
// registry (so that writing takes the user file lock), with transactions.
class OtherOperations : public DMOperationsFixture {
 protected:
  void SetUp() override {
    DMOperationsFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this one has to stop
    // by itself before it uses the state.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(state().SetDatabaseName(kBooks));
    // No state of its own: the entry only says "shared"; the connection's
    // end takes its one user and the entry away.
    ASSERT_TRUE(DM_GLOBAL::m_databases.AddDatabaseEntry(kBooks, nullptr, false));
    DM_GLOBAL::m_databases.AddUser(kBooks);
    // Kept in the fixture so that a test can hold the same record again after it has been
    // released.
    fRecord = image(1, 7);
  }

  // A record of member 1 held by the connection.
  void holdRecord() {
    char** data = nullptr;
    ASSERT_EQ(member().CreateNewRecCtl(fRecord.data(), size(fRecord), 0, data).fErrorCode, 0);
  }

  std::vector<std::uint8_t> fRecord;
};

// Runs the operations as one sequence on one connection. Each case starts from the locks,
// transaction and held records that the cases before it left, so the order of the table matters
// and a case cannot be moved or removed on its own.
TEST_F(OtherOperations, EdgeCasesAnswerAndRecordAsTheyShould) {
  // Another connection of the same company file, sharing its slots.
  FileLockFile other;
  ASSERT_EQ(other.OpenFile("Data:", kBooks, 2), FileLockFile::kOpened);
  // With common lock slots, a lock taken through this object stands in the way of the fixture's
  // connection.
  ASSERT_TRUE(other.UseFileLocks(state().GetLockFile().GetFileLocks()));

  struct Case {
    const char* what;
    // The operations are stored as functions so that they run one by one in the loop and not while
    // the table is being built.
    std::function<bool()> op;
    bool answer;
    DMError recorded;      // {} for success
    bool lockedAfter;      // DMIsFileLocked afterwards
  };
  // The number of holds on the user file lock explains the answers. It goes to 1 with "lock once",
  // 2 inside the transaction, back to 1, and stays 1 when the last unlock is refused. After the
  // commit it goes to 2 again, then 1, stays 1 while a record is held, and reaches 0 once the
  // record is closed. The next unlock therefore fails, and a lock inside a new transaction is
  // refused.
  const Case cases[] = {
      {"lock with a record held", [&] { holdRecord(); return dm().DMLockFile(h()); }, false,
       dmError(kDMRecordsInUse, kDMFnLockFile), false},
      {"lock while another connection holds it",
       [&] { member().CloseAllRecsInUse(); return other.Lock(kLockSlotUserFile) && dm().DMLockFile(h()); }, false,
       dmError(kDMFileLockRefused, kDMFnLockFile), false},
      {"lock once", [&] { return other.CloseFile(2) && dm().DMLockFile(h()); }, true, {}, true},
      {"lock in a transaction while writing is allowed",
       [&] { return dm().DMBeginTransaction(h()) && dm().DMLockFile(h()); }, true, {}, true},
      {"unlock of a lock held twice, inside the transaction", [&] { return dm().DMUnlockFile(h()); }, true, {},
       true},
      {"unlock of the last hold inside the transaction", [&] { return dm().DMUnlockFile(h()); }, false,
       dmError(kDMInTransaction, kDMFnUnlockFile), true},
      {"lock twice, records held", [&] {
         // The commit comes first to leave the transaction. The record held next does not stop the
         // lock, as it did in the first case, because the connection already has a hold and this
         // one is added to it.
         const bool committed = dm().DMCommitTransaction(h());
         holdRecord();
         return committed && dm().DMLockFile(h());
       }, true, {}, true},
      {"unlock with records held while a hold remains", [&] { return dm().DMUnlockFile(h()); }, true, {}, true},
      {"unlock of the last hold with records held", [&] { return dm().DMUnlockFile(h()); }, false,
       dmError(kDMRecordsInUse, kDMFnUnlockFile), true},
      {"unlock of the last hold", [&] { member().CloseAllRecsInUse(); return dm().DMUnlockFile(h()); }, true, {},
       false},
      {"unlock without a hold", [&] { return dm().DMUnlockFile(h()); }, false,
       dmError(kDMFileUnlockFailed, kDMFnUnlockFile), false},
      {"lock inside a transaction without write access",
       [&] { return dm().DMBeginTransaction(h()) && dm().DMLockFile(h()); }, false,
       dmError(kDMInTransaction, kDMFnLockFile), false},
      {"rebuild", [&] { return dm().DMAbortTransaction(h()) && dm().DMRebuildDataFile(h(), "Data:Books"); }, false,
       {kDMEngineCallFailed, kDMFnRebuildDataFile, kIxFnIXSBLDX, kIxNoRebuild}, false},
      {"member 48 opened", [&] { return dm().DMOpenFile(h(), 48); }, false,
       dmError(kDMInternal, kDMFnOpenMemberFile), false},
      {"member 48 checked", [&] { return dm().DMVerifyFile(h(), 48); }, false,
       dmError(kDMFileNotOpen, kDMFnVerifyFile), false},
      {"member 1 checked", [&] { return dm().DMVerifyFile(h(), 1); }, true, {}, false},
      {"country code set", [&] { return dm().DMSetCountryCode(h(), 15) && dm().DMGetCountryCode(h()) == 15; },
       true, {}, false},
      {"registration without a record", [&] { return dm().DMRegisterUser(h(), 0, nullptr, 2); }, false,
       dmError(kDMInternal, kDMFnRegisterUser), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.op(), c.answer);
    // Checked after refusals too: a refused unlock must leave the file locked and a refused lock
    // must leave it free.
    EXPECT_EQ(dm().DMIsFileLocked(h()), c.lockedAfter);
    if (c.recorded.fErrorCode == 0) {
      EXPECT_EQ(DMGetError(h()), 0);
      continue;
    }
    // Reading the current error also clears it, so the value is compared on the first read and the
    // second must give 0. The last error is kept apart and survives both reads.
    EXPECT_EQ(DMGetError(h()), c.recorded.fErrorCode);
    EXPECT_EQ(DMGetError(h()), 0) << "the first read clears the current error";
    EXPECT_EQ(last(), c.recorded) << "the last error stays";
  }

  // Handle 0 names no connection, so the error cannot be stored with one and is read back through
  // handle 0 as well.
  EXPECT_FALSE(dm().DMLockFile(0));
  EXPECT_EQ(DMGetError(0), kDMNullHandle) << "the current state's error, which the check has just set";
}

// Under shared use, the held record and the open transaction would each refuse this lock, and both
// would refuse the last unlock. With exclusive use the connection may write already, so neither is
// checked.
TEST_F(OtherOperations, ExclusiveUseLocksWithoutCheckingHeldRecords) {
  DM_GLOBAL::m_databases.SetExclusiveAccess(kBooks, true);
  holdRecord();
  ASSERT_TRUE(dm().DMBeginTransaction(h()));
  EXPECT_TRUE(dm().DMLockFile(h())) << "writing is allowed already: the lock is only counted";
  EXPECT_TRUE(dm().DMUnlockFile(h())) << "exclusive use remains after the unlock";
  EXPECT_FALSE(dm().DMIsFileLocked(h()));
  ASSERT_TRUE(dm().DMAbortTransaction(h()));
}

TEST_F(OtherOperations, RegistrationResultsBecomeTheConnectionsCodes) {
  // Each case registers one record on the fixture's connection (kind 1),
  // with the other connection registered as given first.
  FileLockFile second;
  ASSERT_EQ(second.OpenFile("Data:", kBooks, 3), FileLockFile::kOpened);
  // Takes identifier 30000 and protocol 1, which the duplicate and protocol cases below run into.
  ASSERT_EQ(second.RegisterUser(nodeOf(30000, "App", 3, 1), 3), FileLockFile::kRegistered);
  struct Case {
    const char* what;
    IMNodeStored node;
    std::int16_t kind;
    std::int16_t code;
  };
  // The refused registrations come first and must leave nothing behind, so that the last case can
  // still register identifier 5 on the same connection.
  const Case cases[] = {
      {"kind 0", nodeOf(5, "Ann", 1), 0, kDMRegisterBadKind},
      {"the other user's id", nodeOf(30000, "Ann", 1), 1, kDMRegisterDuplicate},
      {"another protocol", nodeOf(5, "Ann", 1, 2), 1, kDMRegisterProtocol},
      {"kind 2 beside this kind-1 user", nodeOf(5, "Ann", 2), 2, kDMRegisterKindConflict},
      {"kind 1", nodeOf(5, "Ann", 1), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dm().DMRegisterUser(h(), 0, &c.node, c.kind), c.code == 0);
    // A registration that succeeds leaves the last error empty, even after the refusals before it.
    EXPECT_EQ(last(), c.code == 0 ? DMError{} : dmError(c.code, kDMFnRegisterUser));
  }

  char** ids = dm().DMGetNodeStoredUserIDs(h());
  ASSERT_NE(ids, nullptr);
  // Two identifiers of 4 bytes each; a refused registration that had left an entry would make the
  // handle larger.
  ASSERT_EQ(muHandleSize(ids), 8);
  std::int32_t id[2] = {};
  std::memcpy(id, *ids, sizeof id);
  // The sum, 30000 + 5, holds whichever of the two comes first.
  EXPECT_EQ(id[0] + id[1], 30005) << "both registered users, in file order";
  // The handle belongs to the caller, who has to dispose of it; the same goes for the record list
  // below.
  muDisposeHandle(ids);

  char** records = dm().DMGetNodeStoredList(h());
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(muHandleSize(records), 2 * 52);
  IMNodeStored mine = nodeOf(5, "Ann", 1);
  // Each record takes 52 bytes, so the second starts at offset 52. Both places are tried because
  // the order is not assumed.
  const bool found = std::memcmp(*records, mine.bytes, 52) == 0 || std::memcmp(*records + 52, mine.bytes, 52) == 0;
  EXPECT_TRUE(found) << "the record as registered, in host order";
  muDisposeHandle(records);

  EXPECT_TRUE(dm().DMSetNotificationsRequested(h(), 5, true));
  // Identifier 77 was never registered, so there is no entry in which the request could be noted.
  EXPECT_FALSE(dm().DMSetNotificationsRequested(h(), 77, true));
  EXPECT_EQ(last(), dmError(kDMInternal, kDMFnSetNotificationsRequested));
  EXPECT_TRUE(dm().DMBroadcastEvents(h())) << "the notification layer is switched off";
  EXPECT_TRUE(dm().DMUnregisterUser(h()));
  EXPECT_EQ(DMGVar->AddUpdateAllEvent(), DMError{});
  EXPECT_TRUE(second.CloseFile(3));
}

TEST_F(OtherOperations, TheCountryCodeTravelsWithTheState) {
  ASSERT_TRUE(dm().DMSetCountryCode(h(), 32002));
  DM_GLOBAL copy(state());
  EXPECT_EQ(copy.GetCountryCode(), 32002);
  DM_GLOBAL assigned(state());
  // The target first gets a different code, so that finding 32002 afterwards proves the assignment
  // carried it over.
  assigned.SetCountryCode(2);
  // The name is emptied before the assignment for the same reason as at the end of the test: this
  // copy has no counted user to give up.
  assigned.SetDatabaseName("");
  assigned = copy;
  EXPECT_EQ(assigned.GetCountryCode(), 32002);
  // Copies of the connection count no user of their own: their ends must
  // not take the connection's.
  copy.SetDatabaseName("");
  assigned.SetDatabaseName("");
  // The answer alone does not tell a refused handle from a stored code of 0.
  EXPECT_EQ(dm().DMGetCountryCode(0), 0) << "a failed handle check answers 0";
}

}  // namespace
