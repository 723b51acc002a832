// The set of live state objects, which the handle check consults instead of
// reading a type tag at whatever address a caller passes. A list is enough:
// a server has a few dozen states, and the current state is found first.
#include "datamanager/state/dm_global.h"

#include <cstring>

DM_GLOBAL* DM_GLOBAL::sLiveHead = nullptr;
std::size_t DM_GLOBAL::sLiveCount = 0;

void DM_GLOBAL::LinkLive() {
  fLivePrev = nullptr;
  fLiveNext = sLiveHead;
  if (sLiveHead != nullptr) sLiveHead->fLivePrev = this;
  sLiveHead = this;
  ++sLiveCount;
}

void DM_GLOBAL::UnlinkLive() {
  if (fLivePrev != nullptr) {
    fLivePrev->fLiveNext = fLiveNext;
  } else {
    sLiveHead = fLiveNext;
  }
  if (fLiveNext != nullptr) fLiveNext->fLivePrev = fLivePrev;
  fLivePrev = fLiveNext = nullptr;
  --sLiveCount;
}

DM_GLOBAL* DM_GLOBAL::FindLive(DMHandle handle) {
  if (handle == 0) return nullptr;
  if (DMGVar != nullptr && DMGVar->GetHandle() == handle) return DMGVar;
  for (DM_GLOBAL* state = sLiveHead; state != nullptr; state = state->fLiveNext) {
    if (state->GetHandle() == handle) return state;
  }
  return nullptr;
}

std::size_t DM_GLOBAL::CountLive() { return sLiveCount; }

// A state with no company file shares no engine position with anyone: an
// empty path matches only the client itself.
void DM_GLOBAL::SetLastAccessClient(std::int16_t member, std::int16_t index, const DMGlobalBase* client) {
  if (member < 0 || member > schema::kMemberFileCount) return;
  const char* path = client != nullptr ? client->GetDataFile() : "";
  for (DM_GLOBAL* state = sLiveHead; state != nullptr; state = state->fLiveNext) {
    const bool same = state == client || (path[0] != '\0' && std::strcmp(state->GetDataFile(), path) == 0);
    if (same) state->fMemFCBs[member].SetLastAccessClient(index, client);
  }
}

bool DM_GLOBAL::OthersNameInstance() const {
  for (const DM_GLOBAL* state = sLiveHead; state != nullptr; state = state->fLiveNext) {
    if (state != this && std::strcmp(state->GetIXRegName(), GetIXRegName()) == 0) return true;
  }
  return false;
}

// Every state of a company file shares its instance, so the instance may end
// only with the last of them; ending it earlier would close the engine files
// under the others. A name no instance is registered under any more (its
// state ended by DMExit) is left alone: the switch to it fails.
void DM_GLOBAL::EndInstanceIfLast() {
  if (!IsIsamRegistered() || GetIXRegName()[0] == '\0' || OthersNameInstance()) return;
  if (IsamSync().fErrorCode == 0) IsamExit();
  if (DMGVar != nullptr && DMGVar != this) DMGVar->IsamSync();
}
