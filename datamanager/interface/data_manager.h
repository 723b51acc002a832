// The Data Manager interface (DM), its implementation (DataManager), the
// server's refinement (ServerDataManager) and the process-wide object.
//
// Every operation takes the calling connection's handle first, checks it
// with DMSync (which makes its state and engine instance current), does its
// step and records the step's outcome on the current state; a failure shows
// as false, 0 or no handle, and the reason stays on the state. Operations
// keep the interface's order; the others join in their places as their steps
// arrive.
#pragma once

#include <cstdint>
#include <list>

#include "datamanager/files/company_file_create.h"
#include "datamanager/state/dm_global.h"
#include "foundation/handles.h"
#include "message/fixed_records.h"

// The list engine's types; DMBuildList and DMBuildLinkList only pass them on.
class ComparisonCriteria;
class FileAccess;
class FileSpec;
class ListSorter;
class ListUIData;

// The interface, in the order that the request handlers and the entry
// functions are written against. Member file numbers are 1 to 47; "Handle"
// results are new blocks (char**) that the caller disposes, null on failure,
// but for the records answered by 32 to 38, 48 to 51 and 88 to 91: those are
// the held record's data block, the server's until the record is released.
// Unless said otherwise an operation runs the frame of RunRecorded: a false,
// 0 or null answer leaves its reason as the connection's current error.
class DM {
 public:
  // 0. After the handle check: the record zeroed and its version fields set;
  // non-zero. Nothing recorded.
  virtual std::int16_t DMGetVersion(DMHandle handle, DMINIT_STRUCT* init) = 0;
  // 1. Makes a new state with its own engine instance `instance` and makes it
  // current; writes the version fields and the outcome (0 or the failure
  // code) into init. 0 on failure, which leaves no state behind and none current.
  virtual DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init) = 0;
  // 2. Checks a handle and makes its state and engine instance current. A null handle records
  // kDMNullHandle, a handle naming no live state kDMInternal, both on the current state (when there
  // is one) and leaving it current; a failed instance switch records kDMEngineCallFailed
  // (kDMFnIsamSync, kIxFnSWTISAM) on the handle's state. False then.
  virtual bool DMSync(DMHandle handle) = 0;
  // 3. Ends the handle's engine instance and deletes its state; none is current
  // afterwards. The result of ending it; when the handle check fails, the
  // code it recorded.
  virtual std::int16_t DMExit(DMHandle handle) = 0;
  // 4. The member's record count; 0 on failure.
  virtual std::int32_t DMGetRecordCount(DMHandle handle, std::int16_t file) = 0;
  // 5. The index's alternate collating sequence (256 entries) into table.
  virtual bool DMGetAlternateSequence(DMHandle handle, std::int16_t file, std::int16_t index,
                                      std::int16_t* table) = 0;
  // 6. Whether the registry marks the company file exclusive (true with none
  // open); nothing recorded.
  virtual bool DMHasExclusiveAccess(DMHandle handle) = 0;
  // 7. Changes the exclusive flag while the caller is the sole user; nothing
  // recorded. DataManager: false.
  virtual bool DMSetExclusiveAccess(DMHandle handle, bool exclusive) = 0;
  // 8. Opens or joins the company file at path (name: the registry's key,
  // empty or null for the path's file name).
  virtual bool DMOpenDataFile(DMHandle handle, const char* path, const char* name, bool exclusive,
                              bool transactions, std::int16_t userKind) = 0;
  // 9. Ends the connection's use of its company file (none open is no error).
  virtual bool DMCloseDataFile(DMHandle handle, bool force) = 0;
  // 10, 11. The connection's country code.
  virtual std::uint16_t DMGetCountryCode(DMHandle handle) = 0;
  virtual bool DMSetCountryCode(DMHandle handle, std::uint16_t code) = 0;
  // 12 to 17. Company-file information: version records, size estimate,
  // layout and conditional-index name lists.
  virtual char** DMGetVersionInfoForFile(DMHandle handle, const char* name) = 0;
  virtual char** DMGetVersionInfo(DMHandle handle) = 0;
  virtual bool DMSetVersionInfo(DMHandle handle, char** info) = 0;
  virtual std::int32_t DMCalculateApproxFileSize(DMHandle handle, char** first, char** second) = 0;
  virtual char** DMGetLayoutNameList(DMHandle handle, const char* first, const char* second) = 0;
  virtual char** DMGetConditionalIndexList(DMHandle handle, const char* first, const char* second) = 0;
  // 18, 19. Opens / closes one member file's block. A number outside 1 to
  // 47: kDMInternal (kDMFnOpenMemberFile) / kDMFileNotOpen.
  virtual bool DMOpenFile(DMHandle handle, std::int16_t file) = 0;
  virtual bool DMCloseFile(DMHandle handle, std::int16_t file, bool force) = 0;
  // 20. Checks the member against its definition.
  virtual bool DMVerifyFile(DMHandle handle, std::int16_t file) = 0;
  // 21, 22. The record position kept for an index.
  virtual bool DMGetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index,
                                    std::int32_t* position) = 0;
  virtual bool DMSetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index,
                                    std::int32_t position) = 0;
  // 23 to 31. Key finders: the key found into key, its record's position.
  virtual bool DMGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                        std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMGTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                        std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMGTKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                       std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMLTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                        std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMLTGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                          std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMFirstKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                          std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMLastKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                         std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMNextKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                         std::int16_t keyLength, std::int32_t* position) = 0;
  virtual bool DMPrevKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                         std::int16_t keyLength, std::int32_t* position) = 0;
  // 32 to 38. A record held for the connection, by identifier, key or position.
  virtual char** DMUseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) = 0;
  virtual char** DMUseRecordXtd(DMHandle handle, std::int16_t file, std::int16_t index, void* key) = 0;
  virtual char** DMReadRecord(DMHandle handle, std::int16_t file, std::int32_t position) = 0;
  // The record a find of `type` reaches, read into `buffer` (kDMScratchSize bytes, *length set)
  // and not held, for walks that never write; `storedKey` (kIsamWorkKeySize bytes, or null) takes
  // the index's stored key at it. dmViewRecord (record_ops.h).
  virtual bool DMViewRecord(DMHandle handle, std::int16_t file, std::int16_t index, const void* key,
                            FindRecordType type, void* buffer, std::uint32_t* length, void* storedKey) = 0;
  virtual char** DMGTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                             std::int32_t* position) = 0;
  virtual char** DMGTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                            std::int32_t* position) = 0;
  virtual char** DMLTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                             std::int32_t* position) = 0;
  virtual char** DMLTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                            std::int32_t* position) = 0;
  // 39 to 47. Held records: changes, their bytes, positions, flags, release, new ones.
  virtual bool DMSetFldChanged(DMHandle handle, std::int16_t fieldID, std::int32_t recordID) = 0;
  virtual bool DMSetRecHandle(DMHandle handle, std::int16_t file, char** record, std::int32_t recordID) = 0;
  virtual std::int32_t DMGetRecordPosition(DMHandle handle, std::int16_t file, std::int32_t recordID) = 0;
  virtual bool DMSetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) = 0;
  virtual bool DMGetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) = 0;
  virtual bool DMClearRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) = 0;
  virtual bool DMReleaseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) = 0;
  virtual bool DMNewRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t* recordID) = 0;
  virtual bool DMNewNumberedRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t recordID) = 0;
  // 48 to 51. Walks an index, holding each record found.
  virtual char** DMFirstRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) = 0;
  virtual char** DMLastRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) = 0;
  virtual char** DMNextRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) = 0;
  virtual char** DMPrevRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) = 0;
  // 52. The connection's current error code, which is cleared (the last error
  // stays). When the handle check fails: the current state's current error,
  // kDMInternal with no current state.
  virtual std::int16_t DMGetError(DMHandle handle) = 0;
  // 53. The connection's last error into *error; when the handle check fails
  // the current state's current error, {kDMInternal, 0, 0, 0} with none. Answers
  // the handle check.
  virtual bool DMGetLastError(DMHandle handle, DMError* error) = 0;
  // 54. Deletes the company file at path (a ':' path). True when none is there
  // afterwards; false when the handle check fails or the item is not a
  // regular file or is held open by anybody. Records no error of its own.
  virtual bool DMDeleteDatabase(DMHandle handle, const char* path) = 0;
  // 55. Not supported: false at once, nothing recorded.
  virtual bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names,
                                 char** expressions) = 0;
  // 56. Closes the connection's company file, then creates a new one from info
  // (company_file_create.h); the outcome is recorded. True when it was made.
  virtual bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused) = 0;
  // 57. Deletes a record by identifier.
  virtual bool DMDeleteRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) = 0;
  // 58 to 61. Index properties and key forms.
  virtual bool DMGetIndexDupsAllowed(DMHandle handle, std::int16_t file, std::int16_t index) = 0;
  virtual bool DMTransformKey(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                              std::int32_t keyLength) = 0;
  virtual bool DMUntransformKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags,
                                void* key, std::int32_t keyLength) = 0;
  virtual bool DMBuildKey(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t recordID,
                          void* key) = 0;
  // 62 to 64. The zero record's next record and set identifiers.
  virtual bool DMReSyncNextRecID(DMHandle handle, std::int16_t file, std::int32_t recordID) = 0;
  virtual bool DMReSyncNextSetID(DMHandle handle, std::int16_t file, std::int32_t setID) = 0;
  virtual std::int32_t DMGetNextSetID(DMHandle handle, std::int16_t file) = 0;
  // 65 to 68. The user file lock (lock slot 60) and the lock file's users.
  virtual bool DMLockFile(DMHandle handle) = 0;
  virtual bool DMUnlockFile(DMHandle handle) = 0;
  virtual bool DMIsFileLocked(DMHandle handle) = 0;
  virtual std::int16_t DMCountUsers(DMHandle handle) = 0;
  // 69 to 71. DMTransController::BeginTrans, EndTrans(false), EndTrans(true).
  virtual bool DMBeginTransaction(DMHandle handle) = 0;
  virtual bool DMAbortTransaction(DMHandle handle) = 0;
  virtual bool DMCommitTransaction(DMHandle handle) = 0;
  // 72. Whether a transaction is open on the connection; nothing recorded.
  virtual bool DMIsInTransaction(DMHandle handle) = 0;
  // 73, 74. A copy of the transaction list's first / next entry in physical
  // order from *position (updated); null without one. A null position is
  // kDMInternal (kDMFnGetRollbackRecord).
  virtual char** DMGetFirstRollbackRecord(DMHandle handle, std::int32_t* position) = 0;
  virtual char** DMGetNextRollbackRecord(DMHandle handle, std::int32_t* position) = 0;
  // 75, 76. The Handle's bytes as a new entry / rewriting the entry of its serial.
  virtual bool DMAddRollbackRecord(DMHandle handle, char** record) = 0;
  virtual bool DMUpdateRollbackRecord(DMHandle handle, char** record) = 0;
  // 77. The engine's superfile rebuild.
  virtual bool DMRebuildDataFile(DMHandle handle, const char* path) = 0;
  // 78 to 83. The lock file's registered users.
  virtual char** DMGetNodeStoredList(DMHandle handle) = 0;
  virtual char** DMGetNodeStoredUserIDs(DMHandle handle) = 0;
  virtual bool DMRegisterUser(DMHandle handle, std::int16_t unused, const IMNodeStored* node,
                              std::int16_t userKind) = 0;
  virtual bool DMUnregisterUser(DMHandle handle) = 0;
  virtual bool DMBroadcastEvents(DMHandle handle) = 0;
  virtual bool DMSetNotificationsRequested(DMHandle handle, std::int32_t userID, bool requested) = 0;
  // 84, 85. Backups (lock slot 61).
  virtual bool DMBeginBackup(DMHandle handle, char* path, bool unused) = 0;
  virtual bool DMEndBackup(DMHandle handle) = 0;
  // 86 to 91. Batch reads along an index.
  virtual bool DMStartIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) = 0;
  virtual bool DMEndIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) = 0;
  virtual char** DMFirstRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index,
                                    std::int32_t* position) = 0;
  virtual char** DMNextRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index,
                                   std::int32_t* position) = 0;
  virtual char** DMGTERecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                                  std::int32_t* position, std::int16_t significantLength) = 0;
  virtual char** DMEQLRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                                  std::int32_t* position, std::int16_t significantLength) = 0;
  // 92, 93. Graphics stored with the company file. DataManager: false, null.
  virtual bool DMWriteGraphicHandle(DMHandle handle, const char* name, char** graphic) = 0;
  virtual char** DMReadGraphicHandle(DMHandle handle, const char* name) = 0;
  // 94, 95. File moves and copies; no handle check, nothing recorded.
  virtual bool DMMoveFile(DMHandle handle, FileSpec& file, const FileSpec& folder) = 0;
  virtual bool DMCopyFile(DMHandle handle, const FileSpec& file, const FileSpec& folder) = 0;
  // 96 to 100. Client-side operations, which do nothing in the server:
  // null, false, false, 0 (DataManager; the server answers its connections'
  // count), nothing.
  virtual char** DMGetDatabaseNameList(DMHandle handle) = 0;
  virtual bool DMConnect(DMHandle handle, const char* server, std::uint16_t port, DMINIT_STRUCT* init) = 0;
  virtual bool DMConnected(DMHandle handle) = 0;
  virtual std::int16_t DMCountClients(DMHandle handle) = 0;
  virtual void DMDisconnect(DMHandle handle) = 0;
  // 101. A company file is open on the connection; nothing recorded.
  virtual bool DMIsFileOpen(DMHandle handle) = 0;
  // 102, 103. List builds over a FileAccess (whose handle is checked); the
  // record identifiers found, null with the reason in error. DataManager
  // runs the builders the list engine installed (dm_list_builds.h); with
  // none installed: null, error kDMInternal.
  virtual char** DMBuildList(FileAccess& access, std::int32_t listID, ComparisonCriteria& criteria,
                             ListUIData& parameters, ListSorter& sorter, int& error) = 0;
  virtual char** DMBuildLinkList(FileAccess& access, std::int32_t listID, std::int16_t linkFile, int linkField,
                                 void* linkKey, int linkKeyLength, bool first, bool second,
                                 ComparisonCriteria& criteria, int& error) = 0;
  // 104. More than 200 KiB free where the company files live. DataManager: false.
  virtual bool DMHasEnoughFreeSpace(DMHandle handle) = 0;

  virtual ~DM() = default;
};

