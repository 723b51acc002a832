// Backups of a company file that connections open as the server serves it:
// refused while anybody else has it open, the file held closed for the
// copy, and given back so that joiners read it again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "datamanager/tests/support/connection_fixture.h"
#include "foundation/posix_fs.h"
#include "isam/access/isam_set.h"

namespace {

class Backup : public ConnectionFixture {
 protected:
  static std::string posixOf(const char* path) {
    foundation::ResolvedPath resolved;
    EXPECT_EQ(foundation::ResolveMacPath(path, &resolved), kFsNoErr);
    return resolved.posix;
  }
  // One record of member 1 written on the connection.
  static void addRecord(int socket, std::uint32_t id) {
    MEMFCB& block = conn(socket).GetMemFCB(1);
    std::vector<std::uint8_t> record = hostRecord(block, id, 3);
    const DMIsamLockHold lock(conn(socket));
    std::uint32_t position = 0;
    ASSERT_EQ(block.InsertRecord(record.data(), static_cast<std::uint32_t>(record.size()), &position), DMError{});
  }
};

TEST_F(Backup, AnotherUserOfAnyKindRefusesItAndBothKeepTheFile) {
  const int a = connect();
  const int b = connect();
  ASSERT_TRUE(open(a)) << error(a);
  ASSERT_TRUE(open(b, false, 3)) << error(b);  // a kind-3 user, which the user count leaves out
  ASSERT_EQ(DMCountUsers(handle(a)), 1);

  char path[1024] = "untouched";
  EXPECT_FALSE(DMBeginBackup(handle(a), path, false));
  EXPECT_EQ(conn(a).GetCurrentError(), dmError(kDMBackupRefused, kDMFnBeginBackup));
  EXPECT_STREQ(path, "untouched") << "a refusal writes nothing";
  EXPECT_FALSE(conn(a).GetLockFile().IsLockedBySelf(kLockSlotBackup));
  for (int socket : {a, b}) {
    EXPECT_GE(conn(socket).GetIsamFileNumber(), 0);
    EXPECT_TRUE(DMVerifyFile(handle(socket), 1)) << error(socket);
  }

  // The notification layer is switched off: events go nowhere, successfully.
  IMNodeStored node;
  node.Set32(IMNodeStored::kUserID, 5);
  node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, "Ann");
  node.Set16(IMNodeStored::kNodeKind, 1);
  ASSERT_TRUE(DMRegisterUser(handle(a), 0, &node, 1)) << error(a);
  EXPECT_TRUE(DMBroadcastEvents(handle(a)));
  EXPECT_EQ(conn(a).AddUpdateAllEvent(), DMError{});
  EXPECT_FALSE(DMEndBackup(handle(a))) << "no backup of its own runs";
  EXPECT_GE(conn(a).GetIsamFileNumber(), 0);
}

TEST_F(Backup, TheFileIsHeldForTheCopyAndJoinersReadItAfterwards) {
  const int a = connect();
  const int b = connect();
  ASSERT_TRUE(open(a)) << error(a);
  addRecord(a, 1);

  char path[1024] = {};
  ASSERT_TRUE(DMBeginBackup(handle(a), path, false)) << error(a);
  EXPECT_STREQ(path, kBooksPath);
  EXPECT_EQ(conn(a).GetIsamFileNumber(), -1) << "the engine side is closed for the copy";
  EXPECT_FALSE(open(b));
  EXPECT_EQ(error(b), kDMBackupRunning);

  // The copy, as the backup request makes it, open in the engine meanwhile.
  std::filesystem::copy_file(posixOf(kBooksPath), posixOf("Data:Copy"));
  const int copy = OPNRFIL(-1, posixOf("Data:Copy").c_str(), 2);
  ASSERT_GE(copy, 0);

  ASSERT_TRUE(DMEndBackup(handle(a))) << error(a);

  EXPECT_GE(conn(a).GetIsamFileNumber(), 0);
  EXPECT_FALSE(conn(a).GetLockFile().IsLockedBySelf(kLockSlotBackup));
  EXPECT_EQ(DM_GLOBAL::m_databases.FindGlobalsByName(kBooks)->GetIsamFileNumber(), conn(a).GetIsamFileNumber())
      << "the registry's copy names the reopened file";
  EXPECT_EQ(DM_GLOBAL::m_databases.FindGlobalsByName(kBooks)->GetMemFCB(1).GetFileNumber(),
            conn(a).GetMemFCB(1).GetFileNumber());

  ASSERT_TRUE(open(b)) << error(b);
  EXPECT_EQ(conn(b).GetIsamFileNumber(), conn(a).GetIsamFileNumber());
  EXPECT_EQ(DMGetRecordCount(handle(b), 1), 1) << error(b);
  EXPECT_EQ(CLRFIL(static_cast<std::int16_t>(copy)), 0);
}

}  // namespace
