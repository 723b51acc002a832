// The notification layer as the server wires it: the router's node store
// over the connections' lock files, and the shell's start that initialises
// the layer and switches it off.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "datamanager/files/file_lock_file.h"
#include "datamanager/state/broadcast_events.h"
#include "datamanager/state/dm_global.h"
#include "foundation/all_users_defaults.h"
#include "server/notify/im_event_queue_field_changed.h"
#include "server/notify/im_interface.h"
#include "server/notify/im_manager.h"
#include "server/notify/receiver.h"
#include "server/shell/app_shell.h"
#include "server/shell/lock_file_node_store.h"
#include "testing/foundation/temp_data_root.h"

namespace {

constexpr char kFolder[] = "Data:Co";
constexpr char kCompany[] = "Books.TAV";

IMNodeStored applicationRecord(std::int32_t id) {
  IMNodeStored node;
  node.bytes[IMNodeStored::kProtocol] = kIMProtocolNoNetwork;
  node.Set32(IMNodeStored::kUserID, id);
  node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, "App");
  node.Set16(IMNodeStored::kNodeKind, kIMKindApplication);
  return node;
}

// Two connections of one company file, each with its lock file open as
// kind 3, and an enabled notification handle whose router uses the store.
class LockFileNodeStoreTest : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    write("Co/Books.TAV", "company");
    // One slot table for the connections of one company file, as their open shares it.
    fSecond.GetLockFile().UseFileLocks(fFirst.GetLockFile().GetFileLocks());
    ASSERT_EQ(fFirst.GetLockFile().OpenFile(kFolder, kCompany, kIMKindApplication), FileLockFile::kOpened);
    ASSERT_EQ(fSecond.GetLockFile().OpenFile(kFolder, kCompany, kIMKindApplication), FileLockFile::kOpened);
    IMConfig config;
    std::memcpy(config.fNetworkType, "TAVOP", 5);
    fHandle = IMInitialize(config);
    ASSERT_NE(fHandle, 0u);
    ASSERT_TRUE(IMSetRouterEnvironment(fHandle, IMRouterEnvironment{&fStore, {}}, fError));
  }
  void TearDown() override {
    IMExit(fHandle, fError);
    fFirst.GetLockFile().CloseFile(kIMKindApplication);
    fSecond.GetLockFile().CloseFile(kIMKindApplication);
    TempDataRoot::TearDown();
  }

  // Registers an application on the connection dm; the node's user id, or
  // 0 with the error in fError.
  std::int32_t registerApplication(IMDMHandle dm) {
    IMNodeStored node;
    if (!IMRegisterUser(fHandle, 1, "App", 4, kIMProtocolNoNetwork, node, kIMKindApplication, dm, fError)) return 0;
    const std::int32_t id = node.Get32(IMNodeStored::kUserID);
    EXPECT_TRUE(IMUnregisterUser(fHandle, fError));
    return id;
  }

  DM_GLOBAL fFirst;
  DM_GLOBAL fSecond;
  DM_GLOBAL fNoCompanyFile;
  LockFileNodeStore fStore;
  IMHandle fHandle = 0;
  IMError fError;
};

TEST_F(LockFileNodeStoreTest, SlotSixtyHeldByAnotherConnectionRefusesAnApplication) {
  ASSERT_TRUE(fSecond.GetLockFile().Lock(kLockSlotUserFile));
  EXPECT_EQ(registerApplication(fFirst.GetHandle()), 0);
  EXPECT_EQ(fError, imMakeError(kIMFileLocked, kIMFnRouterRegisterUser));
  // The holder itself registers.
  EXPECT_EQ(registerApplication(fSecond.GetHandle()), kIMFirstAppID);
  ASSERT_TRUE(fSecond.GetLockFile().Unlock(kLockSlotUserFile));
  EXPECT_EQ(registerApplication(fFirst.GetHandle()), kIMFirstAppID);
}

TEST_F(LockFileNodeStoreTest, AnApplicationTakesTheSmallestIdNoUserRecordHolds) {
  ASSERT_EQ(fFirst.GetLockFile().RegisterUser(applicationRecord(30001), kIMKindApplication),
            FileLockFile::kRegistered);
  EXPECT_EQ(registerApplication(fSecond.GetHandle()), 30000);
  ASSERT_EQ(fSecond.GetLockFile().RegisterUser(applicationRecord(30000), kIMKindApplication),
            FileLockFile::kRegistered);
  EXPECT_EQ(registerApplication(fFirst.GetHandle()), 30002);
}

// Nothing is read through a handle that names no live connection, and a
// connection without an open lock file cannot show that slot 60 is free.
TEST_F(LockFileNodeStoreTest, AHandleWithoutALockFileNeverRegistersAnApplication) {
  const IMDMHandle gone = [] {
    DM_GLOBAL ended;
    return ended.GetHandle();
  }();
  for (const IMDMHandle dm : {IMDMHandle{0}, gone, fNoCompanyFile.GetHandle()}) {
    SCOPED_TRACE(dm);
    EXPECT_EQ(registerApplication(dm), 0);
    EXPECT_EQ(fError.fErrorCode, kIMFileLocked);
    EXPECT_EQ(fStore.GetUniqueAppID(dm), FileLockFile::kFirstAppID);
    EXPECT_FALSE(fStore.SetNotificationsRequested(dm, 30000, true));
  }
}

