/*
 * Carries out the general operations of the interface: starting and ending a connection's state,
 * opening and closing the company file and its members, transactions, error reading and the list
 * builders. DMSync comes first wherever a step needs DMGVar, because it makes the handle's state
 * current there. Operations built on RunRecorded also store the step's outcome on that state,
 * while those that call only DMSync answer directly. Some of DataManager's operations are fixed
 * refusals that never look at the handle, and ServerDataManager overrides several of them with
 * working versions.
 */
#include "datamanager/interface/data_manager.h"

#include <new>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/files/company_file_delete.h"
#include "datamanager/interface/dm_list_builds.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/state/connection_entry.h"
#include "datamanager/state/state_start.h"
#include "foundation/handles.h"

namespace {

// Both accessors below hand out this one object, so virtual calls through either reach
// ServerDataManager's overrides.
ServerDataManager gDataManager;

// The code the handle check records for a handle that names no state.
std::int16_t handleRuleCode(DMHandle handle) { return handle == 0 ? kDMNullHandle : kDMInternal; }

}  // namespace

DM& GetDataManager() { return gDataManager; }
DM* GetExternalDM() { return &gDataManager; }

DMHandle DataManager::DMInitialize(std::int16_t instance, DMINIT_STRUCT* init) {
  return dmInitializeState(instance, init);
}

bool DataManager::DMSync(DMHandle handle) {
  DM_GLOBAL* state = DM_GLOBAL::FindLive(handle);
  if (state == nullptr || !state->HasTypeTag(kDMGlobalTag)) {
    // A handle without a live state has nowhere of its own to keep the error, so it goes to the
    // state that was current before, if there is one. DMGVar is not switched on this path.
    if (DMGVar != nullptr) DMGVar->SetDMErrorTestOK(dmError(handleRuleCode(handle), 0));
    return false;
  }
  // The state is made current before the engine switch, so when IsamSync fails DMGVar already
  // names the caller's state, and callers that read the error through DMGVar find it there.
  dmSetCurrentState(state);
  const DMError switched = state->IsamSync();
  if (switched.fErrorCode != 0) {
    state->SetDMErrorTestOK(switched);
    return false;
  }
  return true;
}

std::int16_t DataManager::DMExit(DMHandle handle) {
  // DMSync has just recorded the reason on DMGVar. With no current state at all the code comes
  // from the handle itself: 0 gives kDMNullHandle, any other value kDMInternal.
  if (!DMSync(handle)) return DMGVar != nullptr ? DMGVar->GetCurrentError().fErrorCode : handleRuleCode(handle);
  return dmEndState(DMGVar);
}

bool DataManager::DMOpenDataFile(DMHandle handle, const char* path, const char* name, bool exclusive,
                                 bool transactions, std::int16_t userKind) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    return state.OpenDataFile(path, name, exclusive, transactions, userKind);
  });
}

bool DataManager::DMCloseDataFile(DMHandle handle, bool force) {
  return RunRecorded(handle, [force](DM_GLOBAL& state) { return state.CloseDataFile(force); });
}

bool DataManager::DMDeleteDatabase(DMHandle handle, const char* path) {
  if (!DMSync(handle)) return false;
  // The result is returned as it is; unlike the RunRecorded operations, nothing is recorded on the
  // state here.
  return dmDeleteCompanyFile(path);
}

bool DataManager::DMCreateTAVODat(DMHandle handle, const DMCreateInfo* info, std::int16_t) {
  // The unforced close must succeed before a new file is made, and DMCloseDataFile has already
  // recorded its reason when it refuses. It also runs ahead of the null test on info, so that
  // failure leaves the previous file closed.
  if (!DMSync(handle) || !DMCloseDataFile(handle, false)) return false;
  if (info == nullptr) return DMGVar->SetDMErrorTestOK(dmError(kDMInternal, kDMFnCreateTAVODat));
  return DMGVar->SetDMErrorTestOK(dmCreateCompanyFile(*DMGVar, *info));
}

bool DataManager::DMCreateDataShell(DMHandle, const char*, std::int16_t*, char**, char**) { return false; }

std::int16_t DataManager::DMGetVersion(DMHandle handle, DMINIT_STRUCT* init) {
  if (!DMSync(handle) || init == nullptr) return 0;
  *init = DMINIT_STRUCT{};
  // The structure was reset just before, so fields this call does not set keep their defaults
  // instead of the caller's old contents.
  dmSetVersionFields(*init);
  return 1;
}

std::int32_t DataManager::DMGetRecordCount(DMHandle handle, std::int16_t file) {
  std::uint32_t count = 0;
  // The step runs before RunRecorded returns, so capturing count by reference is sound. An answer
  // of 0 means either an empty member or a failure; the current error tells them apart.
  const bool counted = RunRecorded(handle, [file, &count](DM_GLOBAL& state) {
    MEMFCB& member = state.GetMemFCB(file);
    // A negative engine file number marks a member that is not open.
    if (member.GetFileNumber() < 0) return dmError(kDMFileNotOpen, kDMFnGetRecordCount);
    return member.GetNumRecords(&count);
  });
  return counted ? static_cast<std::int32_t>(count) : 0;
}

