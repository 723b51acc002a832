// The operations whose steps this server does not have yet: key finders and
// batch reads, record operations, identifiers, the lock file's users, the
// country code, company-file information, backups and list builds. Each
// checks the handle and answers failure with kDMInternal recorded, so that
// no caller mistakes a missing step for a success.
#include "datamanager/data_manager.h"

// The parameters are unnamed because none is looked at. The target of the last pointer keeps its
// old value, so a caller must test the result before reading it.
bool DataManager::DMGetAlternateSequence(DMHandle handle, std::int16_t, std::int16_t, std::int16_t*) {
  return RecordNotBuilt(handle);
}

// A number cannot carry the bool from RecordNotBuilt, so it is dropped and 0 stands for failure.
// The recorded code is what tells this 0 from a real value.
std::uint16_t DataManager::DMGetCountryCode(DMHandle handle) {
  RecordNotBuilt(handle);
  return 0;
}

bool DataManager::DMSetCountryCode(DMHandle handle, std::uint16_t) { return RecordNotBuilt(handle); }

// Null is the failure answer of this and the other char** operations. It must be tested before
// use, and there is no list to release.
char** DataManager::DMGetVersionInfoForFile(DMHandle handle, const char*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMGetVersionInfo(DMHandle handle) {
  RecordNotBuilt(handle);
  return nullptr;
}

// The list passed in is neither read nor taken over here; it stays the caller's.
bool DataManager::DMSetVersionInfo(DMHandle handle, char**) { return RecordNotBuilt(handle); }

// The 0 means that no size was worked out, not that the file would be empty.
std::int32_t DataManager::DMCalculateApproxFileSize(DMHandle handle, char**, char**) {
  RecordNotBuilt(handle);
  return 0;
}

// Null is not an empty list: neither string was looked at, so nothing is known about the names
// asked for.
char** DataManager::DMGetLayoutNameList(DMHandle handle, const char*, const char*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMGetConditionalIndexList(DMHandle handle, const char*, const char*) {
  RecordNotBuilt(handle);
  return nullptr;
}

// False means that no check was made, not that the member differs from its definition. The
// recorded code separates the two: kDMInternal (-9999) here, kDMVerifyFailed (-554) for a real
// mismatch.
bool DataManager::DMVerifyFile(DMHandle handle, std::int16_t) { return RecordNotBuilt(handle); }

bool DataManager::DMGetCurrentPosition(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

// No position moves, so DMGetCurrentPosition and this call cannot be paired to save and restore a
// place in an index.
bool DataManager::DMSetCurrentPosition(DMHandle handle, std::int16_t, std::int16_t, std::int32_t) {
  return RecordNotBuilt(handle);
}

// The nine key finders from here to DMPrevKey share one signature and one answer. False does not
// mean that no key matched; neither the key buffer nor the last pointer's target is written, so
// both still hold what the caller put there.
bool DataManager::DMGetKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMGTEKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMGTKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMLTEKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMLTGetKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

// A walk that starts here and goes on with DMNextKey stops before its first pass. It looks like a
// walk over an empty index unless the recorded code is examined.
bool DataManager::DMFirstKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMLastKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMNextKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMPrevKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

// No record comes into use through this call, so no DMReleaseRecord is due after the null.
char** DataManager::DMUseRecord(DMHandle handle, std::int16_t, std::int32_t) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMUseRecordXtd(DMHandle handle, std::int16_t, std::int16_t, void*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMReadRecord(DMHandle handle, std::int16_t, std::int32_t) {
  RecordNotBuilt(handle);
  return nullptr;
}

// The key behind the void pointer is not read, and the last pointer's target is not filled; only a
// non-null answer would make it worth reading.
char** DataManager::DMGTERecord(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMGTRecord(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMLTERecord(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMLTRecord(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

// Nothing is marked as changed, so a caller must not count on an edit being noticed later.
bool DataManager::DMSetFldChanged(DMHandle handle, std::int16_t, std::int32_t) { return RecordNotBuilt(handle); }

bool DataManager::DMSetRecHandle(DMHandle handle, std::int16_t, char**, std::int32_t) { return RecordNotBuilt(handle); }

// 0 must not be passed on as a position.
std::int32_t DataManager::DMGetRecordPosition(DMHandle handle, std::int16_t, std::int32_t) {
  RecordNotBuilt(handle);
  return 0;
}

bool DataManager::DMSetRecordFlag(DMHandle handle, std::int16_t, std::int32_t, std::uint16_t) {
  return RecordNotBuilt(handle);
}

// False must not be taken for a flag that is clear; only the recorded code shows that the flag was
// never looked up.
bool DataManager::DMGetRecordFlag(DMHandle handle, std::int16_t, std::int32_t, std::uint16_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMClearRecordFlag(DMHandle handle, std::int16_t, std::int32_t, std::uint16_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMReleaseRecord(DMHandle handle, std::int16_t, std::int32_t) { return RecordNotBuilt(handle); }

// No identifier is handed out through the last pointer. A caller that set its variable to 0
// beforehand still finds 0 there.
bool DataManager::DMNewRecord(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMNewNumberedRecord(DMHandle handle, std::int16_t, std::int16_t, std::int32_t) {
  return RecordNotBuilt(handle);
}

// As with the key walk, null at the first step ends a loop over DMNextRecord before any record is
// seen.
char** DataManager::DMFirstRecord(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMLastRecord(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMNextRecord(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMPrevRecord(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

// The record stays stored; a caller must not drop its own references to it as if it were gone.
bool DataManager::DMDeleteRecord(DMHandle handle, std::int16_t, std::int32_t) { return RecordNotBuilt(handle); }

// False must not be read as an index that refuses duplicates, since the index is never consulted.
bool DataManager::DMGetIndexDupsAllowed(DMHandle handle, std::int16_t, std::int16_t) { return RecordNotBuilt(handle); }

// The buffer is not rewritten, so after a failure its key is still in the form the caller
// supplied.
bool DataManager::DMTransformKey(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMUntransformKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int32_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMBuildKey(DMHandle handle, std::int16_t, std::int16_t, std::int32_t, void*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMReSyncNextRecID(DMHandle handle, std::int16_t, std::int32_t) { return RecordNotBuilt(handle); }

bool DataManager::DMReSyncNextSetID(DMHandle handle, std::int16_t, std::int32_t) { return RecordNotBuilt(handle); }

// 0 is the failure answer and must not be stored as a set identifier.
std::int32_t DataManager::DMGetNextSetID(DMHandle handle, std::int16_t) {
  RecordNotBuilt(handle);
  return 0;
}

// No lock is taken. A caller must not go on to changes that rely on it, and has nothing to give
// back through DMUnlockFile.
bool DataManager::DMLockFile(DMHandle handle) { return RecordNotBuilt(handle); }

bool DataManager::DMUnlockFile(DMHandle handle) { return RecordNotBuilt(handle); }

char** DataManager::DMGetNodeStoredList(DMHandle handle) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMGetNodeStoredUserIDs(DMHandle handle) {
  RecordNotBuilt(handle);
  return nullptr;
}

// The user record is not read, so a null pointer there makes no difference and no DMUnregisterUser
// is due.
bool DataManager::DMRegisterUser(DMHandle handle, std::int16_t, const IMNodeStored*, std::int16_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMUnregisterUser(DMHandle handle) { return RecordNotBuilt(handle); }

// This body does not call imBroadcastEvents, so the failure recorded is kDMInternal, not
// kDMBroadcastFailed or the layer's kIMNotEnabled.
bool DataManager::DMBroadcastEvents(DMHandle handle) { return RecordNotBuilt(handle); }

bool DataManager::DMSetNotificationsRequested(DMHandle handle, std::int32_t, bool) { return RecordNotBuilt(handle); }

// The character buffer is left as it was and no backup begins, so a caller must neither copy the
// file on the strength of this call nor follow it with DMEndBackup.
bool DataManager::DMBeginBackup(DMHandle handle, char*, bool) { return RecordNotBuilt(handle); }

bool DataManager::DMEndBackup(DMHandle handle) { return RecordNotBuilt(handle); }

bool DataManager::DMStartIndexBatch(DMHandle handle, std::int16_t, std::int16_t) { return RecordNotBuilt(handle); }

bool DataManager::DMEndIndexBatch(DMHandle handle, std::int16_t, std::int16_t) { return RecordNotBuilt(handle); }

// Null must not be taken for the end of the data, here or in DMNextRecordBatch.
char** DataManager::DMFirstRecordBatch(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMNextRecordBatch(DMHandle handle, std::int16_t, std::int16_t, std::int32_t*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMGTERecordBatch(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t*, std::int16_t) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMEQLRecordBatch(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t*, std::int16_t) {
  RecordNotBuilt(handle);
  return nullptr;
}
