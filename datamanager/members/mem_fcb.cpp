/*
 * Keeps the records one connection holds from a member file in a resizable list of slots, on top
 * of the base file block. A record enters through CreateNewRecCtl, which copies an image, or
 * through GetSpareRecCtl and then HoldReadRecord, which reuse a block of the right size; both
 * paths end in HoldImage. A slot is free when its flags are 0, and taking slots, dropping spare
 * blocks and shrinking all rest on that. FindSlot leaves its match pinned, so a caller must follow
 * with ReleaseRecCtl, or with UnlockRecCtlList where the list must not shrink. Closing the file
 * empties the list.
 */
#include "datamanager/members/mem_fcb.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/engine/state_links.h"
#include "datamanager/members/member_file_defs.h"
#include "foundation/handles.h"
#include "isam/access/current_position.h"
#include "isam/access/isam_find.h"
#include "schema/dm_alter_rec.h"
#include "schema/member_files.h"

namespace {

bool inKeyPositions(std::int16_t index) { return index >= 0 && index < kIsamKeyPositionCount; }

// Blocks of 4 slots that `slots` slots span, a partial block counting as one.
std::uint32_t blocksFor(std::uint32_t slots) { return (slots + kRecCtlBlock - 1) / kRecCtlBlock; }

}  // namespace

void RecCtlRelease(RECCTL& slot) {
  // The block pointer is saved across the reset, since losing it would leak the block. The zeroed
  // flags are what make the slot free.
  char** const data = slot.fData;
  slot = RECCTL{};
  slot.fData = data;
}

DMError RecCtlIncrementRefCnt(RECCTL& slot, char**& data) {
  data = nullptr;
  if (slot.fUseCount > 0) {
    // A positive count without the in-use flag means the two fields disagree, so the slot is
    // refused before anything changes.
    if ((slot.fFlags & kRecCtlInUse) == 0) return dmError(kDMInternal, kDMFnIncrementRefCnt);
    if (slot.fUseCount >= kRecCtlMaxUseCount) return dmError(kDMTooManyUses, kDMFnIncrementRefCnt);
  } else if ((slot.fFlags & kRecCtlInUse) != 0 && (slot.fFlags & kRecCtlNew) == 0) {
    return dmError(kDMInternal, kDMFnIncrementRefCnt);
  }
  // A count of 0 gets here for a new record or for a slot whose in-use flag is clear; both leave
  // with a count of 1 and the flag set.
  ++slot.fUseCount;
  slot.fFlags |= kRecCtlInUse;
  data = slot.fData;
  return {};
}

MEMFCB::~MEMFCB() { FreeSlotList(); }

void MEMFCB::Clear(std::int16_t member) {
  IsamFCB::Clear();
  fMemberFile = member;
  fZeroRecSize = 0;
  std::memset(fZeroRecName, 0, sizeof fZeroRecName);
  std::memset(fRecPositions, 0, sizeof fRecPositions);
  // Drops leftover pins as well as records, so slot pointers handed out earlier are invalid after
  // a Clear.
  FreeSlotList();
}

// The record positions are not copied here, just as the slots are not.
void MEMFCB::CopyFrom(DMGlobalBase* owner, const MEMFCB& other) {
  IsamFCB::CopyFrom(owner, other);
  fMemberFile = other.fMemberFile;
  fZeroRecSize = other.fZeroRecSize;
  std::memcpy(fZeroRecName, other.fZeroRecName, sizeof fZeroRecName);
}

bool MEMFCB::Initialize(DMGlobalBase* owner, const MEMFCBInit* init, std::int16_t filno) {
  if (!IsamFCB::Initialize(owner, init, filno)) return false;
  fMemberFile = init->fMemberFileNumber;
  fZeroRecSize = init->fZeroRecSize;
  std::memset(fZeroRecName, 0, sizeof fZeroRecName);
  // At most kZeroRecNameSize - 1 bytes are copied over the zeroed array, so the name stays
  // terminated even when the source fills its field.
  std::memcpy(fZeroRecName, init->fZeroRecName, strnlen(init->fZeroRecName, kZeroRecNameSize - 1));
  return true;
}

DMError MEMFCB::OpenFile(DMGlobalBase* owner, const MEMFCBInit* init) {
  if (const DMError opened = IsamFCB::OpenFile(owner, init); opened.fErrorCode != 0) return opened;
  if (!Initialize(owner, init, GetFileNumber())) {
    // A block that cannot describe the file it opened must not keep it open.
    (void)IsamFCB::CloseFile();
    return dmError(kDMNoMemory, kDMFnMemOpenFile);
  }
  return {};
}

