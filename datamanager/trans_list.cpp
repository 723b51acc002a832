/*
 * Placeholder bodies for the transaction list: only assignment and Release call into fList, and
 * the other operations return the NotYet error without reading or writing an entry. Some methods
 * clear their output first and others leave it alone, so a caller must check the error before
 * using a result.
 */
#include "datamanager/trans_list.h"

#include "datamanager/dm_codes.h"
#include "datamanager/dm_global.h"

// The bodies follow; until then every operation answers not initialised.
namespace {
constexpr DMError NotYet() { return dmError(kDMInternal, 0); }
}  // namespace

DMTransList::DMTransList(DM_GLOBAL& owner) : fOwner(&owner) {}

// The copy is made with this list's own owner, not the source's, and assigning a list to itself
// does nothing.
DMTransList& DMTransList::operator=(const DMTransList& source) {
  if (this != &source) fList.CopyFrom(fOwner, source.fList);
  return *this;
}

DMError DMTransList::Initialize() { return NotYet(); }
DMError DMTransList::Release() { return fList.CloseFile(); }
DMError DMTransList::AddLayoutNamesToList(MUArrayList&, const char*) { return NotYet(); }
DMError DMTransList::GetInfo(TransListInfo&) { return NotYet(); }
DMError DMTransList::SetInfo(const TransListInfo&) { return NotYet(); }
// The status is not written, so it keeps what the caller put there.
DMError DMTransList::GetStatus(TransListStatus&) { return NotYet(); }
DMError DMTransList::SetStatus(TransListStatus) { return NotYet(); }
DMError DMTransList::DoesExistInfo(bool& exists) {
  exists = false;
  return NotYet();
}
DMError DMTransList::GetNum(std::uint32_t& count) {
  // Zeroed before the failure, so the caller does not see a leftover number.
  count = 0;
  return NotYet();
}
DMError DMTransList::StaticVerify(IsamFCB&, std::uint32_t& count) {
  count = 0;
  return NotYet();
}
DMError DMTransList::Verify() { return NotYet(); }
DMError DMTransList::AddLast(TransRecordOpCode, std::int16_t, std::uint32_t, const void*, std::uint32_t) {
  return NotYet();
}
DMError DMTransList::ReadLast(void*, std::uint32_t, std::uint32_t*) { return NotYet(); }
DMError DMTransList::RemoveLast(std::int32_t) { return NotYet(); }
DMError DMTransList::PurgeAll() { return NotYet(); }
DMError DMTransList::GetRecordRaw(FindRecordType, std::int16_t, const void*, void*, std::uint32_t*, std::uint32_t*) {
  return NotYet();
}
DMError DMTransList::AddRecordRaw(void*, std::uint32_t) { return NotYet(); }
DMError DMTransList::UpdateRecordRaw(void*, std::uint32_t) { return NotYet(); }
DMError DMTransList::FindInfo(void*, std::uint32_t, std::uint32_t*) { return NotYet(); }
