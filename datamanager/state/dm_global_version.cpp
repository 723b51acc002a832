// The company file's version record: read from and written to its engine
// file, and read from any company file of the "Databases" folder.
#include <algorithm>
#include <cstring>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/files/version_info.h"
#include "datamanager/state/dm_global.h"
#include "foundation/ascii.h"
#include "foundation/handles.h"
#include "isam/access/isam_set.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "serverfolders/server_folders.h"

namespace {

constexpr std::uint32_t kVersionInfoSize = VER_INFO::kSize;
// The engine's open mode for a version read of a file nobody has open.
constexpr std::int16_t kVersionReadOpenMode = 3;

}  // namespace

DMError DM_GLOBAL::GetVersionInfoFromRes(IsamResFCB& res, char**& out) {
  const DMScratchBuffer scratch(*this);
  if (scratch.get() == nullptr) return dmError(kDMInternal, kDMFnGetVersionInfoFromRes);
  auto* record = reinterpret_cast<std::uint8_t*>(scratch.get());
  std::memset(record, 0, kDMScratchSize);
  std::uint32_t length = 0;
  const DMError read = res.GetResource(kVersionInfoResType, kVersionInfoResNumber, record, kDMScratchSize, &length,
                                       kResNoLock);
  if (read.fErrorCode != 0) return read;
  // A shorter record reads as zeros behind its bytes; the scratch was zeroed.
  FlipVersionInfo(record, false);
  char** info = muAllocHandle(kVersionInfoSize);
  if (info == nullptr) return dmError(kDMNoMemory, kDMFnGetVersionInfoFromRes);
  std::memcpy(*info, record, kVersionInfoSize);
  out = info;
  return {};
}

DMError DM_GLOBAL::GetVersionInfo(char**& out) {
  if (fIsamFileNumber < 0) return dmError(kDMInternal, kDMFnGetVersionInfo);
  IsamResFCB res(fIsamFileNumber);
  return GetVersionInfoFromRes(res, out);
}

DMError DM_GLOBAL::SetVersionInfo(char** info) {
  const DMError refused = dmError(kDMInternal, kDMFnSetVersionInfo);
  if (fIsamFileNumber < 0 || GetFileOpenMode() != kFileOpenExclusive) return refused;
  if (info == nullptr || muHandleSize(info) != static_cast<std::int32_t>(kVersionInfoSize)) return refused;
  const DMScratchBuffer scratch(*this);
  if (scratch.get() == nullptr) return refused;
  auto* record = reinterpret_cast<std::uint8_t*>(scratch.get());
  std::memcpy(record, *info, kVersionInfoSize);
  FlipVersionInfo(record, true);

  IsamResFCB res(fIsamFileNumber);
  std::uint32_t length = 0;
  const DMError probe = res.GetResource(kVersionInfoResType, kVersionInfoResNumber, nullptr, 0, &length, kResNoLock);
  if (probe.fErrorCode == 0) {
    return res.UpdateResource(kVersionInfoResType, kVersionInfoResNumber, kVersionInfoResName, record,
                              kVersionInfoSize);
  }
  if (probe.fErrorCode == kDMNotFound) {
    return res.InsertResource(kVersionInfoResType, kVersionInfoResNumber, kVersionInfoResName, record,
                              kVersionInfoSize);
  }
  return probe;
}

DMError DM_GLOBAL::GetVersionInfoForFile(const char* name, char**& out) {
  const DMError unopenable = dmError(kDMEngineOpenFailed, kDMFnGetVersionInfoForFile);
  // A name that is not one file of the folder would read another file.
  if (!IsPlainFileName(name)) return unopenable;

  if (DM_GLOBAL* registered = m_databases.FindGlobalsByName(CKVString(name)); registered != nullptr) {
    dmSetCurrentState(registered);
    DMError read = registered->IsamSync();
    if (read.fErrorCode == 0) read = registered->GetVersionInfo(out);
    // The outcome is this connection's: its state must be current again
    // for the caller to record it where the client reads it.
    dmSetCurrentState(this);
    const DMError back = IsamSync();
    return read.fErrorCode != 0 ? read : back;
  }

  DirStr path;
  if (!path.Set(MakeDatabasePath(name)) || path[0] == '\0') return unopenable;
  if (fIsamFileNumber >= 0 && ascii::equal_folded(GetDataFile(), path)) return GetVersionInfo(out);

  const DirStr enginePath = EngineFormOf(path);
  if (enginePath[0] == '\0') return unopenable;
  const int filno = OPNRFIL(-1, enginePath, kVersionReadOpenMode);
  if (filno < 0) {
    const int e = ixerror();
    return e == IX_OPEN_FAILED ? dmError(kDMFileInUse, kDMFnGetVersionInfoForFile) : unopenable;
  }
  IsamResFCB res(static_cast<std::int16_t>(filno));
  const DMError read = GetVersionInfoFromRes(res, out);
  CLRFIL(static_cast<std::int16_t>(filno));
  return read;
}
