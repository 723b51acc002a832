// A state's 48 member-file control blocks as a whole.
#include "datamanager/state/dm_global.h"

void DM_GLOBAL::ClearAllMemFCB() {
  for (std::int16_t n = 0; n <= schema::kMemberFileCount; ++n) fMemFCBs[n].Clear(n);
}

void DM_GLOBAL::ReleaseAllMemFCB() {
  for (MEMFCB& block : fMemFCBs) block.Release();
}

// The source must be another state: each block is cleared before it is filled, so copying a state
// onto itself would lose its contents.
void DM_GLOBAL::CopyMemFCBs(const DM_GLOBAL& source) {
  for (std::int16_t n = 0; n <= schema::kMemberFileCount; ++n) {
    fMemFCBs[n].Clear(n);
    fMemFCBs[n].CopyFrom(this, source.fMemFCBs[n]);
  }
}

// Block 0 is asked as well, and the first block with a record in use settles the answer.
bool DM_GLOBAL::HasRecsInUse() const {
  for (const MEMFCB& block : fMemFCBs) {
    if (block.HasRecsInUse()) return true;
  }
  return false;
}

bool DM_GLOBAL::HasChangedRecsInUse() const {
  for (const MEMFCB& block : fMemFCBs) {
    if (block.HasChangedRecsInUse()) return true;
  }
  return false;
}