class DataManager : public DM {
 public:
  std::int16_t DMGetVersion(DMHandle handle, DMINIT_STRUCT* init) override;
  DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init) override;
  bool DMSync(DMHandle handle) override;
  std::int16_t DMExit(DMHandle handle) override;
  std::int32_t DMGetRecordCount(DMHandle handle, std::int16_t file) override;
  bool DMGetAlternateSequence(DMHandle handle, std::int16_t file, std::int16_t index, std::int16_t* table) override;
  bool DMHasExclusiveAccess(DMHandle handle) override;
  bool DMSetExclusiveAccess(DMHandle handle, bool exclusive) override;
  bool DMOpenDataFile(DMHandle handle, const char* path, const char* name, bool exclusive, bool transactions,
                      std::int16_t userKind) override;
  bool DMCloseDataFile(DMHandle handle, bool force) override;
  std::uint16_t DMGetCountryCode(DMHandle handle) override;
  bool DMSetCountryCode(DMHandle handle, std::uint16_t code) override;
  char** DMGetVersionInfoForFile(DMHandle handle, const char* name) override;
  char** DMGetVersionInfo(DMHandle handle) override;
  bool DMSetVersionInfo(DMHandle handle, char** info) override;
  std::int32_t DMCalculateApproxFileSize(DMHandle handle, char** first, char** second) override;
  char** DMGetLayoutNameList(DMHandle handle, const char* first, const char* second) override;
  char** DMGetConditionalIndexList(DMHandle handle, const char* first, const char* second) override;
  bool DMOpenFile(DMHandle handle, std::int16_t file) override;
  bool DMCloseFile(DMHandle handle, std::int16_t file, bool force) override;
  bool DMVerifyFile(DMHandle handle, std::int16_t file) override;
  bool DMGetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) override;
  bool DMSetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t position) override;
  bool DMGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                std::int16_t keyLength, std::int32_t* position) override;
  bool DMGTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                std::int16_t keyLength, std::int32_t* position) override;
  bool DMGTKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
               std::int16_t keyLength, std::int32_t* position) override;
  bool DMLTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                std::int16_t keyLength, std::int32_t* position) override;
  bool DMLTGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                  std::int16_t keyLength, std::int32_t* position) override;
  bool DMFirstKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                  std::int16_t keyLength, std::int32_t* position) override;
  bool DMLastKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                 std::int16_t keyLength, std::int32_t* position) override;
  bool DMNextKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                 std::int16_t keyLength, std::int32_t* position) override;
  bool DMPrevKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                 std::int16_t keyLength, std::int32_t* position) override;
  char** DMUseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) override;
  char** DMUseRecordXtd(DMHandle handle, std::int16_t file, std::int16_t index, void* key) override;
  char** DMReadRecord(DMHandle handle, std::int16_t file, std::int32_t position) override;
  bool DMViewRecord(DMHandle handle, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                    void* buffer, std::uint32_t* length, void* storedKey) override;
  char** DMGTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                     std::int32_t* position) override;
  char** DMGTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position) override;
  char** DMLTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                     std::int32_t* position) override;
  char** DMLTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position) override;
  bool DMSetFldChanged(DMHandle handle, std::int16_t fieldID, std::int32_t recordID) override;
  bool DMSetRecHandle(DMHandle handle, std::int16_t file, char** record, std::int32_t recordID) override;
  std::int32_t DMGetRecordPosition(DMHandle handle, std::int16_t file, std::int32_t recordID) override;
  bool DMSetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) override;
  bool DMGetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) override;
  bool DMClearRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) override;
  bool DMReleaseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) override;
  bool DMNewRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t* recordID) override;
  bool DMNewNumberedRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t recordID) override;
  char** DMFirstRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) override;
  char** DMLastRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) override;
  char** DMNextRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) override;
  char** DMPrevRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) override;
  std::int16_t DMGetError(DMHandle handle) override;
  bool DMGetLastError(DMHandle handle, DMError* error) override;
  bool DMDeleteDatabase(DMHandle handle, const char* path) override;
  bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names,
                         char** expressions) override;
  bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused) override;
  bool DMDeleteRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) override;
  bool DMGetIndexDupsAllowed(DMHandle handle, std::int16_t file, std::int16_t index) override;
  bool DMTransformKey(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                      std::int32_t keyLength) override;
  bool DMUntransformKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                        std::int32_t keyLength) override;
  bool DMBuildKey(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t recordID, void* key) override;
  bool DMReSyncNextRecID(DMHandle handle, std::int16_t file, std::int32_t recordID) override;
  bool DMReSyncNextSetID(DMHandle handle, std::int16_t file, std::int32_t setID) override;
  std::int32_t DMGetNextSetID(DMHandle handle, std::int16_t file) override;
  bool DMLockFile(DMHandle handle) override;
  bool DMUnlockFile(DMHandle handle) override;
  bool DMIsFileLocked(DMHandle handle) override;
  std::int16_t DMCountUsers(DMHandle handle) override;
  bool DMBeginTransaction(DMHandle handle) override;
  bool DMAbortTransaction(DMHandle handle) override;
  bool DMCommitTransaction(DMHandle handle) override;
  bool DMIsInTransaction(DMHandle handle) override;
  char** DMGetFirstRollbackRecord(DMHandle handle, std::int32_t* position) override;
  char** DMGetNextRollbackRecord(DMHandle handle, std::int32_t* position) override;
  bool DMAddRollbackRecord(DMHandle handle, char** record) override;
  bool DMUpdateRollbackRecord(DMHandle handle, char** record) override;
  bool DMRebuildDataFile(DMHandle handle, const char* path) override;
  char** DMGetNodeStoredList(DMHandle handle) override;
  char** DMGetNodeStoredUserIDs(DMHandle handle) override;
  bool DMRegisterUser(DMHandle handle, std::int16_t unused, const IMNodeStored* node, std::int16_t userKind) override;
  bool DMUnregisterUser(DMHandle handle) override;
  bool DMBroadcastEvents(DMHandle handle) override;
  bool DMSetNotificationsRequested(DMHandle handle, std::int32_t userID, bool requested) override;
  bool DMBeginBackup(DMHandle handle, char* path, bool unused) override;
  bool DMEndBackup(DMHandle handle) override;
  bool DMStartIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) override;
  bool DMEndIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) override;
  char** DMFirstRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) override;
  char** DMNextRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) override;
  char** DMGTERecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position,
                          std::int16_t significantLength) override;
  char** DMEQLRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position,
                          std::int16_t significantLength) override;
  bool DMWriteGraphicHandle(DMHandle handle, const char* name, char** graphic) override;
  char** DMReadGraphicHandle(DMHandle handle, const char* name) override;
  bool DMMoveFile(DMHandle handle, FileSpec& file, const FileSpec& folder) override;
  bool DMCopyFile(DMHandle handle, const FileSpec& file, const FileSpec& folder) override;
  char** DMGetDatabaseNameList(DMHandle handle) override;
  bool DMConnect(DMHandle handle, const char* server, std::uint16_t port, DMINIT_STRUCT* init) override;
  bool DMConnected(DMHandle handle) override;
  std::int16_t DMCountClients(DMHandle handle) override;
  void DMDisconnect(DMHandle handle) override;
  bool DMIsFileOpen(DMHandle handle) override;
  char** DMBuildList(FileAccess& access, std::int32_t listID, ComparisonCriteria& criteria, ListUIData& parameters,
                     ListSorter& sorter, int& error) override;
  char** DMBuildLinkList(FileAccess& access, std::int32_t listID, std::int16_t linkFile, int linkField, void* linkKey,
                         int linkKeyLength, bool first, bool second, ComparisonCriteria& criteria, int& error) override;
  bool DMHasEnoughFreeSpace(DMHandle handle) override;

 protected:
  // The frame of an operation: the handle check, the step on the current
  // state, its outcome recorded there. False when the check or the step fails.
  template <typename Step>
  bool RunRecorded(DMHandle handle, Step&& step) {
    if (!DMSync(handle)) return false;
    const DMError outcome = step(*DMGVar);
    return DMGVar->SetDMErrorTestOK(outcome);
  }
  // The frame of an operation that answers a new Handle: the step hands it
  // out through its second argument; null when the check or the step fails.
  template <typename Step>
  char** RunRecordedHandle(DMHandle handle, Step&& step) {
    char** out = nullptr;
    if (!RunRecorded(handle, [&step, &out](DM_GLOBAL& state) { return step(state, out); })) {
      out = muDisposeHandle(out);
    }
    return out;
  }
  // A copy of a transaction-list entry in physical order from *position
  // (updated): kFindFirst or kFindNext. Null on failure, recorded.
  char** RollbackRecord(DMHandle handle, FindRecordType type, std::int32_t* position);
};

