// DM_Msg: the request-handler interface. One operation per Data Manager
// operation that a client's request may name, each taking the connection's state and
// its request, which the operation rewrites in place as the reply. The
// order is the interface's own; the request table (server_dm.h) maps
// request IDs onto it.
#pragma once

class CMessage;
class DM_GLOBAL;

// No destructor and no fields: the one implementation (ServerDM) lives from
// static initialisation to the end of the process.
class DM_Msg {
 public:
  virtual void DMGetVersion(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMWriteGraphicHandle(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMReadGraphicHandle(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMMoveFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCopyFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetDatabaseNameList(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMInitialize(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSync(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMExit(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetRecordCount(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetAlternateSequence(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMHasExclusiveAccess(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetExclusiveAccess(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMOpenDataFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCloseDataFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetCountryCode(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetCountryCode(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetVersionInfoForFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetVersionInfo(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetVersionInfo(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCloseFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMVerifyFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetCurrentPosition(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetCurrentPosition(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGTEKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGTKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMLTEKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMLTGetKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMFirstKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMLastKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMNextKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMPrevKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMUseRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMUseRecordXtd(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMReadRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGTERecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGTRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMLTERecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMLTRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetFldChanged(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetRecHandle(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetRecordPosition(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetRecordFlag(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetRecordFlag(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMClearRecordFlag(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMReleaseRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMNewRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMNewNumberedRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMFirstRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMLastRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMNextRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMPrevRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetError(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetLastError(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMDeleteDatabase(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCreateDataShell(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCreateTAVODat(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMDeleteRecord(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetIndexDupsAllowed(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMTransformKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMUntransformKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMBuildKey(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetNextSetID(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMLockFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMUnlockFile(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMIsFileLocked(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCountUsers(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCountClients(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMHasEnoughFreeSpace(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMBeginTransaction(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMAbortTransaction(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMCommitTransaction(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMIsInTransaction(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetNodeStoredList(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMGetNodeStoredUserIDs(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMRegisterUser(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMUnregisterUser(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMBroadcastEvents(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMSetNotificationsRequested(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMBeginBackup(DM_GLOBAL* state, CMessage& message) = 0;
  virtual void DMEndBackup(DM_GLOBAL* state, CMessage& message) = 0;

 protected:
  DM_Msg() = default;
  ~DM_Msg() = default;
  DM_Msg(const DM_Msg&) = delete;
  DM_Msg& operator=(const DM_Msg&) = delete;
};
