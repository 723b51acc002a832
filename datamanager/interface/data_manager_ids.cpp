// The Data Manager's identifier operations over the zero records.
#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/records/dm_member_access.h"
#include "datamanager/records/record_ids.h"

namespace {

// Shared step of the two resync operations, which differ only in mode: it selects whether the
// record or the set identifier is brought into line. A member that is not open is reported before
// dmReSyncNextID is reached, because that call needs a block.
DMError reSync(DM_GLOBAL& state, std::int16_t file, RecSetIDMode mode, std::int32_t id) {
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  return dmReSyncNextID(*block, mode, id);
}

}  // namespace

bool DataManager::DMReSyncNextRecID(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) { return reSync(state, file, kRecordIDMode, recordID); });
}

bool DataManager::DMReSyncNextSetID(DMHandle handle, std::int16_t file, std::int32_t setID) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) { return reSync(state, file, kSetIDMode, setID); });
}

// Records its outcome only on failure: a success leaves the current error as it was.
std::int32_t DataManager::DMGetNextSetID(DMHandle handle, std::int16_t file) {
  if (!DMSync(handle)) return 0;
  DM_GLOBAL& state = *DMGVar;
  MEMFCB* block = dmOpenMember(state, file);
  DMError outcome;
  std::int32_t id = 0;
  if (block == nullptr) {
    outcome = dmError(kDMFileNotOpen, 0);
  } else if (!state.HasFileExclusive()) {
    // A connection without exclusive use of the file is refused before dmGetNextID runs, so no
    // identifier is drawn for it.
    outcome = dmError(kDMNoWriteAccess, kDMFnGetNextSetID);
  } else {
    outcome = dmGetNextID(*block, kSetIDMode, &id);
  }
  if (outcome.fErrorCode != 0) {
    state.SetDMErrorTestOK(outcome);
    // Answers a plain 0 and not id, so a value stored before the failure is not handed out.
    return 0;
  }
  return id;
}