// The server's Data Manager: the operations that need the server's
// connections, registry and folders.
class ServerDataManager : public DataManager {
 public:
  // Only while the caller is the sole registered user: the registry's flag
  // and the open mode set, true. False otherwise; nothing recorded.
  bool DMSetExclusiveAccess(DMHandle handle, bool exclusive) override;
  // Opens the company file at path (a ':' path) for the connection whose
  // state the handle is: its current file closed first (forced), then a
  // join of the file's registry entry or, for a first opener, a new state
  // with its own engine instance, which takes the handle's place in the
  // connection map and is current afterwards. kDMConnectionLimit
  // while kDMMaxConnections or more connections exist; DM_GLOBAL's errors.
  // A handle that is no connection's state gets kDMNewStateMade, and
  // the state made for it is ended. The outcome is recorded on the
  // connection's state.
  bool DMOpenDataFile(DMHandle handle, const char* path, const char* name, bool exclusive, bool transactions,
                      std::int16_t userKind) override;
  // Deletes the company file `name` of the server's "Databases" folder. A
  // name that is not one plain file name (empty, ".", "..", holding '/' or
  // ':') is refused: false, nothing touched, nothing recorded.
  bool DMDeleteDatabase(DMHandle handle, const char* name) override;
  // After the handle check: DM_GLOBAL::HasEnoughFreeSpace.
  bool DMHasEnoughFreeSpace(DMHandle handle) override;
  // Appends the names of the company files in "Databases" (Finder type
  // 'DATA' or a name ending in ".TAV", any case); no handle check.
  void DMGetDatabaseNameList(DMHandle handle, std::list<CKVString>& names);
  using DataManager::DMGetDatabaseNameList;
  // While more than one user is registered on the company file the members
  // stay as the first opener left them: true, nothing done. Else
  // DataManager's.
  bool DMOpenFile(DMHandle handle, std::int16_t file) override;
  bool DMCloseFile(DMHandle handle, std::int16_t file, bool force) override;
  // The server's connections; 0 when the handle check fails.
  std::int16_t DMCountClients(DMHandle handle) override;
  // After the handle check, the bytes of picture `name` of the "Graphics"
  // folder as a new Handle; null when the check fails, the name is not one
  // plain file name (IsPlainFileName), or the file is absent or unreadable.
  // Nothing recorded.
  char** DMReadGraphicHandle(DMHandle handle, const char* name) override;
  // After the handle check, makes picture `name` holding the whole Handle,
  // whole or not at all: false for an existing name (left as it was), a
  // name that is not one plain file name, a null Handle or a failed write.
  // Nothing recorded.
  bool DMWriteGraphicHandle(DMHandle handle, const char* name, char** graphic) override;
};

// The process-wide Data Manager object (a ServerDataManager).
DM& GetDataManager();
// The same object, as the entry functions reach it.
DM* GetExternalDM();
