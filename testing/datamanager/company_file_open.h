// Opens a created company file's engine file, its 47 members, the lock file
// (slot 62 lives there) and the transaction controller with transactions in
// use, as the company file's open will; and closes them again. Without a
// test framework, for tests and benchmarks alike.
#pragma once

#include <cstdint>

#include "datamanager/members/member_file_defs.h"
#include "datamanager/state/dm_global.h"
#include "datamanager/transactions/trans_controller.h"
#include "isam/access/isam_set.h"
#include "schema/member_files.h"

// The state's company file "<folder><name>" opened for transactions, its
// lock file counting this user under lockKind; false on any failure (what
// was opened stays open for closeCompanyFileForTransactions).
inline bool openCompanyFileForTransactions(DM_GLOBAL& state, const char* folder, const char* name,
                                           std::int16_t lockKind) {
  const int filno = OPNRFIL(-1, state.GetEngineDataFile(), 2);
  if (filno < 0) return false;
  state.SetIsamFileNumber(static_cast<std::int16_t>(filno));
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCB& block = state.GetMemFCB(n);
    MEMFCBInit init;
    if (!dmGetMEMFCBInit(n, &init) || block.OpenFile(&state, &init).fErrorCode != 0) return false;
  }
  if (state.GetLockFile().OpenFile(folder, name, lockKind) != FileLockFile::kOpened) return false;
  return state.GetTransController().Initialize(true).fErrorCode == 0;
}

inline void closeCompanyFileForTransactions(DM_GLOBAL& state, std::int16_t lockKind) {
  state.GetTransController().Release();
  if (state.GetLockFile().IsOpen()) state.GetLockFile().CloseFile(lockKind);
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) state.GetMemFCB(n).CloseFile(true);
  if (state.GetIsamFileNumber() >= 0) CLRFIL(state.GetIsamFileNumber());
  state.SetIsamFileNumber(-1);
}