bool DataManager::DMHasExclusiveAccess(DMHandle handle) { return DMSync(handle) && DMGVar->HasExclusiveAccess(); }

bool DataManager::DMSetExclusiveAccess(DMHandle, bool) { return false; }

bool DataManager::DMOpenFile(DMHandle handle, std::int16_t file) {
  return RunRecorded(handle, [file](DM_GLOBAL& state) {
    // Filled from the member's definition only after the range test passes, so the lookup is never
    // asked about a number outside the members.
    MEMFCBInit init;
    // Block 0 is never a member's: a number outside 1 to 47 has no definition.
    if (!schema::isMemberFileNumber(file) || !dmGetMEMFCBInit(file, &init)) {
      return dmError(kDMInternal, kDMFnOpenMemberFile);
    }
    return state.GetMemFCB(file).OpenFile(&state, &init);
  });
}

bool DataManager::DMCloseFile(DMHandle handle, std::int16_t file, bool force) {
  return RunRecorded(handle, [file, force](DM_GLOBAL& state) {
    // An invalid number counts as a file that is not open here, whereas DMOpenFile answers
    // kDMInternal: 48 gives kDMFileNotOpen on close and kDMInternal on open.
    if (!schema::isMemberFileNumber(file)) return dmError(kDMFileNotOpen, kDMFnMemCloseFile);
    return state.GetMemFCB(file).CloseFile(force);
  });
}

// Reading takes the error away: after a good handle check the code is fetched and then cleared.
// DMSync records only failures, so the previous operation's outcome is still there to be read.
// When the check fails the code is returned without clearing.
std::int16_t DataManager::DMGetError(DMHandle handle) {
  if (!DMSync(handle)) return DMGVar != nullptr ? DMGVar->GetCurrentError().fErrorCode : kDMInternal;
  const std::int16_t code = DMGVar->GetCurrentError().fErrorCode;
  DMGVar->ClearCurrentError();
  return code;
}

bool DataManager::DMGetLastError(DMHandle handle, DMError* error) {
  const bool synced = DMSync(handle);
  if (error == nullptr) return synced;
  // Unlike DMGetError this clears nothing. After a failed check the current error is used, since
  // that is where DMSync put its reason.
  if (synced) {
    *error = DMGVar->GetLastError();
  } else {
    *error = DMGVar != nullptr ? DMGVar->GetCurrentError() : dmError(kDMInternal, 0);
  }
  return synced;
}

bool DataManager::DMIsFileLocked(DMHandle handle) { return DMSync(handle) && DMGVar->HoldsUserFileLock(); }

std::int16_t DataManager::DMCountUsers(DMHandle handle) {
  return DMSync(handle) ? static_cast<std::int16_t>(DMGVar->GetUserCount()) : 0;
}

bool DataManager::DMBeginTransaction(DMHandle handle) {
  return RunRecorded(handle, [](DM_GLOBAL& state) { return state.GetTransController().BeginTrans(); });
}

bool DataManager::DMAbortTransaction(DMHandle handle) {
  // Abort and commit share EndTrans; false abandons the transaction and true, in
  // DMCommitTransaction, keeps it.
  return RunRecorded(handle, [](DM_GLOBAL& state) { return state.GetTransController().EndTrans(false); });
}

bool DataManager::DMCommitTransaction(DMHandle handle) {
  return RunRecorded(handle, [](DM_GLOBAL& state) { return state.GetTransController().EndTrans(true); });
}

bool DataManager::DMIsInTransaction(DMHandle handle) { return DMSync(handle) && DMGVar->IsInTransaction(); }

char** DataManager::RollbackRecord(DMHandle handle, FindRecordType type, std::int32_t* position) {
  char** record = nullptr;
  const bool read = RunRecorded(handle, [type, position, &record](DM_GLOBAL& state) {
    // Needed for kFindFirst too, because the position reached is handed back through it.
    if (position == nullptr) return dmError(kDMInternal, kDMFnGetRollbackRecord);
    // The engine side counts positions unsigned. The copy is written back whatever the outcome,
    // and large values survive the trip: 0x80000000 shows as -2147483648 to the caller and
    // converts back unchanged.
    auto at = static_cast<std::uint32_t>(*position);
    const DMError outcome = state.GetTransController().GetRollbackRecord(type, at, record);
    *position = static_cast<std::int32_t>(at);
    return outcome;
  });
  // A step can fail after a block was made, so the block is disposed here and the caller gets no
  // handle to free.
  if (!read) record = muDisposeHandle(record);
  return record;
}

