/*
 * Holds one table of the engine calls that make a company file, filled at start with the engine's
 * own functions. Callers read it by reference through dmCompanyFileEngine, so a swap made with
 * dmSetCompanyFileEngine shows at once through references they already hold.
 */
#include "datamanager/company_file_engine.h"

#include "datamanager/trans_list_create.h"
#include "isam/access/cond_index.h"
#include "isam/access/isam_set.h"
#include "isam/access/layout_store.h"
#include "isam/store/resources.h"

namespace {

int createMemberFile(ifil* def) { return CREIFILX(def, nullptr, nullptr, 0, nullptr, nullptr); }
int addResource(int filno, const void* data, std::uint32_t length) { return ADDRES(filno, data, length); }
int closeFiles(ifil* def) { return CLIFIL(def); }

// Entries are matched by position, so their order must stay that of DMCompanyFileEngine's members.
DMCompanyFileEngine gCalls = {&CREIFIL,    &createMemberFile, &PUTLAYOUT,         &UPDCIDX,
                              &closeFiles, &addResource,      &DMTransListCreate};

}  // namespace

const DMCompanyFileEngine& dmCompanyFileEngine() { return gCalls; }

DMCompanyFileEngine dmSetCompanyFileEngine(const DMCompanyFileEngine& calls) {
  // The copy is taken before any entry changes; passing it back later restores all seven calls.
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