DMError MEMFCB::CloseFile(bool force) {
  if (GetFileNumber() == -1) return {};
  // Whether the connection is inside a transaction, or holds lock slot 60
  // of its company file, is asked of the current state.
  std::int16_t overridden = dmCurrentStateCloseRefusal();
  // Held records are looked at only when the state raised no refusal, so a transaction or lock
  // refusal is the one reported when several apply.
  if (overridden == 0 && HasRecsInUse()) overridden = kDMRecordsInUse;
  if (overridden != 0 && !force) return dmError(overridden, kDMFnMemCloseFile);
  const DMError closed = IsamFCB::CloseFile();
  // The block is released even when the engine's close failed. That failure is still returned, and
  // takes precedence over an overridden refusal.
  Release();
  if (closed.fErrorCode == 0 && overridden != 0) return dmError(overridden, kDMFnMemCloseFile);
  return closed;
}

// Clear takes the member number by value, so passing the field it is about to reassign is
// harmless.
void MEMFCB::Release() { Clear(fMemberFile); }

std::uint32_t MEMFCB::GetRecPosForIndex(std::int16_t index) const {
  return inKeyPositions(index) ? fRecPositions[index] : 0;
}

void MEMFCB::SetRecPosForIndex(std::int16_t index, std::uint32_t position) {
  if (inKeyPositions(index)) fRecPositions[index] = position;
}

std::uint32_t MEMFCB::GetCurrentRecordID() {
  if (GetFileNumber() == -1) return 0;
  const std::uint32_t position = GETCURP(GetFileNumber());
  if (position == 0) return 0;
  std::uint8_t area[kFixedPartArea];
  int e = 0;
  if (IsVariable()) {
    std::int32_t length = sizeof area;
    e = REDIVREC(GetFileNumber(), position, area, &length);
  } else {
    // RRDREC is given no buffer length, so a fixed record longer than the area must be turned away
    // first. The variable-length read passes its limit in `length` instead.
    if (GetDefinedRecordLength() > sizeof area) return 0;
    e = RRDREC(GetFileNumber(), area);
  }
  // A defined length that ends before the record identifier does would leave those bytes of the
  // area unread, so the answer is 0.
  if (e != 0 || GetDefinedRecordLength() < schema::kRecordIdOffset + schema::kRecordIdLength) return 0;
  return codec::load_be32(area + schema::kRecordIdOffset);
}

void MEMFCB::SetIdxLastAccessAllClients(std::int16_t index, const DMGlobalBase* client) {
  dmSetLastAccessAllStates(fMemberFile, index, client);
}

// ---- the slot list ----

RECCTL* MEMFCB::Slots() const { return fPinned; }

std::uint32_t MEMFCB::GetRecCtlCapacity() const { return fSlots.GetSize() / sizeof(RECCTL); }

// Pins nest: the first locks the memory and later ones share its address. Null at the pin limit
// means no pin was added, whereas null from the memory lock itself still counts as a pin and needs
// its unlock.
RECCTL* MEMFCB::LockRecCtlList() {
  if (fPinCount >= kMaxRecCtlPins) return nullptr;
  if (fPinCount == 0) {
    fPinned = static_cast<RECCTL*>(fSlots.Lock());
  }
  ++fPinCount;
  return fPinned;
}

void MEMFCB::UnlockRecCtlList() {
  if (fPinCount == 0) return;
  if (--fPinCount == 0) {
    // The memory is unlocked only if the first pin really obtained an address.
    if (fPinned != nullptr) fSlots.Unlock();
    fPinned = nullptr;
  }
}

template <typename Match>
RECCTL* MEMFCB::FindSlot(Match match) {
  // Checked here because LockRecCtlList adds no pin at the limit, and the unlock after a failed
  // search would then take away another holder's pin.
  if (fPinCount >= kMaxRecCtlPins) return nullptr;
  LockRecCtlList();
  RECCTL* slots = Slots();
  const std::uint32_t capacity = GetRecCtlCapacity();
  for (std::uint32_t i = 0; slots != nullptr && i < capacity; ++i) {
    // Returns without unpinning, which keeps the slot's address valid for the caller.
    if (match(slots[i])) return &slots[i];
  }
  UnlockRecCtlList();
  return nullptr;
}

