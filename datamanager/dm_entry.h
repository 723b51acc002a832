// The Data Manager's entry functions: one per operation, handle first, each
// calling the process-wide Data Manager object's operation of the same name
// and answering its result unchanged.
#pragma once

#include <cstdint>

#include "datamanager/data_manager.h"

DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init);
bool DMSync(DMHandle handle);
std::int16_t DMExit(DMHandle handle);
bool DMCloseDataFile(DMHandle handle, bool force);
bool DMDeleteDatabase(DMHandle handle, const char* path);
bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused);
bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names, char** expressions);
