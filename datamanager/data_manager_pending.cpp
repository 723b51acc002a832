// The operations whose steps this server does not have yet: key finders and
// batch reads, record operations, identifiers, the lock file's users, the
// country code, company-file information, backups and list builds. Each
// checks the handle and answers failure with kDMInternal recorded, so that
// no caller mistakes a missing step for a success.
#include "datamanager/data_manager.h"

bool DataManager::DMGetAlternateSequence(DMHandle handle, std::int16_t, std::int16_t, std::int16_t*) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMOpenDataFile(DMHandle handle, const char*, const char*, bool, bool, std::int16_t) {
  return RecordNotBuilt(handle);
}

std::uint16_t DataManager::DMGetCountryCode(DMHandle handle) {
  RecordNotBuilt(handle);
  return 0;
}

bool DataManager::DMSetCountryCode(DMHandle handle, std::uint16_t) { return RecordNotBuilt(handle); }

char** DataManager::DMGetVersionInfoForFile(DMHandle handle, const char*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMGetVersionInfo(DMHandle handle) {
  RecordNotBuilt(handle);
  return nullptr;
}

bool DataManager::DMSetVersionInfo(DMHandle handle, char**) { return RecordNotBuilt(handle); }

std::int32_t DataManager::DMCalculateApproxFileSize(DMHandle handle, char**, char**) {
  RecordNotBuilt(handle);
  return 0;
}

char** DataManager::DMGetLayoutNameList(DMHandle handle, const char*, const char*) {
  RecordNotBuilt(handle);
  return nullptr;
}

char** DataManager::DMGetConditionalIndexList(DMHandle handle, const char*, const char*) {
  RecordNotBuilt(handle);
  return nullptr;
}

bool DataManager::DMVerifyFile(DMHandle handle, std::int16_t) { return RecordNotBuilt(handle); }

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

bool DataManager::DMGetIndexDupsAllowed(DMHandle handle, std::int16_t, std::int16_t) { return RecordNotBuilt(handle); }

bool DataManager::DMTransformKey(DMHandle handle, std::int16_t, std::int16_t, void*, std::int32_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMUntransformKey(DMHandle handle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int32_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMBuildKey(DMHandle handle, std::int16_t, std::int16_t, std::int32_t, void*) {
  return RecordNotBuilt(handle);
}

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

bool DataManager::DMRegisterUser(DMHandle handle, std::int16_t, const IMNodeStored*, std::int16_t) {
  return RecordNotBuilt(handle);
}

bool DataManager::DMUnregisterUser(DMHandle handle) { return RecordNotBuilt(handle); }

bool DataManager::DMBroadcastEvents(DMHandle handle) { return RecordNotBuilt(handle); }

bool DataManager::DMSetNotificationsRequested(DMHandle handle, std::int32_t, bool) { return RecordNotBuilt(handle); }

bool DataManager::DMBeginBackup(DMHandle handle, char*, bool) { return RecordNotBuilt(handle); }

bool DataManager::DMEndBackup(DMHandle handle) { return RecordNotBuilt(handle); }

bool DataManager::DMStartIndexBatch(DMHandle handle, std::int16_t, std::int16_t) { return RecordNotBuilt(handle); }

bool DataManager::DMEndIndexBatch(DMHandle handle, std::int16_t, std::int16_t) { return RecordNotBuilt(handle); }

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
