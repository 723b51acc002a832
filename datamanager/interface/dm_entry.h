// The Data Manager's entry functions: one per row of dm_operations.def that
// has one, of the operation's name and parameters, handle first, each
// calling that operation on the process-wide Data Manager object
// (GetExternalDM) and answering its result unchanged; the list engine's
// record and key calls are counted on the way (dm_counters.h). DMIsFileOpen
// alone answers false for a null handle without calling it. The
// company-file information lists, the rebuild and the client-side
// connection operations have none.
#pragma once

#include <cstdint>

#include "datamanager/interface/data_manager.h"

#define DM_OPERATION(result, name, entry, parameters, arguments) result name parameters;
#define DM_OPERATION_WITHOUT_ENTRY(result, name, parameters)
#include "datamanager/interface/dm_operations.def"
