// The Data Manager interface (DM), its implementation (DataManager), the
// server's refinement (ServerDataManager) and the process-wide object.
//
// Every operation takes the calling connection's handle first, checks it
// with DMSync (which makes its state and engine instance current), does its
// step and records the step's outcome on the current state; a failure shows
// as false, 0 or no handle, and the reason stays on the state. The
// operations are the rows of dm_operations.def, each with its contract.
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

// The interface, in the order of dm_operations.def, which the request
// handlers and the entry functions are written against. Member file numbers
// are 1 to 47; "Handle" results are new blocks (char**) that the caller
// disposes, null on failure, but for the records answered by 32 to 38, 48
// to 51 and 88 to 91: those are the held record's data block, the server's
// until the record is released. Unless said otherwise an operation runs the
// frame of RunRecorded: a false, 0 or null answer leaves its reason as the
// connection's current error.
class DM {
 public:
#define DM_OPERATION(result, name, entry, parameters, arguments) virtual result name parameters = 0;
#define DM_OPERATION_WITHOUT_ENTRY(result, name, parameters) virtual result name parameters = 0;
#include "datamanager/interface/dm_operations.def"

  virtual ~DM() = default;
};

// Implements every operation of the interface.
class DataManager : public DM {
 public:
#define DM_OPERATION(result, name, entry, parameters, arguments) result name parameters override;
#define DM_OPERATION_WITHOUT_ENTRY(result, name, parameters) result name parameters override;
#include "datamanager/interface/dm_operations.def"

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
