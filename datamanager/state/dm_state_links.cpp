// The state layer's answers to the parts it holds (datamanager/engine/state_links.h).
#include "datamanager/engine/state_links.h"

#include <new>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/dm_global.h"

// Zero means that nothing stands against closing. The transaction is tested first, so a state that
// also holds the user file lock reports kDMInTransaction.
std::int16_t dmCurrentStateCloseRefusal() {
  const DM_GLOBAL* current = DMGVar;
  if (current == nullptr) return 0;
  if (current->IsInTransaction()) return kDMInTransaction;
  if (current->HoldsUserFileLock()) return kDMUserFileLocked;
  return 0;
}

void dmSetLastAccessAllStates(std::int16_t member, std::int16_t index, const DMGlobalBase* client) {
  DM_GLOBAL::SetLastAccessClient(member, index, client);
}

// On false, size is left as the caller set it.
bool dmCurrentDefRecSize(std::int16_t n, std::uint32_t* size) {
  if (DMGVar == nullptr) return false;
  *size = DMGVar->GetDefRecSize(n);
  return true;
}

std::int16_t dmCurrentPathStyle() { return DMGVar != nullptr ? DMGVar->GetPathStyle() : 0; }

// A file type of 0 counts as not set, and then neither output is written.
bool dmCurrentLockFileCodes(std::uint32_t* type, std::uint32_t* creator) {
  if (DMGVar == nullptr || DMGVar->GetFileType(kLockFileCode) == 0) return false;
  *type = DMGVar->GetFileType(kLockFileCode);
  *creator = DMGVar->GetFileCreator(kLockFileCode);
  return true;
}

// The first state is left alone here, because other code reaches it through firstDMGVar.
void dmReleaseRegistryState(DM_GLOBAL* state) {
  if (state == nullptr || state == firstDMGVar) return;
  state->SetDatabaseName("");
  delete state;
}

// Constructed from the first state, then assigned from the given one. Null means no first state or
// no memory; otherwise the caller owns the copy.
DM_GLOBAL* dmCopyRegistryState(const DM_GLOBAL& state) {
  if (firstDMGVar == nullptr) return nullptr;
  auto* fresh = new (std::nothrow) DM_GLOBAL(*firstDMGVar);
  if (fresh == nullptr) return nullptr;
  *fresh = state;
  return fresh;
}