RECCTL* MEMFCB::GetRecCtlByRecID(std::uint32_t id) {
  // Released slots carry identifier 0, so searching for 0 would hand back a free slot as if it
  // were a record.
  if (id == 0) return nullptr;
  return FindSlot([id](const RECCTL& s) { return s.fRecordID == id; });
}

RECCTL* MEMFCB::GetRecCtlByRecPos(std::uint32_t position) {
  if (position == 0) return nullptr;
  return FindSlot([position](const RECCTL& s) { return s.fRecordPos == position; });
}

RECCTL* MEMFCB::GetRecCtlByIndex(std::int16_t slot) {
  if (slot < 0 || static_cast<std::uint32_t>(slot) >= GetRecCtlCapacity()) return nullptr;
  std::int16_t seen = 0;
  // The match ignores the slot's content and counts calls, relying on FindSlot visiting slots once
  // each in order: for slot 2 it sees 0, 1, 2 and stops at the third.
  return FindSlot([&seen, slot](const RECCTL&) { return seen++ == slot; });
}

bool MEMFCB::IsRecCtlInUse(std::uint32_t id) {
  RECCTL* slot = GetRecCtlByRecID(id);
  if (slot == nullptr) return false;
  // Unpins without ReleaseRecCtl, so a mere question neither frees a block nor shrinks the list.
  UnlockRecCtlList();
  return true;
}

std::int32_t MEMFCB::GetNumRecCtlInUse() const {
  if (fPinCount >= kMaxRecCtlPins) return -1;
  // The const scans lock the memory directly and leave fPinCount and fPinned alone.
  const auto* slots = static_cast<const RECCTL*>(fSlots.Lock());
  std::int32_t count = 0;
  const std::uint32_t capacity = GetRecCtlCapacity();
  for (std::uint32_t i = 0; slots != nullptr && i < capacity; ++i) count += slots[i].fFlags != 0 ? 1 : 0;
  if (slots != nullptr) fSlots.Unlock();
  return count;
}

std::uint32_t MEMFCB::GetNumRecCtlInUseWithHoles() const {
  const auto* slots = static_cast<const RECCTL*>(fSlots.Lock());
  std::uint32_t last = 0;
  const std::uint32_t capacity = GetRecCtlCapacity();
  for (std::uint32_t i = 0; slots != nullptr && i < capacity; ++i) {
    // Free slots before the last used one count too: with slots 0 and 5 in use the answer is 6,
    // the smallest length that still covers both.
    if (slots[i].fFlags != 0) last = i + 1;
  }
  if (slots != nullptr) fSlots.Unlock();
  return last;
}

bool MEMFCB::HasChangedRecsInUse() const {
  const auto* slots = static_cast<const RECCTL*>(fSlots.Lock());
  bool changed = false;
  const std::uint32_t capacity = GetRecCtlCapacity();
  for (std::uint32_t i = 0; slots != nullptr && i < capacity && !changed; ++i) {
    changed = (slots[i].fFlags & (kRecCtlNew | kRecCtlChanged)) != 0;
  }
  if (slots != nullptr) fSlots.Unlock();
  return changed;
}

void MEMFCB::CloseAllRecsInUse() {
  LockRecCtlList();
  RECCTL* slots = Slots();
  const std::uint32_t capacity = GetRecCtlCapacity();
  for (std::uint32_t i = 0; slots != nullptr && i < capacity; ++i) {
    if (slots[i].fFlags != 0) RecCtlRelease(slots[i]);
  }
  UnlockRecCtlList();
  // Must follow the loop above, because DropSpareData passes over slots whose flags are not 0.
  DropSpareData(0);
}

void MEMFCB::DropSpareData(std::uint32_t from) {
  auto* slots = static_cast<RECCTL*>(fSlots.Lock());
  if (slots == nullptr) return;
  const std::uint32_t capacity = GetRecCtlCapacity();
  for (std::uint32_t i = from; i < capacity; ++i) {
    if (slots[i].fFlags == 0) slots[i].fData = muDisposeHandle(slots[i].fData);
  }
  fSlots.Unlock();
}

bool MEMFCB::ExpandRecCtlList() {
  // Resizing may move the memory, which would invalidate slot pointers held under a pin.
  if (fPinCount > 0) return false;
  const std::uint32_t capacity = GetRecCtlCapacity();
  // A capacity of 0 grows to 4 and one of 4 to 8; a capacity of 5 spans two blocks and would grow
  // to 12.
  const std::uint32_t grown = kRecCtlBlock * (blocksFor(capacity) + 1);
  if (!fSlots.SetSize(grown * sizeof(RECCTL))) return false;
  auto* slots = static_cast<RECCTL*>(fSlots.Lock());
  if (slots == nullptr) return false;
  // The block keeps its old bytes but does not clear its growth.
  for (std::uint32_t i = capacity; i < grown; ++i) slots[i] = RECCTL{};
  fSlots.Unlock();
  return true;
}

