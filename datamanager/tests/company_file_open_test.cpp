// Several connections on one company file: first opens and joins, the
// counts of the registry and the lock file, exclusive use, the connection
// limit, backups, and the closes that keep or end the engine side.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "datamanager/tests/support/connection_fixture.h"
#include "foundation/file.h"
#include "foundation/posix_fs.h"
#include "isam/core/registry.h"
#include "serverfolders/server_folders.h"

namespace {

class CompanyFileOpen : public ConnectionFixture {
 protected:
  // The POSIX path of an item of the company file's folder "Data:".
  static std::string beside(const char* name) {
    foundation::ResolvedPath resolved;
    EXPECT_EQ(foundation::ResolveMacPath((std::string("Data:") + name).c_str(), &resolved), kFsNoErr);
    return resolved.posix;
  }
  static bool exists(const std::string& posix) { return std::ifstream(posix).good(); }
};

TEST_F(CompanyFileOpen, AFirstOpenAndAJoinShareOneEngineFileUntilTheLastClose) {
  const int a = connect();
  const int b = connect();
  DM_GLOBAL* before = &conn(a);
  ASSERT_TRUE(open(a)) << error(a);
  // The first opener's connection carries a new state with an instance of its own.
  EXPECT_NE(&conn(a), before);
  EXPECT_EQ(DMGVar, &conn(a));
  EXPECT_GT(conn(a).GetInstance(), 0);
  EXPECT_GE(conn(a).GetIsamFileNumber(), 0);
  EXPECT_TRUE(DMIsFileOpen(handle(a)));
  EXPECT_EQ(registered(), 1u);
  EXPECT_EQ(userCount(), "1");
  EXPECT_TRUE(exists(beside("Lock0001.flk")));
  EXPECT_TRUE(exists(beside("Access51.flk")));

  ASSERT_TRUE(open(b)) << error(b);
  EXPECT_EQ(conn(b).GetIsamFileNumber(), conn(a).GetIsamFileNumber());
  EXPECT_STREQ(conn(b).GetIXRegName(), conn(a).GetIXRegName());
  EXPECT_EQ(conn(b).GetLockFile().GetFileLocks(), conn(a).GetLockFile().GetFileLocks());
  EXPECT_EQ(registered(), 2u);
  EXPECT_EQ(DM_GLOBAL::m_databases.GetOpenDatabaseCount(), 1u);
  EXPECT_EQ(userCount(), "2");
  EXPECT_EQ(DMCountUsers(handle(a)), 2);
  EXPECT_FALSE(DMSetExclusiveAccess(handle(a), true));
  EXPECT_FALSE(DMHasExclusiveAccess(handle(b)));

  // Closing inside a transaction needs force.
  ASSERT_TRUE(DMBeginTransaction(handle(b)));
  EXPECT_FALSE(DMCloseDataFile(handle(b), false));
  EXPECT_EQ(error(b), kDMInTransaction);
  EXPECT_GE(conn(b).GetIsamFileNumber(), 0);
  ASSERT_TRUE(DMCloseDataFile(handle(b), true));

  // The second-to-last close keeps the engine side for the other, and keeps
  // nothing of the file itself.
  EXPECT_EQ(conn(b).GetIsamFileNumber(), -1);
  EXPECT_FALSE(DMIsFileOpen(handle(b)));
  EXPECT_EQ(conn(b).GetMemFCB(1).GetFileNumber(), -1);
  EXPECT_EQ(registered(), 1u);
  EXPECT_EQ(userCount(), "1");
  EXPECT_EQ(DMGetRecordCount(handle(a), 1), 0);
  EXPECT_EQ(conn(a).GetCurrentError().fErrorCode, 0);
  EXPECT_TRUE(DMSetExclusiveAccess(handle(a), true));
  EXPECT_TRUE(DMHasExclusiveAccess(handle(a)));

  // The last close ends the engine side, the markers, the lock file and the entry.
  const std::string instance = conn(a).GetIXRegName();
  ASSERT_TRUE(DMCloseDataFile(handle(a), false)) << error(a);
  EXPECT_EQ(conn(a).GetIsamFileNumber(), -1);
  EXPECT_FALSE(exists(beside("Lock0001.flk")));
  EXPECT_FALSE(exists(beside("Access51.flk")));
  EXPECT_EQ(DM_GLOBAL::m_databases.GetOpenDatabaseCount(), 0u);
  EXPECT_EQ(DM_GLOBAL::m_databases.GetUserCount(), 0u);
  EXPECT_EQ(userCount(), "0");

  // The next open is a first open again, on an instance never used before;
  // the old instance ends with the last state that names it.
  ASSERT_TRUE(open(b)) << error(b);
  EXPECT_GT(conn(b).GetInstance(), conn(a).GetInstance());
  EXPECT_EQ(registered(), 1u);
  disconnect(a);
  EXPECT_EQ(GETISAM(instance.c_str()), nullptr);
  const std::string second = conn(b).GetIXRegName();
  disconnect(b);
  EXPECT_EQ(GETISAM(second.c_str()), nullptr);
  EXPECT_EQ(DM_GLOBAL::m_databases.GetUserCount(), 0u);
}

TEST_F(CompanyFileOpen, InstanceNumbersGoOnPastSixteenBits) {
  const std::int32_t saved = DM_GLOBAL::m_appInstance;
  DM_GLOBAL::m_appInstance = 65535;
  const int a = connect();
  ASSERT_TRUE(open(a)) << error(a);
  EXPECT_EQ(conn(a).GetInstance(), 65535);
  ASSERT_TRUE(DMCloseDataFile(handle(a), false));
  // Sixteen bits would wrap to 0, the first state's instance, whose name is taken.
  ASSERT_TRUE(open(a)) << error(a);
  EXPECT_EQ(conn(a).GetInstance(), 65536);
  EXPECT_STREQ(conn(a).GetIXRegName(), "TAVODM0010000RN");
  DM_GLOBAL::m_appInstance = std::max(saved, DM_GLOBAL::m_appInstance);
}

TEST_F(CompanyFileOpen, ExclusiveUseShutsOutJoinsUntilTheSoleUserSharesIt) {
  const int a = connect();
  const int b = connect();
  ASSERT_TRUE(open(a, true)) << error(a);
  for (const bool exclusive : {false, true}) {
    EXPECT_FALSE(open(b, exclusive));
    EXPECT_EQ(error(b), kDMFileInUse);
    EXPECT_EQ(function(b), kDMFnJoinDataFile);
    EXPECT_EQ(conn(b).GetIsamFileNumber(), -1);
    EXPECT_EQ(registered(), 1u);
  }
  ASSERT_TRUE(DMSetExclusiveAccess(handle(a), false));
  ASSERT_TRUE(open(b)) << error(b);
  // Exclusive use is refused while others have the file open.
  const int c = connect();
  EXPECT_FALSE(open(c, true));
  EXPECT_EQ(error(c), kDMFileInUse);
  EXPECT_EQ(registered(), 2u);
}

TEST_F(CompanyFileOpen, ReopeningClosesTheConnectionsFileOnItsOwnInstanceFirst) {
  const int a = connect();
  const int b = connect();
  ASSERT_TRUE(open(a));
  ASSERT_TRUE(open(b));
  // A joiner opening again, and the first opener opening again while the
  // other holds the file: each is counted once, in the registry and the lock file.
  ASSERT_TRUE(open(b)) << error(b);
  ASSERT_TRUE(open(a)) << error(a);
  EXPECT_EQ(registered(), 2u);
  EXPECT_EQ(DMCountUsers(handle(a)), 2);
  EXPECT_EQ(conn(a).GetIsamFileNumber(), conn(b).GetIsamFileNumber());
  disconnect(b);
  EXPECT_EQ(registered(), 1u);
  EXPECT_GE(conn(a).GetIsamFileNumber(), 0);
  EXPECT_EQ(DMGetRecordCount(handle(a), 1), 0);
  EXPECT_EQ(conn(a).GetCurrentError().fErrorCode, 0);
  disconnect(a);
  EXPECT_EQ(DM_GLOBAL::m_databases.GetUserCount(), 0u);
}

TEST_F(CompanyFileOpen, TheSixteenthConnectionStopsEveryOpen) {
  const int a = connect();
  ASSERT_TRUE(open(a));
  while (clientCount() < kDMMaxConnections - 1) connect();
  const int b = connect();
  for (const int s : {b, a}) {
    EXPECT_FALSE(open(s));
    EXPECT_EQ(error(s), kDMConnectionLimit);
  }
  // The refused reopen left the file as it was.
  EXPECT_GE(conn(a).GetIsamFileNumber(), 0);
  EXPECT_EQ(registered(), 1u);
  disconnect(b);
  EXPECT_TRUE(open(a)) << error(a);
}

TEST_F(CompanyFileOpen, AJoinDuringABackupIsRefusedAndLeavesNothing) {
  const int a = connect();
  const int b = connect();
  ASSERT_TRUE(open(a));
  ASSERT_TRUE(conn(a).GetLockFile().Lock(kLockSlotBackup));
  EXPECT_FALSE(open(b));
  EXPECT_EQ(error(b), kDMBackupRunning);
  EXPECT_EQ(function(b), kDMFnOpenDataFileInternal);
  EXPECT_EQ(conn(b).GetIsamFileNumber(), -1);
  EXPECT_FALSE(DMIsFileOpen(handle(b)));
  EXPECT_EQ(registered(), 1u);
  EXPECT_EQ(DMCountUsers(handle(a)), 1);
  ASSERT_TRUE(conn(a).GetLockFile().Unlock(kLockSlotBackup));
  EXPECT_TRUE(open(b)) << error(b);
}

TEST_F(CompanyFileOpen, FailedOpensLeaveTheConnectionWithoutAFile) {
  const int a = connect();
  const struct {
    const char* what;
    const char* path;
    bool transactions;
    std::int16_t kind;
    std::int16_t code;
  } cases[] = {
      // The engine answers a missing file as one it cannot open (IX_OPEN_FAILED).
      {"no such company file", "Data:Ledger", true, 1, kDMFileInUse},
      {"no path", "", true, 1, kDMBadPath},
      {"a kind no count takes", kBooksPath, true, 4, kDMLockFileOpenFailed},
      {"shared without transactions", kBooksPath, false, 1, kDMSharedWithoutTrans},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DMOpenDataFile(handle(a), c.path, "", false, c.transactions, c.kind));
    EXPECT_EQ(error(a), c.code);
    EXPECT_EQ(conn(a).GetIsamFileNumber(), -1);
    EXPECT_FALSE(DMIsFileOpen(handle(a)));
    EXPECT_EQ(DM_GLOBAL::m_databases.GetOpenDatabaseCount(), 0u);
    EXPECT_FALSE(exists(beside("Lock0001.flk")));
  }
  // The name defaults to the path's file name, which joins find.
  ASSERT_TRUE(DMOpenDataFile(handle(a), kBooksPath, nullptr, false, true, 1)) << error(a);
  const int b = connect();
  ASSERT_TRUE(open(b));
  EXPECT_EQ(registered(), 2u);
}

