// The Data Manager's entry functions: one per operation, handle first, each
// calling the process-wide Data Manager object's operation of the same name
// and answering its result unchanged. DMIsFileOpen alone answers false for a
// null handle without calling it. The company-file information lists, the
// rebuild and the client-side connection operations have none.
#pragma once

#include <cstdint>

#include "datamanager/interface/data_manager.h"

std::int16_t DMGetVersion(DMHandle handle, DMINIT_STRUCT* init);
DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init);
bool DMSync(DMHandle handle);
std::int16_t DMExit(DMHandle handle);
std::int32_t DMGetRecordCount(DMHandle handle, std::int16_t file);
bool DMGetAlternateSequence(DMHandle handle, std::int16_t file, std::int16_t index, std::int16_t* table);
bool DMHasExclusiveAccess(DMHandle handle);
bool DMSetExclusiveAccess(DMHandle handle, bool exclusive);
bool DMOpenDataFile(DMHandle handle, const char* path, const char* name, bool exclusive, bool transactions,
                    std::int16_t userKind);
bool DMCloseDataFile(DMHandle handle, bool force);
std::uint16_t DMGetCountryCode(DMHandle handle);
bool DMSetCountryCode(DMHandle handle, std::uint16_t code);
char** DMGetVersionInfoForFile(DMHandle handle, const char* name);
char** DMGetVersionInfo(DMHandle handle);
bool DMSetVersionInfo(DMHandle handle, char** info);
std::int32_t DMCalculateApproxFileSize(DMHandle handle, char** first, char** second);
bool DMOpenFile(DMHandle handle, std::int16_t file);
bool DMCloseFile(DMHandle handle, std::int16_t file, bool force);
bool DMVerifyFile(DMHandle handle, std::int16_t file);
bool DMGetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position);
bool DMSetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t position);
bool DMGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
              std::int16_t keyLength, std::int32_t* position);
bool DMGTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
              std::int16_t keyLength, std::int32_t* position);
bool DMGTKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
             std::int16_t keyLength, std::int32_t* position);
bool DMLTEKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
              std::int16_t keyLength, std::int32_t* position);
bool DMLTGetKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                std::int16_t keyLength, std::int32_t* position);
bool DMFirstKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                std::int16_t keyLength, std::int32_t* position);
bool DMLastKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
               std::int16_t keyLength, std::int32_t* position);
bool DMNextKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
               std::int16_t keyLength, std::int32_t* position);
bool DMPrevKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
               std::int16_t keyLength, std::int32_t* position);
char** DMUseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID);
char** DMUseRecordXtd(DMHandle handle, std::int16_t file, std::int16_t index, void* key);
char** DMReadRecord(DMHandle handle, std::int16_t file, std::int32_t position);
bool DMViewRecord(DMHandle handle, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                  void* buffer, std::uint32_t* length, void* storedKey);
char** DMGTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position);
char** DMGTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position);
char** DMLTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position);
char** DMLTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position);
bool DMSetFldChanged(DMHandle handle, std::int16_t fieldID, std::int32_t recordID);
bool DMSetRecHandle(DMHandle handle, std::int16_t file, char** record, std::int32_t recordID);
std::int32_t DMGetRecordPosition(DMHandle handle, std::int16_t file, std::int32_t recordID);
bool DMSetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits);
bool DMGetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits);
bool DMClearRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits);
bool DMReleaseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID);
bool DMNewRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t* recordID);
bool DMNewNumberedRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t recordID);
char** DMFirstRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position);
char** DMLastRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position);
char** DMNextRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position);
char** DMPrevRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position);
std::int16_t DMGetError(DMHandle handle);
bool DMGetLastError(DMHandle handle, DMError* error);
bool DMDeleteDatabase(DMHandle handle, const char* path);
bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names, char** expressions);
bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused);
bool DMDeleteRecord(DMHandle handle, std::int16_t file, std::int32_t recordID);
bool DMGetIndexDupsAllowed(DMHandle handle, std::int16_t file, std::int16_t index);
bool DMTransformKey(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t keyLength);
bool DMUntransformKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* key,
                      std::int32_t keyLength);
bool DMBuildKey(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t recordID, void* key);
bool DMReSyncNextRecID(DMHandle handle, std::int16_t file, std::int32_t recordID);
bool DMReSyncNextSetID(DMHandle handle, std::int16_t file, std::int32_t setID);
std::int32_t DMGetNextSetID(DMHandle handle, std::int16_t file);
bool DMLockFile(DMHandle handle);
bool DMUnlockFile(DMHandle handle);
bool DMIsFileLocked(DMHandle handle);
std::int16_t DMCountUsers(DMHandle handle);
bool DMBeginTransaction(DMHandle handle);
bool DMAbortTransaction(DMHandle handle);
bool DMCommitTransaction(DMHandle handle);
bool DMIsInTransaction(DMHandle handle);
char** DMGetFirstRollbackRecord(DMHandle handle, std::int32_t* position);
char** DMGetNextRollbackRecord(DMHandle handle, std::int32_t* position);
bool DMAddRollbackRecord(DMHandle handle, char** record);
bool DMUpdateRollbackRecord(DMHandle handle, char** record);
char** DMGetNodeStoredList(DMHandle handle);
char** DMGetNodeStoredUserIDs(DMHandle handle);
bool DMRegisterUser(DMHandle handle, std::int16_t unused, const IMNodeStored* node, std::int16_t userKind);
bool DMUnregisterUser(DMHandle handle);
bool DMBroadcastEvents(DMHandle handle);
bool DMSetNotificationsRequested(DMHandle handle, std::int32_t userID, bool requested);
bool DMBeginBackup(DMHandle handle, char* path, bool unused);
bool DMEndBackup(DMHandle handle);
bool DMStartIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index);
bool DMEndIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index);
char** DMFirstRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position);
char** DMNextRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position);
char** DMGTERecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position,
                        std::int16_t significantLength);
char** DMEQLRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key, std::int32_t* position,
                        std::int16_t significantLength);
bool DMWriteGraphicHandle(DMHandle handle, const char* name, char** graphic);
char** DMReadGraphicHandle(DMHandle handle, const char* name);
bool DMMoveFile(DMHandle handle, FileSpec& file, const FileSpec& folder);
bool DMCopyFile(DMHandle handle, const FileSpec& file, const FileSpec& folder);
char** DMGetDatabaseNameList(DMHandle handle);
bool DMIsFileOpen(DMHandle handle);
char** DMBuildList(FileAccess& access, std::int32_t listID, ComparisonCriteria& criteria, ListUIData& parameters,
                   ListSorter& sorter, int& error);
char** DMBuildLinkList(FileAccess& access, std::int32_t listID, std::int16_t linkFile, int linkField, void* linkKey,
                       int linkKeyLength, bool first, bool second, ComparisonCriteria& criteria, int& error);
bool DMHasEnoughFreeSpace(DMHandle handle);
