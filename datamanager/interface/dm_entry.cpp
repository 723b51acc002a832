#include "datamanager/interface/dm_entry.h"

#include "datamanager/interface/dm_counters.h"

std::int16_t DMGetVersion(DMHandle handle, DMINIT_STRUCT* init) { return GetExternalDM()->DMGetVersion(handle, init); }

DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init) {
  return GetExternalDM()->DMInitialize(instance, init);
}

bool DMSync(DMHandle handle) { return GetExternalDM()->DMSync(handle); }

std::int16_t DMExit(DMHandle handle) { return GetExternalDM()->DMExit(handle); }

std::int32_t DMGetRecordCount(DMHandle handle, std::int16_t file) {
  return GetExternalDM()->DMGetRecordCount(handle, file);
}

bool DMGetAlternateSequence(DMHandle handle, std::int16_t file, std::int16_t index, std::int16_t* table) {
  return GetExternalDM()->DMGetAlternateSequence(handle, file, index, table);
}

bool DMHasExclusiveAccess(DMHandle handle) { return GetExternalDM()->DMHasExclusiveAccess(handle); }

bool DMSetExclusiveAccess(DMHandle handle, bool exclusive) {
  return GetExternalDM()->DMSetExclusiveAccess(handle, exclusive);
}

bool DMOpenDataFile(DMHandle handle, const char* path, const char* name, bool exclusive, bool transactions,
                    std::int16_t userKind) {
  return GetExternalDM()->DMOpenDataFile(handle, path, name, exclusive, transactions, userKind);
}

bool DMCloseDataFile(DMHandle handle, bool force) { return GetExternalDM()->DMCloseDataFile(handle, force); }

std::uint16_t DMGetCountryCode(DMHandle handle) { return GetExternalDM()->DMGetCountryCode(handle); }

bool DMSetCountryCode(DMHandle handle, std::uint16_t code) { return GetExternalDM()->DMSetCountryCode(handle, code); }

char** DMGetVersionInfoForFile(DMHandle handle, const char* name) {
  return GetExternalDM()->DMGetVersionInfoForFile(handle, name);
}

char** DMGetVersionInfo(DMHandle handle) { return GetExternalDM()->DMGetVersionInfo(handle); }

bool DMSetVersionInfo(DMHandle handle, char** info) { return GetExternalDM()->DMSetVersionInfo(handle, info); }

std::int32_t DMCalculateApproxFileSize(DMHandle handle, char** first, char** second) {
  return GetExternalDM()->DMCalculateApproxFileSize(handle, first, second);
}

bool DMOpenFile(DMHandle handle, std::int16_t file) { return GetExternalDM()->DMOpenFile(handle, file); }

bool DMCloseFile(DMHandle handle, std::int16_t file, bool force) {
  return GetExternalDM()->DMCloseFile(handle, file, force);
}

bool DMVerifyFile(DMHandle handle, std::int16_t file) { return GetExternalDM()->DMVerifyFile(handle, file); }

bool DMGetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  return GetExternalDM()->DMGetCurrentPosition(handle, file, index, position);
}

bool DMSetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t position) {
  return GetExternalDM()->DMSetCurrentPosition(handle, file, index, position);
}

bool DMGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
              std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMGetKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMGTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
              std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMGTEKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMGTKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
             std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMGTKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMLTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
              std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMLTEKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMLTGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMLTGetKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMFirstKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMFirstKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMLastKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
               std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMLastKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMNextKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
               std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMNextKey(handle, file, index, keyFlags, key, keyLength, position));
}

bool DMPrevKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
               std::int16_t keyLength, std::int32_t* position) {
  return DMCountKeyStep(GetExternalDM()->DMPrevKey(handle, file, index, keyFlags, key, keyLength, position));
}

char** DMUseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  return DMCountRecordRead(GetExternalDM()->DMUseRecord(handle, file, recordID));
}

char** DMUseRecordXtd(DMHandle handle, std::int16_t file, std::int16_t index, void* key) {
  return DMCountRecordRead(GetExternalDM()->DMUseRecordXtd(handle, file, index, key));
}

char** DMReadRecord(DMHandle handle, std::int16_t file, std::int32_t position) {
  return DMCountRecordRead(GetExternalDM()->DMReadRecord(handle, file, position));
}

bool DMViewRecord(DMHandle handle, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                  void* buffer, std::uint32_t* length, void* storedKey) {
  return DMCountRecordView(GetExternalDM()->DMViewRecord(handle, file, index, key, type, buffer, length, storedKey));
}

char** DMGTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMGTERecord(handle, file, index, key, position));
}

char** DMGTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMGTRecord(handle, file, index, key, position));
}

char** DMLTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMLTERecord(handle, file, index, key, position));
}

char** DMLTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMLTRecord(handle, file, index, key, position));
}

bool DMSetFldChanged(DMHandle handle, std::int16_t fieldID, std::int32_t recordID) {
  return GetExternalDM()->DMSetFldChanged(handle, fieldID, recordID);
}

bool DMSetRecHandle(DMHandle handle, std::int16_t file, char** record, std::int32_t recordID) {
  return GetExternalDM()->DMSetRecHandle(handle, file, record, recordID);
}

std::int32_t DMGetRecordPosition(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  return GetExternalDM()->DMGetRecordPosition(handle, file, recordID);
}

bool DMSetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) {
  return GetExternalDM()->DMSetRecordFlag(handle, file, recordID, bits);
}

bool DMGetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) {
  return GetExternalDM()->DMGetRecordFlag(handle, file, recordID, bits);
}

bool DMClearRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) {
  return GetExternalDM()->DMClearRecordFlag(handle, file, recordID, bits);
}

bool DMReleaseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  DMCountCall();
  return GetExternalDM()->DMReleaseRecord(handle, file, recordID);
}

bool DMNewRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t* recordID) {
  return GetExternalDM()->DMNewRecord(handle, file, kind, recordID);
}

bool DMNewNumberedRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t recordID) {
  return GetExternalDM()->DMNewNumberedRecord(handle, file, kind, recordID);
}

char** DMFirstRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMFirstRecord(handle, file, index, position));
}

char** DMLastRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMLastRecord(handle, file, index, position));
}

char** DMNextRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMNextRecord(handle, file, index, position));
}

char** DMPrevRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMPrevRecord(handle, file, index, position));
}

std::int16_t DMGetError(DMHandle handle) { return GetExternalDM()->DMGetError(handle); }

bool DMGetLastError(DMHandle handle, DMError* error) { return GetExternalDM()->DMGetLastError(handle, error); }

bool DMDeleteDatabase(DMHandle handle, const char* path) { return GetExternalDM()->DMDeleteDatabase(handle, path); }

bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names, char** expressions) {
  return GetExternalDM()->DMCreateDataShell(handle, path, sequence, names, expressions);
}

bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused) {
  return GetExternalDM()->DMCreateTAVODat(handle, info, unused);
}

bool DMDeleteRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  return GetExternalDM()->DMDeleteRecord(handle, file, recordID);
}

bool DMGetIndexDupsAllowed(DMHandle handle, std::int16_t file, std::int16_t index) {
  return GetExternalDM()->DMGetIndexDupsAllowed(handle, file, index);
}

bool DMTransformKey(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t keyLength) {
  return GetExternalDM()->DMTransformKey(handle, file, index, key, keyLength);
}

bool DMUntransformKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                      std::int32_t keyLength) {
  return GetExternalDM()->DMUntransformKey(handle, file, index, keyFlags, key, keyLength);
}

bool DMBuildKey(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t recordID, void* key) {
  return GetExternalDM()->DMBuildKey(handle, file, index, recordID, key);
}

bool DMReSyncNextRecID(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  return GetExternalDM()->DMReSyncNextRecID(handle, file, recordID);
}

bool DMReSyncNextSetID(DMHandle handle, std::int16_t file, std::int32_t setID) {
  return GetExternalDM()->DMReSyncNextSetID(handle, file, setID);
}

std::int32_t DMGetNextSetID(DMHandle handle, std::int16_t file) {
  return GetExternalDM()->DMGetNextSetID(handle, file);
}

bool DMLockFile(DMHandle handle) { return GetExternalDM()->DMLockFile(handle); }

bool DMUnlockFile(DMHandle handle) { return GetExternalDM()->DMUnlockFile(handle); }

bool DMIsFileLocked(DMHandle handle) { return GetExternalDM()->DMIsFileLocked(handle); }

std::int16_t DMCountUsers(DMHandle handle) { return GetExternalDM()->DMCountUsers(handle); }

bool DMBeginTransaction(DMHandle handle) { return GetExternalDM()->DMBeginTransaction(handle); }

bool DMAbortTransaction(DMHandle handle) { return GetExternalDM()->DMAbortTransaction(handle); }

bool DMCommitTransaction(DMHandle handle) { return GetExternalDM()->DMCommitTransaction(handle); }

