// ServerDM: the server's request handlers and the table from request ID to
// handler, which the connections call (ServerNet::DoMakeResponse).
//
// Every handler reads its arguments from the request in order (a missing
// one reads as 0, false or empty, and the Data Manager operation refuses it
// by its own checks), calls the operation of the same name on the
// process-wide Data Manager object with the connection's state as handle,
// empties the message (its ID stays) and appends the results. A failed
// operation is never a failed reply: it shows as false, 0 or an empty
// element, and the client fetches the reason with request 91 or 45. A
// request that a handler refuses on its own account (a bad name or a block
// of the wrong size) answers false without touching the Data Manager, so
// the connection's last error stays as it was. An echo handler leaves the
// request unchanged as its reply.
#pragma once

#include <cstdint>
#include <utility>

#include "datamanager/interface/data_manager.h"
#include "server/handlers/dm_msg.h"
#include "server/handlers/request_ids.h"

class ServerDM : public DM_Msg {
 public:
  ServerDM() = default;

  // The table: IDs 1 to 9, 11, 12, 15 to 36, 40 to 81, 91 to 93, 109 to 114
  // and 117 to 121 run their handler and answer true; any other ID answers
  // false, the message untouched, for the dispatcher's no-handler reply.
  bool HandleRequest(std::uint32_t id, DM_GLOBAL* state, CMessage& message);
  // Whether the table holds a handler for id.
  static bool HasHandler(std::uint32_t id);

  void DMGetVersion(DM_GLOBAL* state, CMessage& message) override;
  void DMWriteGraphicHandle(DM_GLOBAL* state, CMessage& message) override;
  void DMReadGraphicHandle(DM_GLOBAL* state, CMessage& message) override;
  void DMMoveFile(DM_GLOBAL* state, CMessage& message) override;
  void DMCopyFile(DM_GLOBAL* state, CMessage& message) override;
  void DMGetDatabaseNameList(DM_GLOBAL* state, CMessage& message) override;
  void DMInitialize(DM_GLOBAL* state, CMessage& message) override;
  void DMSync(DM_GLOBAL* state, CMessage& message) override;
  void DMExit(DM_GLOBAL* state, CMessage& message) override;
  void DMGetRecordCount(DM_GLOBAL* state, CMessage& message) override;
  void DMGetAlternateSequence(DM_GLOBAL* state, CMessage& message) override;
  void DMHasExclusiveAccess(DM_GLOBAL* state, CMessage& message) override;
  void DMSetExclusiveAccess(DM_GLOBAL* state, CMessage& message) override;
  void DMOpenDataFile(DM_GLOBAL* state, CMessage& message) override;
  void DMCloseDataFile(DM_GLOBAL* state, CMessage& message) override;
  void DMGetCountryCode(DM_GLOBAL* state, CMessage& message) override;
  void DMSetCountryCode(DM_GLOBAL* state, CMessage& message) override;
  void DMGetVersionInfoForFile(DM_GLOBAL* state, CMessage& message) override;
  void DMGetVersionInfo(DM_GLOBAL* state, CMessage& message) override;
  void DMSetVersionInfo(DM_GLOBAL* state, CMessage& message) override;
  void DMCloseFile(DM_GLOBAL* state, CMessage& message) override;
  void DMVerifyFile(DM_GLOBAL* state, CMessage& message) override;
  void DMGetCurrentPosition(DM_GLOBAL* state, CMessage& message) override;
  void DMSetCurrentPosition(DM_GLOBAL* state, CMessage& message) override;
  void DMGetKey(DM_GLOBAL* state, CMessage& message) override;
  void DMGTEKey(DM_GLOBAL* state, CMessage& message) override;
  void DMGTKey(DM_GLOBAL* state, CMessage& message) override;
  void DMLTEKey(DM_GLOBAL* state, CMessage& message) override;
  void DMLTGetKey(DM_GLOBAL* state, CMessage& message) override;
  void DMFirstKey(DM_GLOBAL* state, CMessage& message) override;
  void DMLastKey(DM_GLOBAL* state, CMessage& message) override;
  void DMNextKey(DM_GLOBAL* state, CMessage& message) override;
  void DMPrevKey(DM_GLOBAL* state, CMessage& message) override;
  void DMUseRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMUseRecordXtd(DM_GLOBAL* state, CMessage& message) override;
  void DMReadRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMGTERecord(DM_GLOBAL* state, CMessage& message) override;
  void DMGTRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMLTERecord(DM_GLOBAL* state, CMessage& message) override;
  void DMLTRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMSetFldChanged(DM_GLOBAL* state, CMessage& message) override;
  void DMSetRecHandle(DM_GLOBAL* state, CMessage& message) override;
  void DMGetRecordPosition(DM_GLOBAL* state, CMessage& message) override;
  void DMSetRecordFlag(DM_GLOBAL* state, CMessage& message) override;
  void DMGetRecordFlag(DM_GLOBAL* state, CMessage& message) override;
  void DMClearRecordFlag(DM_GLOBAL* state, CMessage& message) override;
  void DMReleaseRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMNewRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMNewNumberedRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMFirstRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMLastRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMNextRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMPrevRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMGetError(DM_GLOBAL* state, CMessage& message) override;
  void DMGetLastError(DM_GLOBAL* state, CMessage& message) override;
  void DMDeleteDatabase(DM_GLOBAL* state, CMessage& message) override;
  void DMCreateDataShell(DM_GLOBAL* state, CMessage& message) override;
  void DMCreateTAVODat(DM_GLOBAL* state, CMessage& message) override;
  void DMDeleteRecord(DM_GLOBAL* state, CMessage& message) override;
  void DMGetIndexDupsAllowed(DM_GLOBAL* state, CMessage& message) override;
  void DMTransformKey(DM_GLOBAL* state, CMessage& message) override;
  void DMUntransformKey(DM_GLOBAL* state, CMessage& message) override;
  void DMBuildKey(DM_GLOBAL* state, CMessage& message) override;
  void DMGetNextSetID(DM_GLOBAL* state, CMessage& message) override;
  void DMLockFile(DM_GLOBAL* state, CMessage& message) override;
  void DMUnlockFile(DM_GLOBAL* state, CMessage& message) override;
  void DMIsFileLocked(DM_GLOBAL* state, CMessage& message) override;
  void DMCountUsers(DM_GLOBAL* state, CMessage& message) override;
  void DMCountClients(DM_GLOBAL* state, CMessage& message) override;
  void DMHasEnoughFreeSpace(DM_GLOBAL* state, CMessage& message) override;
  void DMBeginTransaction(DM_GLOBAL* state, CMessage& message) override;
  void DMAbortTransaction(DM_GLOBAL* state, CMessage& message) override;
  void DMCommitTransaction(DM_GLOBAL* state, CMessage& message) override;
  void DMIsInTransaction(DM_GLOBAL* state, CMessage& message) override;
  void DMGetNodeStoredList(DM_GLOBAL* state, CMessage& message) override;
  void DMGetNodeStoredUserIDs(DM_GLOBAL* state, CMessage& message) override;
  void DMRegisterUser(DM_GLOBAL* state, CMessage& message) override;
  void DMUnregisterUser(DM_GLOBAL* state, CMessage& message) override;
  void DMBroadcastEvents(DM_GLOBAL* state, CMessage& message) override;
  void DMSetNotificationsRequested(DM_GLOBAL* state, CMessage& message) override;
  void DMBeginBackup(DM_GLOBAL* state, CMessage& message) override;
  void DMEndBackup(DM_GLOBAL* state, CMessage& message) override;

