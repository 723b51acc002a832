#include "datamanager/company_file_engine.h"

#include "datamanager/dm_codes.h"
#include "isam/cond_index.h"
#include "isam/errors.h"
#include "isam/isam_set.h"
#include "isam/layout_store.h"
#include "isam/resources.h"

namespace {

int createMemberFile(ifil* def) { return CREIFILX(def, nullptr, nullptr, 0, nullptr, nullptr); }
int addResource(int filno, const void* data, std::uint32_t length) { return ADDRES(filno, data, length); }
int closeFiles(ifil* def) { return CLIFIL(def); }
// The transaction list's first record is a variable-length insert, which the
// engine's ISAM level does not offer yet.
DMError noTransListRecord(DM_GLOBAL&) { return dmEngineError(kDMFnCreateTransList, 0, IX_ISAM_NOT_INIT); }

DMCompanyFileEngine gCalls = {&CREIFIL,     &createMemberFile, &PUTLAYOUT,         &UPDCIDX,
                              &closeFiles,  &addResource,      &noTransListRecord};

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