bool DMIsInTransaction(DMHandle handle) { return GetExternalDM()->DMIsInTransaction(handle); }

char** DMGetFirstRollbackRecord(DMHandle handle, std::int32_t* position) {
  return GetExternalDM()->DMGetFirstRollbackRecord(handle, position);
}

char** DMGetNextRollbackRecord(DMHandle handle, std::int32_t* position) {
  return GetExternalDM()->DMGetNextRollbackRecord(handle, position);
}

bool DMAddRollbackRecord(DMHandle handle, char** record) {
  return GetExternalDM()->DMAddRollbackRecord(handle, record);
}

bool DMUpdateRollbackRecord(DMHandle handle, char** record) {
  return GetExternalDM()->DMUpdateRollbackRecord(handle, record);
}

char** DMGetNodeStoredList(DMHandle handle) { return GetExternalDM()->DMGetNodeStoredList(handle); }

char** DMGetNodeStoredUserIDs(DMHandle handle) { return GetExternalDM()->DMGetNodeStoredUserIDs(handle); }

bool DMRegisterUser(DMHandle handle, std::int16_t unused, const IMNodeStored* node, std::int16_t userKind) {
  return GetExternalDM()->DMRegisterUser(handle, unused, node, userKind);
}

bool DMUnregisterUser(DMHandle handle) { return GetExternalDM()->DMUnregisterUser(handle); }

bool DMBroadcastEvents(DMHandle handle) { return GetExternalDM()->DMBroadcastEvents(handle); }

bool DMSetNotificationsRequested(DMHandle handle, std::int32_t userID, bool requested) {
  return GetExternalDM()->DMSetNotificationsRequested(handle, userID, requested);
}

bool DMBeginBackup(DMHandle handle, char* path, bool unused) {
  return GetExternalDM()->DMBeginBackup(handle, path, unused);
}

bool DMEndBackup(DMHandle handle) { return GetExternalDM()->DMEndBackup(handle); }

bool DMStartIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) {
  return GetExternalDM()->DMStartIndexBatch(handle, file, index);
}

bool DMEndIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) {
  return GetExternalDM()->DMEndIndexBatch(handle, file, index);
}

char** DMFirstRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMFirstRecordBatch(handle, file, index, position));
}

char** DMNextRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  return DMCountRecordRead(GetExternalDM()->DMNextRecordBatch(handle, file, index, position));
}

char** DMGTERecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position,
                        std::int16_t significantLength) {
  return DMCountRecordRead(GetExternalDM()->DMGTERecordBatch(handle, file, index, key, position, significantLength));
}

char** DMEQLRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position,
                        std::int16_t significantLength) {
  return DMCountRecordRead(GetExternalDM()->DMEQLRecordBatch(handle, file, index, key, position, significantLength));
}

bool DMWriteGraphicHandle(DMHandle handle, const char* name, char** graphic) {
  return GetExternalDM()->DMWriteGraphicHandle(handle, name, graphic);
}

char** DMReadGraphicHandle(DMHandle handle, const char* name) {
  return GetExternalDM()->DMReadGraphicHandle(handle, name);
}

bool DMMoveFile(DMHandle handle, FileSpec& file, const FileSpec& folder) {
  return GetExternalDM()->DMMoveFile(handle, file, folder);
}

bool DMCopyFile(DMHandle handle, const FileSpec& file, const FileSpec& folder) {
  return GetExternalDM()->DMCopyFile(handle, file, folder);
}

char** DMGetDatabaseNameList(DMHandle handle) { return GetExternalDM()->DMGetDatabaseNameList(handle); }

bool DMIsFileOpen(DMHandle handle) {
  // The list engine asks with whatever handle it holds; none is not a file.
  return handle != 0 && GetExternalDM()->DMIsFileOpen(handle);
}

char** DMBuildList(FileAccess& access, std::int32_t listID, ComparisonCriteria& criteria, ListUIData& parameters,
                   ListSorter& sorter, int& error) {
  return GetExternalDM()->DMBuildList(access, listID, criteria, parameters, sorter, error);
}

char** DMBuildLinkList(FileAccess& access, std::int32_t listID, std::int16_t linkFile, int linkField, void* linkKey,
                       int linkKeyLength, bool first, bool second, ComparisonCriteria& criteria, int& error) {
  return GetExternalDM()->DMBuildLinkList(access, listID, linkFile, linkField, linkKey, linkKeyLength, first, second, criteria, error);
}

bool DMHasEnoughFreeSpace(DMHandle handle) { return GetExternalDM()->DMHasEnoughFreeSpace(handle); }