  // The server's own requests.
  virtual void PingServer(DM_GLOBAL* state, CMessage& message);
  virtual void QuitServer(DM_GLOBAL* state, CMessage& message);
  virtual void Connect(DM_GLOBAL* state, CMessage& message);
  virtual void Disconnect(DM_GLOBAL* state, CMessage& message);
  virtual void DMIsFileOpen(DM_GLOBAL* state, CMessage& message);
  virtual void DMBuildList(DM_GLOBAL* state, CMessage& message);
  virtual void DMBuildLinkList(DM_GLOBAL* state, CMessage& message);

  // After an open: once per run, and only when the caller is the company
  // file's sole user, reads every record of the card file (member 11) along
  // its index 2 and releases each at once, so that later card reads find
  // their data cached; logs "cached %d card records" with the time taken.
  void SpeedupInitialFileAccess(DMHandle handle);
  // Test-only: sets whether that read has run (false: it runs at the next
  // open again); the previous setting. The server never calls it.
  bool SetInitialFileAccessDoneForTesting(bool done) { return std::exchange(fInitialFileAccessDone, done); }

 private:
  bool fInitialFileAccessDone = false;
};

// The process-wide request handlers.
extern ServerDM gServerDataManager;


// The Data Manager object the handlers call: GetDataManager() unless a test
// has put another in its place.
DM& dmHandlerDataManager();
// Test-only seam: substitutes the object the handlers call (null: back to
// GetDataManager()); the previous substitute. The server never calls it.
DM* dmSetHandlerDataManagerForTesting(DM* manager);