// A flag the Data Manager does not record stays as it was in the router,
// and the call still succeeds.
TEST_F(LockFileNodeStoreTest, AFlagThatCannotBeRecordedIsNotTakenOver) {
  IMNodeStored node;
  ASSERT_TRUE(IMRegisterUser(fHandle, 7, "Anna", 4, kIMProtocolNoNetwork, node, kIMKindLocal, 0, fError));
  EXPECT_TRUE(IMSetNotificationsRequested(fHandle, 0, true, fError));
  ASSERT_TRUE(IMGetLocalNode(fHandle, node, fError));
  EXPECT_EQ(node.bytes[IMNodeStored::kNotificationsRequested], 0);
}

// The shell's start on a data root of its own.
class ShellNotificationStart : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fIdentifier = GetMainBundleIdentifier();
    SetMainBundleIdentifier("test.notify-wiring");
  }
  void TearDown() override {
    SetMainBundleIdentifier(fIdentifier);
    TempDataRoot::TearDown();
  }
  std::string fIdentifier;
};

TEST_F(ShellNotificationStart, TheLayerStartsSwitchedOffWithItsStoreWired) {
  AppShell shell(true, std::uint16_t{0});
  ASSERT_TRUE(shell.awakeFromNib());
  const IMHandle handle = shell.NotificationHandle();
  ASSERT_NE(handle, 0u);
  IMError error;
  EXPECT_FALSE(IMRAddUpdateAllEvent(handle, error));
  EXPECT_EQ(error.fErrorCode, kIMNotEnabled);
  EXPECT_FALSE(IMRBroadcastEvents(handle, {}, error));
  EXPECT_EQ(error, imMakeError(kIMNotEnabled, kIMFnRouterBroadcastEvents));
  IMNodeStored node;
  EXPECT_FALSE(IMRegisterUser(handle, 7, "Anna", 4, kIMProtocolTCP, node, kIMKindNetwork, 0, error));
  EXPECT_EQ(error.fErrorCode, kIMNotEnabled);
  EXPECT_FALSE(Receiver::Exists());

  // Switched on for a moment: the router asks the connections' lock files
  // (a handle naming no connection is refused as locked, not as unwired).
  ASSERT_TRUE(IMEnable(handle, true, error));
  EXPECT_FALSE(IMRegisterUser(handle, 1, "App", 4, kIMProtocolNoNetwork, node, kIMKindApplication,
                              shell.pDMGVar() + 1, error));
  EXPECT_EQ(error.fErrorCode, kIMFileLocked);
  ASSERT_TRUE(IMEnable(handle, false, error));

  EXPECT_TRUE(shell.applicationWillTerminate());
  EXPECT_EQ(shell.NotificationHandle(), 0u);
}

// The data manager's seams reach the layer the shell starts: switched off
// they answer as before (success, nothing queued); switched on, the
// update-all event that ends every rollback lands in the layer's queues and
// a broadcast is the router's to answer (no user is registered here).
TEST_F(ShellNotificationStart, TheDataManagersSeamsReachTheLayerOnceItIsSwitchedOn) {
  AppShell shell(true, std::uint16_t{0});
  ASSERT_TRUE(shell.awakeFromNib());
  const IMHandle handle = shell.NotificationHandle();
  DM_GLOBAL* const state = DM_GLOBAL::FindLive(shell.pDMGVar());
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->GetNotificationHandle(), handle);
  IMError error;
  std::int16_t field = 0;
  std::int32_t record = 0;

  EXPECT_EQ(state->AddUpdateAllEvent().fErrorCode, 0);
  EXPECT_EQ(imBroadcastEvents(handle, {}), kIMNotEnabled);
  ASSERT_TRUE(IMEnable(handle, true, error));
  EXPECT_FALSE(IMRGetFieldChangedEvent(handle, field, record, error));
  EXPECT_EQ(error.fErrorCode, kIMNoEvent) << "nothing was queued while the layer was off";

  EXPECT_EQ(state->AddUpdateAllEvent().fErrorCode, 0);
  ASSERT_TRUE(IMRGetFieldChangedEvent(handle, field, record, error));
  EXPECT_EQ(field, kIMUpdateAllFieldID);
  EXPECT_EQ(imBroadcastEvents(handle, {}), kIMNoUser);
  EXPECT_EQ(state->BroadcastEvents().fErrorCode, 0) << "no lock file open: nobody to tell";
  ASSERT_TRUE(IMEnable(handle, false, error));

  EXPECT_TRUE(shell.applicationWillTerminate());
  EXPECT_EQ(imAddUpdateAllEvent(handle), kDMNotifyNotEnabled) << "the entry leaves with the layer";
}

}  // namespace
