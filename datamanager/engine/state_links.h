// What the parts a state holds need of the state layer above them: the
// member blocks, the lock file, the registry and the member-file table ask
// about the current state or every live one. Each function below is
// answered in one place, datamanager/state/dm_state_links.cpp, so that these parts
// include nothing of the state they sit in.
#pragma once

#include <cstdint>

class DM_GLOBAL;
class DMGlobalBase;

// Why the current state refuses a member close without force: kDMInTransaction
// inside a transaction, kDMUserFileLocked while it holds lock slot 60, else
// 0 (also when no state is current).
std::int16_t dmCurrentStateCloseRefusal();

// Records `client` as the last mover of `index` (-1: every index) in block
// `member` of every live state that shares `client`'s company file.
void dmSetLastAccessAllStates(std::int16_t member, std::int16_t index, const DMGlobalBase* client);

// Member file n's default record length in the current state; false when
// no state is current.
bool dmCurrentDefRecSize(std::int16_t n, std::uint32_t* size);

// The current state's path style (0 when none is current).
std::int16_t dmCurrentPathStyle();
// The current state's lock-file Finder type and creator; false when no
// state is current or its type is 0.
bool dmCurrentLockFileCodes(std::uint32_t* type, std::uint32_t* creator);

// A registry entry's end of its state: the state forgets its database name
// (the registry's copy is nobody's connection) and is deleted, unless it is
// null or firstDMGVar.
void dmReleaseRegistryState(DM_GLOBAL* state);
// A new registry copy of `state`: a copy of firstDMGVar assigned from it;
// null when there is no firstDMGVar or memory is short.
DM_GLOBAL* dmCopyRegistryState(const DM_GLOBAL& state);
