/*
 * Placeholder bodies for the transaction controller: apart from construction, assignment and
 * Release, the methods return the one NotYet error and change no member. A caller gets a failure
 * from BeginTrans rather than a silent success, while copying and releasing still act on the
 * controller's state and its list.
 */
#include "datamanager/trans_controller.h"

#include "datamanager/dm_codes.h"
#include "datamanager/dm_global.h"

// The bodies follow; until then every operation answers not initialised.
namespace {
// The second argument is 0 whichever method was called, so the error does not tell which one.
constexpr DMError NotYet() { return dmError(kDMInternal, 0); }
}  // namespace

DMTransController::DMTransController(DM_GLOBAL& owner) : fOwner(&owner), fList(owner) {}

// fOwner is not copied: the target stays with the owner it was built for. fAborted follows the
// depth, not the source's flag: copied at depth 2 it becomes true, at depth 0 false.
DMTransController& DMTransController::operator=(const DMTransController& source) {
  if (this == &source) return *this;
  fInitialized = source.fInitialized;
  fUseTransactions = source.fUseTransactions;
  fList = source.fList;
  fDepth = source.fDepth;
  fAborted = fDepth != 0;
  return *this;
}

DMError DMTransController::Initialize(bool) { return NotYet(); }
DMError DMTransController::Release() {
  // The list's result is dropped, so Release reports success either way.
  fList.Release();
  fInitialized = false;
  return {};
}
DMError DMTransController::BeginTrans() { return NotYet(); }
DMError DMTransController::EndTrans(bool) { return NotYet(); }
DMError DMTransController::AddTrans(TransRecordOpCode, std::int16_t, std::uint32_t, void*, std::uint32_t) {
  return NotYet();
}
DMError DMTransController::RollbackAllTrans() { return NotYet(); }
DMError DMTransController::RollbackAddTrans(IsamFCB&, const std::uint8_t*, std::uint32_t) { return NotYet(); }
DMError DMTransController::RollbackUpdateTrans(IsamFCB&, std::uint8_t*, std::uint32_t) { return NotYet(); }
DMError DMTransController::RollbackDeleteTrans(IsamFCB&, std::uint8_t*, std::uint32_t) { return NotYet(); }
DMError DMTransController::PurgeAllTrans() { return NotYet(); }
DMError DMTransController::GetRollbackRecord(FindRecordType, std::uint32_t&, char**& handle) {
  // Nulled before the error returns, so the caller is not left with a stale handle; position is
  // not touched.
  handle = nullptr;
  return NotYet();
}
DMError DMTransController::AddRollbackRecord(char**) { return NotYet(); }
DMError DMTransController::UpdateRollbackRecord(char**) { return NotYet(); }
DMError DMTransController::AddRollbackLayoutNamesToList(MUArrayList&, const char*) { return NotYet(); }
DMError DMTransController::RecoverCompanyFile() { return NotYet(); }
DMError DMTransController::RollbackBeforeForcedClose() { return NotYet(); }
DMError DMTransController::FinishOutermost() { return NotYet(); }
DMError DMTransController::CommitAllTrans() { return NotYet(); }
DMError DMTransController::FinishInterrupted() { return NotYet(); }
DMError DMTransController::CheckEntry(std::uint8_t*, std::uint32_t) { return NotYet(); }
DMError DMTransController::CheckAllEntries(std::uint8_t*) { return NotYet(); }
DMError DMTransController::UndoAll(std::uint8_t*) { return NotYet(); }
DMError DMTransController::StoreRollbackRecord(char**, bool) { return NotYet(); }
