#include "datamanager/state/dm_global.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/connection_entry.h"
#include "datamanager/members/member_file_defs.h"
#include "foundation/c_string_routines.h"
#include "schema/member_record_sizes.h"

CDatabases DM_GLOBAL::m_databases;
std::int32_t DM_GLOBAL::m_appInstance = 1;
DM_GLOBAL* DMGVar = nullptr;
DM_GLOBAL* firstDMGVar = nullptr;

void dmSetCurrentState(DM_GLOBAL* state) {
  DMGVar = state;
  if (state == nullptr) {
    SetLockFileFinderInfo(0, 0);
  } else {
    SetLockFileFinderInfo(state->GetFileType(kLockFileCode), state->GetFileCreator(kLockFileCode));
  }
}

// The listening socket is opened by the first state made (and the "Port"
// setting checked by every default construction) once connections exist.
DM_GLOBAL::DM_GLOBAL() : DMGlobalBase(kDMGlobalTag) {
  ClearAllMemFCB();
  SetAllDefRecSizes();
  LinkLive();
}

DM_GLOBAL::DM_GLOBAL(const DM_GLOBAL& source) : DMGlobalBase(source) {
  CopyConnectionFields(source);
  CopyMemFCBs(source);
  DMGlobalBase::SetFileOpenMode(source.GetFileOpenMode());
  LinkLive();
}

DM_GLOBAL& DM_GLOBAL::operator=(const DM_GLOBAL& source) {
  if (this == &source) return *this;
  // The instance this state named may have no other state left.
  if (std::strcmp(GetIXRegName(), source.GetIXRegName()) != 0) EndInstanceIfLast();
  DMGlobalBase::operator=(source);
  CopyConnectionFields(source);
  // Not through SetFileOpenMode: this state's name still names the
  // database it held before, whose entry is not the source's to change.
  DMGlobalBase::SetFileOpenMode(source.GetFileOpenMode());
  // Sharing the table is what joining a company file means; the source's
  // own lock file stays as it was.
  fLockFile.UseFileLocks(const_cast<char*>(source.fLockFile.GetFileLocks()));
  CopyMemFCBs(source);
  fTransController = source.fTransController;
  return *this;
}

void DM_GLOBAL::CopyConnectionFields(const DM_GLOBAL& source) {
  fNotificationHandle = source.fNotificationHandle;
  std::copy(std::begin(source.fFileTypes), std::end(source.fFileTypes), fFileTypes);
  std::copy(std::begin(source.fFileCreators), std::end(source.fFileCreators), fFileCreators);
  fIsamFileNumber = source.fIsamFileNumber;
  fCountryCode = source.fCountryCode;
  fUseTransactions = source.fUseTransactions;
  fUserKind = source.fUserKind;
  fDatabaseName = source.fDatabaseName;
  fCurrentError = {};
  fLastError = {};
  SetAllDefRecSizes();
}

// A connection's end erases its map entry before this runs; the search is
// for other paths.
DM_GLOBAL::~DM_GLOBAL() {
  LeaveRegistry();
  const bool inMap = dmForgetConnectionState(this);
  UnlinkLive();
  EndInstanceIfLast();
  if (firstDMGVar == this) {
    firstDMGVar = nullptr;
    if (!inMap) dmStopListening();
  }
  if (DMGVar == this) dmSetCurrentState(nullptr);
}

void DM_GLOBAL::SetFileOpenMode(FileOpenMode mode) {
  DMGlobalBase::SetFileOpenMode(mode);
  m_databases.SetExclusiveAccess(DatabaseKey(), mode == kFileOpenExclusive);
}

void DM_GLOBAL::SetExclusiveAccess(bool exclusive) {
  SetFileOpenMode(exclusive ? kFileOpenExclusive : kFileOpenShared);
}

DMError DM_GLOBAL::Initialize(std::int32_t instance, const DMINIT_STRUCT& init) {
  // The record's name fields need not be terminated within their width.
  char user[kEngineUserNameSize + 1];
  char server[kEngineServerNameSize + 1];
  const auto userText = init.GetText(DMINIT_STRUCT::kUserName, DMINIT_STRUCT::kUserNameWidth);
  const auto serverText = init.GetText(DMINIT_STRUCT::kServerName, DMINIT_STRUCT::kServerNameWidth);
  StringNCopy(user, sizeof user, userText.data(), static_cast<int>(userText.size()));
  StringNCopy(server, sizeof server, serverText.data(), static_cast<int>(serverText.size()));

  const DMError started = DMGlobalBase::Initialize(instance, init.Get16(DMINIT_STRUCT::kPathStyle), user, server);
  if (started.fErrorCode != 0) return started;

  fNotificationHandle = static_cast<std::uint32_t>(init.Get32(DMINIT_STRUCT::kNotifyHandle));
  for (int i = 0; i < kFinderCodeCount; ++i) {
    fFileTypes[i] = codec::load_be32(init.bytes + DMINIT_STRUCT::kFileTypes + 4 * i);
    fFileCreators[i] = codec::load_be32(init.bytes + DMINIT_STRUCT::kFileCreators + 4 * i);
  }
  SetAllDefRecSizes();

  if (GetMaxDefRecSize() >= kMaxDefRecSizeLimit || dmGetMaxKeySize() >= kMaxKeySizeLimit ||
      dmGetMaxZeroRecSize() >= kMaxZeroRecSizeLimit) {
    return dmError(kDMTableLimits, kDMFnGlobalInitialize);
  }
  ClearAllMemFCB();
  return {};
}

DMError DM_GLOBAL::Release() {
  fNotificationHandle = 0;
  std::fill(std::begin(fFileTypes), std::end(fFileTypes), 0u);
  std::fill(std::begin(fFileCreators), std::end(fFileCreators), 0u);
  return DMGlobalBase::Release();
}

bool DM_GLOBAL::SetDMErrorTestOK(const DMError& error) {
  if (fCurrentError.fErrorCode == 0 && error.fErrorCode == 0) return true;
  fCurrentError = error;
  fLastError = error;
  return error.fErrorCode == 0;
}

void DM_GLOBAL::SetAllDefRecSizes() {
  fDefRecSizes[0] = 0;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) fDefRecSizes[n] = schema::defaultRecordLength(n);
}

std::uint32_t DM_GLOBAL::GetDefRecSize(std::int16_t n) const {
  return schema::isMemberFileNumber(n) ? fDefRecSizes[n] : 0;
}

std::uint32_t DM_GLOBAL::GetMaxDefRecSize() const {
  return *std::max_element(std::begin(fDefRecSizes), std::end(fDefRecSizes));
}