char** DataManager::DMGetFirstRollbackRecord(DMHandle handle, std::int32_t* position) {
  return RollbackRecord(handle, kFindFirst, position);
}

char** DataManager::DMGetNextRollbackRecord(DMHandle handle, std::int32_t* position) {
  return RollbackRecord(handle, kFindNext, position);
}

bool DataManager::DMAddRollbackRecord(DMHandle handle, char** record) {
  return RunRecorded(handle, [record](DM_GLOBAL& state) { return state.GetTransController().AddRollbackRecord(record); });
}

bool DataManager::DMUpdateRollbackRecord(DMHandle handle, char** record) {
  return RunRecorded(handle,
                     [record](DM_GLOBAL& state) { return state.GetTransController().UpdateRollbackRecord(record); });
}

// The engine has no superfile rebuild: the answer is its refusal.
bool DataManager::DMRebuildDataFile(DMHandle handle, const char*) {
  // Passing through RunRecorded leaves the refusal as the connection's current error, which the
  // fixed answers that follow do not do.
  return RunRecorded(handle,
                     [](DM_GLOBAL&) { return dmEngineError(kDMFnRebuildDataFile, kIxFnIXSBLDX, kIxNoRebuild); });
}

bool DataManager::DMWriteGraphicHandle(DMHandle, const char*, char**) { return false; }
char** DataManager::DMReadGraphicHandle(DMHandle, const char*) { return nullptr; }
char** DataManager::DMGetDatabaseNameList(DMHandle) { return nullptr; }
bool DataManager::DMConnect(DMHandle, const char*, std::uint16_t, DMINIT_STRUCT*) { return false; }
bool DataManager::DMConnected(DMHandle) { return false; }
std::int16_t DataManager::DMCountClients(DMHandle) { return 0; }
void DataManager::DMDisconnect(DMHandle) {}

bool DataManager::DMIsFileOpen(DMHandle handle) {
  // Handle 0 is tested first so that merely asking does not make DMSync record kDMNullHandle on
  // the current state. An empty file name means that no company file is open.
  return handle != 0 && DMSync(handle) && DMGVar->GetDataFile()[0] != '\0';
}

// The list engine installs its builders (dm_list_builds.h); without them
// there is no list and the error is kDMInternal.
char** DataManager::DMBuildList(FileAccess& access, std::int32_t listID, ComparisonCriteria& criteria,
                                ListUIData& parameters, ListSorter& sorter, int& error) {
  // No handle is taken and DMSync is not run, so the outcome travels through error and not through
  // a state.
  DMListBuilds const* const builds = DMGetListBuilds();
  if (builds == nullptr || builds->buildList == nullptr) {
    error = kDMInternal;
    return nullptr;
  }
  return builds->buildList(access, listID, criteria, parameters, sorter, error);
}

char** DataManager::DMBuildLinkList(FileAccess& access, std::int32_t listID, std::int16_t linkFile, int linkField,
                                    void* linkKey, int linkKeyLength, bool first, bool second,
                                    ComparisonCriteria& criteria, int& error) {
  DMListBuilds const* const builds = DMGetListBuilds();
  // Each builder is tested on its own, so a table holding only one of them still serves that one.
  if (builds == nullptr || builds->buildLinkList == nullptr) {
    error = kDMInternal;
    return nullptr;
  }
  return builds->buildLinkList(access, listID, linkFile, linkField, linkKey, linkKeyLength, first, second, criteria,
                               error);
}

bool DataManager::DMHasEnoughFreeSpace(DMHandle) { return false; }

bool ServerDataManager::DMSetExclusiveAccess(DMHandle handle, bool exclusive) {
  // The count must be exactly 1 for giving up exclusive access as well as for taking it.
  if (!DMSync(handle) || DMGVar->GetUserCount() != 1) return false;
  DMGVar->SetExclusiveAccess(exclusive);
  return true;
}

// A number that names no member is refused as DataManager refuses it, users or not.
bool ServerDataManager::DMOpenFile(DMHandle handle, std::int16_t file) {
  if (!DMSync(handle)) return false;
  // With two users, file 5 answers true with nothing opened, while 48 falls through to the base
  // operation and is refused there.
  if (schema::isMemberFileNumber(file) && DMGVar->GetUserCount() > 1) return true;
  // The qualified name calls the base version directly; an unqualified call would dispatch back to
  // this override and never end.
  return DataManager::DMOpenFile(handle, file);
}

bool ServerDataManager::DMCloseFile(DMHandle handle, std::int16_t file, bool force) {
  if (!DMSync(handle)) return false;
  // While others are registered even a forced close leaves the member open.
  if (schema::isMemberFileNumber(file) && DMGVar->GetUserCount() > 1) return true;
  return DataManager::DMCloseFile(handle, file, force);
}

std::int16_t ServerDataManager::DMCountClients(DMHandle handle) {
  return DMSync(handle) ? dmConnectionCount() : 0;
}
