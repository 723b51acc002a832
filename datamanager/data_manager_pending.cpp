// The operations whose steps this server does not have yet: the lock
// file's users, the country code, company-file information, backups and
// list builds. Each checks the handle and answers failure with kDMInternal
// recorded, so that no caller mistakes a missing step for a success.
#include "datamanager/data_manager.h"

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