TEST_F(CompanyFileOpen, AStateThatIsNoConnectionsGetsNoFileAndNoNewState) {
  const std::size_t live = DM_GLOBAL::CountLive();
  EXPECT_FALSE(DMOpenDataFile(fHandle, kBooksPath, kBooks, false, true, 1));
  EXPECT_EQ(DMGVar, &state());
  EXPECT_EQ(state().GetCurrentError().fErrorCode, kDMNewStateMade);
  EXPECT_EQ(DM_GLOBAL::CountLive(), live);
  EXPECT_EQ(DM_GLOBAL::m_databases.GetOpenDatabaseCount(), 0u);
}

TEST_F(CompanyFileOpen, MemberNumbersAreCheckedBeforeTheUserCount) {
  const int a = connect();
  const int b = connect();
  ASSERT_TRUE(open(a));
  ASSERT_TRUE(open(b));
  const struct {
    std::int16_t member;
    bool open;
    std::int16_t code;
  } cases[] = {{48, true, kDMInternal}, {0, true, kDMInternal}, {48, false, kDMFileNotOpen}, {-1, false, kDMFileNotOpen}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_FALSE(c.open ? DMOpenFile(handle(a), c.member) : DMCloseFile(handle(a), c.member, false));
    EXPECT_EQ(error(a), c.code);
  }
  // With other users the members stay as they are.
  EXPECT_TRUE(DMCloseFile(handle(a), 5, false));
  EXPECT_GE(conn(a).GetMemFCB(5).GetFileNumber(), 0);
}