// Shrinks to the blocks that hold the last slot in use (at least one) when
// at least two slots would stay free at the new end, or when more than one
// block would go: a connection that holds a record or two more or less does
// not reallocate on every read and release.
bool MEMFCB::ReduceRecCtlList() {
  if (fPinCount > 0) return false;
  // One block always stays: a list of one has nothing to give back, and
  // most connections hold a record or two, released after every read.
  const std::uint32_t present = blocksFor(GetRecCtlCapacity());
  if (present <= 1) return false;
  const std::uint32_t last = GetNumRecCtlInUseWithHoles();
  const std::uint32_t needed = std::max<std::uint32_t>(1, blocksFor(last));
  if (needed >= present) return false;
  // With 8 slots, a last used slot of 3 or 4 keeps both blocks, while 2 shrinks the list to 4.
  // With 12 slots, a last used slot of 4 shrinks it to 4 at once, since two blocks go. `needed` is
  // at least 1, so the subtraction cannot wrap.
  if (last > needed * kRecCtlBlock - 2 && needed + 1 >= present) return false;
  // The slots about to be cut off are all free but may own blocks, and their handles would be lost
  // if the list were resized first.
  DropSpareData(needed * kRecCtlBlock);
  return fSlots.SetSize(needed * kRecCtlBlock * sizeof(RECCTL));
}

RECCTL* MEMFCB::GetNewRecCtl() {
  // FindSlot also answers null at the pin limit, which must not be mistaken for a full list.
  if (fPinCount >= kMaxRecCtlPins) return nullptr;
  const auto isFree = [](const RECCTL& s) { return s.fFlags == 0; };
  // Only a list with every slot in use grows.
  if (RECCTL* slot = FindSlot(isFree); slot != nullptr) return slot;
  if (!ExpandRecCtlList()) return nullptr;
  // Growth clears its slots, so this search finds the first of them.
  return FindSlot(isFree);
}

void MEMFCB::ReleaseRecCtl(RECCTL* slot) {
  if (slot == nullptr) return;
  // A free slot keeps its record's block for the next record only among the
  // first few slots and only while the block is small: the blocks kept stay
  // few and bounded whatever the connection held once.
  if (slot->fFlags == 0 && slot->fData != nullptr &&
      (Slots() == nullptr || slot - Slots() >= static_cast<std::ptrdiff_t>(kSpareRecCtls) ||
       muHandleSize(slot->fData) > static_cast<std::int32_t>(kSpareRecordLimit))) {
    // Done before the unpin, while the slot's address is still valid.
    slot->fData = muDisposeHandle(slot->fData);
  }
  UnlockRecCtlList();
  // Has no effect while other pins remain; the last release is the one that can shrink the list.
  ReduceRecCtlList();
}

void MEMFCB::FreeSlotList() {
  CloseAllRecsInUse();
  while (fPinCount > 0) UnlockRecCtlList();
  // Needs the records and their blocks freed first, since the slots hold the only handles this
  // list keeps to them.
  fSlots.SetSize(0);
}

DMError MEMFCB::CreateNewRecCtl(const void* record, std::uint32_t length, std::uint32_t position, char**& data) {
  data = nullptr;
  // HoldImage reads the identifier and change stamp from the header, and handle sizes are signed
  // 32-bit, which sets the two bounds.
  if (record == nullptr || length < schema::kRecordHeaderSize ||
      length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return dmError(kDMInternal, kDMFnCreateNewRecCtl);
  }
  RECCTL* slot = GetNewRecCtl();
  if (slot == nullptr) return dmError(kDMInternal, kDMFnCreateNewRecCtl);
  // A free slot may still own the block of the record it held last: the
  // image overwrites every byte of it once it has the image's length.
  const auto size = static_cast<std::int32_t>(length);
  // A kept block of the same size is used as it is, one of another size is resized, and a slot
  // without a block gets a new one.
  const bool sized = slot->fData != nullptr
                         ? muHandleSize(slot->fData) == size || muSetHandleSize(&slot->fData, size)
                         : (slot->fData = muAllocHandle(size)) != nullptr;
  if (!sized) {
    RecCtlRelease(*slot);
    ReleaseRecCtl(slot);
    return dmError(kDMNoMemory, kDMFnCreateNewRecCtl);
  }
  std::memcpy(*slot->fData, record, length);
  return HoldImage(slot, length, position, data);
}

