/*
 * Holds the process-wide table of engine calls, filled at start with the real engine functions or
 * with small adapters that supply fixed arguments. Callers fetch the table through dmEngineCalls
 * at each use, so a replacement made by dmSetEngineCalls takes effect from the next call for every
 * state.
 */
#include "datamanager/engine/engine_calls.h"

#include "isam/access/cond_index.h"
#include "isam/access/isam_lock.h"
#include "isam/access/isam_set.h"
#include "isam/access/layout_store.h"
#include "isam/store/resources.h"

namespace {

int startIsamLevel(const char* /*serverText: this engine has no server to name*/) {
  const DMIsamStartSizes& s = kDMIsamStart;
  return INTISAMX(s.indexBuffers, s.fileNumbers, s.sectors, s.dataBuffers, s.userProfile);
}
void closeIsamLevel() { CLISAM(); }
int lockSpan(std::int16_t mode) { return LKISAM(mode); }

int createMemberFile(ifil* def) { return CREIFILX(def, nullptr, nullptr, 0, nullptr, nullptr); }
int addResource(int filno, const void* data, std::uint32_t length) { return ADDRES(filno, data, length); }
int closeFiles(ifil* def) { return CLIFIL(def); }

}  // namespace

// The transactions layer above writes the list's first record
// (datamanager/transactions/trans_list_create.h); only its address is taken here.
DMError DMTransListCreate(DMGlobalBase& state);

namespace {

// Every entry is filled here and keepOrReplace lets no null in, so callers invoke entries without
// testing them.
DMEngineCalls gCalls = {
    .startIsam = &startIsamLevel,
    .closeIsam = &closeIsamLevel,
    .lockSpan = &lockSpan,
    .createHost = &CREIFIL,
    .createMember = &createMemberFile,
    .putLayout = &PUTLAYOUT,
    .attachCondition = &UPDCIDX,
    .closeFile = &closeFiles,
    .addResource = &addResource,
    .transListCreate = &DMTransListCreate,
};

// Replaces `slot` when `with` names a call.
template <typename Fn>
void keepOrReplace(Fn& slot, Fn with) {
  if (with != nullptr) slot = with;
}

}  // namespace

const DMEngineCalls& dmEngineCalls() { return gCalls; }

DMEngineCalls dmSetEngineCalls(const DMEngineCalls& calls) {
  // Copied before the first replacement. Since the copy has no null entries, passing it back to
  // dmSetEngineCalls restores the whole table, even after a call that replaced only one entry.
  const DMEngineCalls previous = gCalls;
  keepOrReplace(gCalls.startIsam, calls.startIsam);
  keepOrReplace(gCalls.closeIsam, calls.closeIsam);
  keepOrReplace(gCalls.lockSpan, calls.lockSpan);
  keepOrReplace(gCalls.createHost, calls.createHost);
  keepOrReplace(gCalls.createMember, calls.createMember);
  keepOrReplace(gCalls.putLayout, calls.putLayout);
  keepOrReplace(gCalls.attachCondition, calls.attachCondition);
  keepOrReplace(gCalls.closeFile, calls.closeFile);
  keepOrReplace(gCalls.addResource, calls.addResource);
  keepOrReplace(gCalls.transListCreate, calls.transListCreate);
  return previous;
}
