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

#include "datamanager/company_file_create.h"
#include "datamanager/dm_global.h"
#include "message/fixed_records.h"

class DM {
 public:
  // Makes a new state with its own engine instance `instance` and makes it
  // current; writes the version fields and the outcome (0 or the failure
  // code) into init. 0 on failure, which leaves no state behind and none current.
  virtual DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init) = 0;
  // Checks a handle and makes its state and engine instance current. A null
  // handle records -19, a handle naming no live state -9999, both on the
  // current state (when there is one) and leaving it current; a failed
  // instance switch records -3000 (5208, 7061) on the handle's state. False then.
  virtual bool DMSync(DMHandle handle) = 0;
  // Ends the handle's engine instance and deletes its state; none is current
  // afterwards. The result of ending it; when the handle check fails, the
  // code it recorded.
  virtual std::int16_t DMExit(DMHandle handle) = 0;
  // Ends the connection's use of its company file (none open is no error).
  virtual bool DMCloseDataFile(DMHandle handle, bool force) = 0;
  // Deletes the company file at path (a ':' path). True when none is there
  // afterwards; false when the handle check fails or the item is not a
  // regular file or is held open by anybody. Records no error of its own.
  virtual bool DMDeleteDatabase(DMHandle handle, const char* path) = 0;
  // Closes the connection's company file, then creates a new one from info
  // (company_file_create.h); the outcome is recorded. True when it was made.
  virtual bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused) = 0;
  // Not supported: false at once, nothing recorded.
  virtual bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names,
                                 char** expressions) = 0;

  virtual ~DM() = default;
};

class DataManager : public DM {
 public:
  DMHandle DMInitialize(std::int16_t instance, DMINIT_STRUCT* init) override;
  bool DMSync(DMHandle handle) override;
  std::int16_t DMExit(DMHandle handle) override;
  bool DMCloseDataFile(DMHandle handle, bool force) override;
  bool DMDeleteDatabase(DMHandle handle, const char* path) override;
  bool DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t unused) override;
  bool DMCreateDataShell(DMHandle handle, const char* path, std::int16_t* sequence, char** names,
                         char** expressions) override;

 protected:
  // The frame of an operation: the handle check, the step on the current
  // state, its outcome recorded there. False when the check or the step fails.
  template <typename Step>
  bool RunRecorded(DMHandle handle, Step&& step) {
    if (!DMSync(handle)) return false;
    const DMError outcome = step(*DMGVar);
    return DMGVar->SetDMErrorTestOK(outcome);
  }
};

// The server's Data Manager. It replaces the operations that need the
// server's connections and folders as they arrive; the others are DataManager's.
class ServerDataManager : public DataManager {};

// The process-wide Data Manager object (a ServerDataManager).
DM& GetDataManager();
// The same object, as the entry functions reach it.
DM* GetExternalDM();