class DatabasesFolder : public ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(InitServer(), nullptr);
    ASSERT_NE(gServer->DatabasesFolder(), nullptr);
  }
  static std::string databases(const std::string& name) {
    foundation::ResolvedPath resolved;
    EXPECT_EQ(foundation::ResolveMacPath(MakeDatabasePath(""), &resolved), kFsNoErr);
    return resolved.posix + "/" + name;
  }
};

TEST_F(DatabasesFolder, DeleteTakesOnePlainNameInDatabasesOnly) {
  std::ofstream(databases("Old.TAV")) << "x";
  // Beside the folder, where a climbing name would reach.
  foundation::ResolvedPath server;
  ASSERT_EQ(foundation::ResolveMacPath("Data:Zentrovalis VX:", &server), kFsNoErr);
  const std::string outside = server.posix + "/Old.TAV";
  std::ofstream(outside) << "x";
  for (const char* refused : {"", ".", "..", "../Old.TAV", "x/../Old.TAV", ":Old.TAV", "Databases:Old.TAV"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(DMDeleteDatabase(fHandle, refused));
  }
  EXPECT_FALSE(DMDeleteDatabase(fHandle, nullptr));
  EXPECT_TRUE(std::ifstream(databases("Old.TAV")).good());
  EXPECT_TRUE(std::ifstream(outside).good());
  EXPECT_TRUE(DMDeleteDatabase(fHandle, "Old.TAV"));
  EXPECT_FALSE(std::ifstream(databases("Old.TAV")).good());
  EXPECT_TRUE(DMDeleteDatabase(fHandle, "Old.TAV"));  // absent afterwards
  EXPECT_TRUE(std::ifstream(outside).good());
}

TEST_F(DatabasesFolder, FreeSpaceAndTheListOfCompanyFiles) {
  EXPECT_TRUE(DMHasEnoughFreeSpace(fHandle));
  EXPECT_FALSE(DMHasEnoughFreeSpace(0));
  std::ofstream(databases("Shop.tav")) << "x";
  std::ofstream(databases("notes.txt")) << "x";
  std::list<CKVString> names;
  static_cast<ServerDataManager&>(GetDataManager()).DMGetDatabaseNameList(fHandle, names);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(static_cast<const char*>(names.front()), "Shop.tav");
}

}  // namespace
