#include "datamanager/company_file_engine.h"

#include "datamanager/dm_codes.h"
#include "isam/errors.h"
#include "isam/layout_store.h"

namespace {

int notYetHost(ifil*) { return IX_ISAM_NOT_INIT; }
int notYetMember(ifil*) { return IX_ISAM_NOT_INIT; }
int notYetCondition(int, const char*) { return IX_ISAM_NOT_INIT; }
int notYetClose(ifil*) { return IX_ISAM_NOT_INIT; }
int notYetResource(int, const void*, std::uint32_t) { return IX_ISAM_NOT_INIT; }
DMError notYetTransList(DM_GLOBAL&) { return dmError(kDMInternal, kDMFnCreateTransList); }

DMCompanyFileEngine gCalls = {&notYetHost,   &notYetMember,  &PUTLAYOUT,       &notYetCondition,
                              &notYetClose,  &notYetResource, &notYetTransList};

}  // namespace

const DMCompanyFileEngine& dmCompanyFileEngine() { return gCalls; }

DMCompanyFileEngine dmSetCompanyFileEngine(const DMCompanyFileEngine& calls) {
  const DMCompanyFileEngine previous = gCalls;
  if (calls.createHost != nullptr) gCalls.createHost = calls.createHost;
  if (calls.createMember != nullptr) gCalls.createMember = calls.createMember;
  if (calls.putLayout != nullptr) gCalls.putLayout = calls.putLayout;
  if (calls.attachCondition != nullptr) gCalls.attachCondition = calls.attachCondition;
  if (calls.closeFile != nullptr) gCalls.closeFile = calls.closeFile;
  if (calls.addResource != nullptr) gCalls.addResource = calls.addResource;
  if (calls.transListCreate != nullptr) gCalls.transListCreate = calls.transListCreate;
  return previous;
}