RECCTL* MEMFCB::GetSpareRecCtl(std::uint32_t length) {
  if (length < schema::kRecordHeaderSize ||
      length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return nullptr;
  }
  // The lookups made while the slot is pinned keep the pin they would have.
  if (fPinCount + 1 >= kMaxRecCtlPins) return nullptr;
  // The slot GetNewRecCtl would find, without growing the list.
  RECCTL* slot = FindSlot([](const RECCTL& s) { return s.fFlags == 0; });
  if (slot == nullptr) return nullptr;
  // The size must match exactly because HoldReadRecord takes the record's length from the handle,
  // not from the caller.
  if (slot->fData == nullptr || muHandleSize(slot->fData) != static_cast<std::int32_t>(length)) {
    UnlockRecCtlList();
    return nullptr;
  }
  return slot;
}

DMError MEMFCB::HoldReadRecord(RECCTL* slot, std::uint32_t position, char**& data) {
  data = nullptr;
  if (slot == nullptr) return dmError(kDMInternal, kDMFnCreateNewRecCtl);
  if (slot->fData == nullptr) {
    ReleaseRecCtl(slot);
    return dmError(kDMInternal, kDMFnCreateNewRecCtl);
  }
  // The slot must still be pinned here; HoldImage gives up that pin on both its outcomes.
  return HoldImage(slot, static_cast<std::uint32_t>(muHandleSize(slot->fData)), position, data);
}

DMError MEMFCB::HoldImage(RECCTL* slot, std::uint32_t length, std::uint32_t position, char**& data) {
  const auto* image = reinterpret_cast<const std::uint8_t*>(*slot->fData);
  // Identifier and stamp are taken while the image is still in the file's big-endian layout,
  // before DMAlterRec converts it.
  slot->fRecordID = codec::load_be32(image + schema::kRecordIdOffset);
  slot->fMemberFile = fMemberFile;
  slot->fChangeStamp = codec::load_be16(image + schema::kChangeStampOffset);
  slot->fFlags |= kRecCtlInUse;
  slot->fUseCount = 1;
  slot->fSize = length;
  slot->fRecordPos = position;
  if (const DMError altered = DMAlterRec(slot, false); altered.fErrorCode != 0) {
    // Clearing the flags first lets ReleaseRecCtl treat the slot as free, so it can dispose of the
    // block or keep it as a spare.
    RecCtlRelease(*slot);
    ReleaseRecCtl(slot);
    return altered;
  }
  // The handle is copied out before the unpin, and it does not point into the slot list, so later
  // list resizing does not affect it.
  data = slot->fData;
  ReleaseRecCtl(slot);
  return {};
}

DMError MEMFCB::SetRecordFlag(std::uint32_t id, std::uint16_t bits) {
  RECCTL* slot = GetRecCtlByRecID(id);
  if (slot == nullptr) return dmError(kDMInternal, kDMFnSetRecordFlag);
  slot->fFlags |= bits;
  ReleaseRecCtl(slot);
  return {};
}

DMError MEMFCB::ClearRecordFlag(std::uint32_t id, std::uint16_t bits) {
  RECCTL* slot = GetRecCtlByRecID(id);
  if (slot == nullptr) return dmError(kDMInternal, kDMFnClearRecordFlag);
  // Clearing the last set bit makes the slot free, and the release below may then dispose of its
  // block.
  slot->fFlags &= static_cast<std::uint16_t>(~bits);
  ReleaseRecCtl(slot);
  return {};
}

DMError MEMFCB::GetRecordFlag(std::uint32_t id, std::uint16_t bits, bool& set) {
  RECCTL* slot = GetRecCtlByRecID(id);
  if (slot == nullptr) return dmError(kDMInternal, kDMFnGetRecordFlag);
  // True when at least one of the requested bits is set, not necessarily all. When the record is
  // not held, `set` is left untouched.
  set = (slot->fFlags & bits) != 0;
  ReleaseRecCtl(slot);
  return {};
}

DMError MEMFCB::GetRecordPosition(std::uint32_t id, std::uint32_t& position) {
  RECCTL* slot = GetRecCtlByRecID(id);
  if (slot == nullptr) return dmError(kDMNotFound, kDMFnGetRecordPosition);
  position = slot->fRecordPos;
  ReleaseRecCtl(slot);
  return {};
}
