/*
 * Passes each free function's arguments on to the virtual operation of the Data Manager object.
 * GetExternalDM is asked on every call and no pointer is kept here. A handle comes from
 * DMInitialize, goes into the other calls and ends with DMExit.
 */
#include "datamanager/dm_entry.h"

DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init) {
  return GetExternalDM()->DMInitialize(instance, init);
}

bool DMSync(DMHandle handle) { return GetExternalDM()->DMSync(handle); }

std::int16_t DMExit(DMHandle handle) { return GetExternalDM()->DMExit(handle); }

bool DMCloseDataFile(DMHandle handle, bool force) { return GetExternalDM()->DMCloseDataFile(handle, force); }

bool DMDeleteDatabase(DMHandle handle, const char* path) { return GetExternalDM()->DMDeleteDatabase(handle, path); }

bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused) {
  return GetExternalDM()->DMCreateTAVODat(handle, info, unused);
}

bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names, char** expressions) {
  return GetExternalDM()->DMCreateDataShell(handle, path, sequence, names, expressions);
}
