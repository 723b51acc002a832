/*
 * Allocates, grows, trims and hands over the block of 4-byte identifiers behind a list request,
 * and keeps the bitmap of windows its user may not open. A build starts from an empty list, lets
 * the builder chosen by list id or BuildLinkList append through InsertInList, trims the block, and
 * only then looks at the errors. Failures inside a walk are parked in mRefusal and mError, since
 * the walk does not stop for them; the build turns them into the file access's error and drops the
 * list. The bitmap is read on first use and then reused.
 */
#include "lists/builders/list_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "foundation/system_log.h"
#include "lists/access/file_access.h"
#include "lists/records/held_record.h"
#include "lists/records/list_errors.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/request/list_ui_data_factory.h"
#include "lists/sort/criteria_sort.h"

namespace {

// The restriction record is found on this index by kind and user; its bitmap starts 24 bytes in
// and fills the 32 bytes of mRestrictedWindows.
constexpr int kMiscKindIndex = 2;
constexpr std::uint16_t kRestrictedWindowsKind = 206;
constexpr std::int32_t kRestrictedWindowsAt = 24;
constexpr std::int32_t kSlotSize = 4;

// The windows whose transactions land in member file 7 (journal lines) and
// in member file 15 (sales and purchases).
constexpr int kLineWindows[] = {19, 22, 206, 23, 185, 113, 232, 35, 36, 149, 98, 26, 27, 8, 9};
// All four are also in kLineWindows, so restricting one of them affects lists of both files.
constexpr int kSaleWindows[] = {26, 27, 8, 9};


}  // namespace

ListBuilder::ListBuilder(FileAccess& access, int list_id, ComparisonCriteria& criteria, ListUIData* parameters,
                         ListSorter& sorter)
    : mAccess(access), mCriteria(criteria), mParameters(parameters), mSorter(sorter), mListId(list_id) {
  if (mParameters == nullptr) {
    mOwnParameters = ListUIDataFactory::GetListUIDataFactory().CreateListUIData(list_id, access);
    if (mOwnParameters == nullptr) mOwnParameters = std::make_unique<ListUIData>(access);
    mParameters = mOwnParameters.get();
  }
  // The user must be set before it is read back on the next line. mRestrictionsUser then keeps
  // that user for the delayed bitmap read, even if the access's user changes later.
  mAccess.SetUserId(mParameters->GetUserId());
  mRestrictionsUser = mAccess.GetUserId();
  mDisjointLists = &mParameters->GetDisjointLists();
}

// TakeList nulls mList when it gives the block away, so the block is not disposed of twice.
ListBuilder::~ListBuilder() { muDisposeHandle(mList); }

// ---- Builds --------------------------------------------------------------------

bool ListBuilder::BuildList() {
  // Declared first so that it lives until the function returns and spans both the walk and the
  // sort.
  KeptReads const reads(mAccess, MayReadWalkedRecordsAgain());
  EmptyList();
  if (!CanBuildList()) {
    // The error answered is the access's, which the restrictions' read
    // sets when it fails (nothing else here does): it is read as before.
    EnsurePasswordWindowRestrictions();
    return false;
  }
  InitList();
  if (mList == nullptr) {
    SystemLog("BuildList: The list is null but the list id was handled. Why?");
    mAccess.SetError(kListErrorMemory);
    return false;
  }
  // Both are cleared before Dispatch because the builder it runs may set them; a value from an
  // earlier build would otherwise decide this one.
  mLeaveUnsorted = false;
  mRefusal = 0;
  // CanBuildList answers from the same table, so every id reaching here
  // has a row.
  Dispatch();
  FinishList();
  // A refusal is tested before the memory error, so it is the one reported when both occurred.
  if (mRefusal != 0) {
    EmptyList();
    mAccess.SetError(mRefusal);
    return false;
  }
  // Tested before EmptyList, which zeroes mError.
  if (mError != 0) {
    EmptyList();
    mAccess.SetError(kListErrorMemory);
    return false;
  }
  // The sorter is emptied only after a successful sort; an empty or deliberately unsorted list
  // leaves its keys in place.
  if (!mLeaveUnsorted && mSorter.SortCount() >= 1 && mCount > 0) {
    if (!SortList(mCriteria, mList, *mParameters, mSorter)) {
      EmptyList();
      mAccess.SetError(kListErrorMemory);
      return false;
    }
    mSorter.Empty();
  }
  return true;
}

bool ListBuilder::BuildList(std::int16_t file, int index, void const* key, int length, bool ascending,
                            bool restrict) {
  InitList();
  if (mList == nullptr) {
    mAccess.SetError(kListErrorMemory);
    return false;
  }
  // The answer is ignored because it is always true; a dropped identifier shows in mError instead.
  BuildLinkList(file, index, key, length, ascending, restrict);
  FinishList();
  if (mError != 0) {
    EmptyList();
    mAccess.SetError(kListErrorMemory);
    return false;
  }
  return true;
}

bool ListBuilder::CanBuildList() const {
  return CanBuildList(mListId, mParameters == nullptr ? CKVString("en_US") : mAccess.GetRegionIdentifier());
}

// ---- The list ------------------------------------------------------------------

char** ListBuilder::GetCopyOfList() const {
  if (mList == nullptr) return nullptr;
  char** copy = nullptr;
  if (!muSetHandleData(&copy, *mList, mCount * kSlotSize)) return nullptr;
  return copy;
}

char** ListBuilder::TakeList() {
  // The block is given away only when it has no spare slots. With 3 identifiers in an untrimmed
  // first block, 256 bytes against 12, the caller gets a copy and the builder keeps its list.
  if (mList == nullptr || muHandleSize(mList) != mCount * kSlotSize) return GetCopyOfList();
  char** const list = mList;
  mList = nullptr;
  mCount = 0;
  mCapacity = 0;
  return list;
}

std::int32_t ListBuilder::GetElement(std::int32_t position) const {
  if (mList == nullptr || position < 0 || position >= mCount) return 0;
  std::int32_t id = 0;
  std::memcpy(&id, *mList + position * kSlotSize, kSlotSize);
  return id;
}

void ListBuilder::InitList() {
  EmptyList();
  mList = muAllocHandle(kListFirstSize * kSlotSize);
  if (mList != nullptr) mCapacity = kListFirstSize;
}

void ListBuilder::InsertInList(std::int32_t id, std::int32_t position) {
  if (mList == nullptr) return;
  // Capacity runs 64, 128, 256, 512, 1024, 2048, then 3072 and on by 1024. A list trimmed to 5
  // grows to 69.
  if (mCount == mCapacity) {
    // The Handle's size is a 32-bit byte count: the slots stop well before
    // the identifier count would.
    constexpr std::int32_t kMostSlots = std::numeric_limits<std::int32_t>::max() / kSlotSize;
    // A list trimmed by FinishList may hold no room at all.
    std::int32_t const step = std::clamp(mCapacity, kListFirstSize, kListIncrementSize);
    // The limit is tested first, so the byte count passed to muSetHandleSize cannot overflow. On
    // failure the old slots stay in use and mError remains set until EmptyList.
    if (mCount >= kMostSlots - step || !muSetHandleSize(&mList, (mCapacity + step) * kSlotSize)) {
      mError = kListErrorMemory;
      return;
    }
    mCapacity = muHandleSize(mList) / kSlotSize;
  }
  // A negative position also appends; it does not insert at the front.
  if (position < 0 || position > mCount) position = mCount;
  // Fetched after any growth, because resizing may move the block.
  char* slots = *mList;
  if (position < mCount) {
    // The ranges overlap, hence memmove. Inserting at 1 among 3 identifiers moves 8 bytes from
    // offset 4 to offset 8.
    std::memmove(slots + (position + 1) * kSlotSize, slots + position * kSlotSize,
                 static_cast<std::size_t>(mCount - position) * kSlotSize);
  }
  std::memcpy(slots + position * kSlotSize, &id, kSlotSize);
  ++mCount;
}

void ListBuilder::FinishList() {
  if (mList == nullptr || mCount >= mCapacity) return;
  // If trimming fails, the capacity is left as it was and the list is still usable.
  if (muSetHandleSize(&mList, mCount * kSlotSize)) mCapacity = mCount;
}

void ListBuilder::EmptyList() {
  mList = muDisposeHandle(mList);
  mCount = 0;
  mCapacity = 0;
  mError = 0;
}

// ---- Errors --------------------------------------------------------------------

int ListBuilder::GetError() const { return mAccess.GetError(); }
void ListBuilder::ClearError() { mAccess.ClearError(); }
int ListBuilder::GetAndClearError() { return mAccess.GetAndClearError(); }
bool ListBuilder::ErrorOccured() const { return mAccess.ErrorOccured(); }

// ---- Restricted windows ----------------------------------------------------------

void ListBuilder::InitializePasswordWindowRestrictions() { ReadPasswordWindowRestrictions(mAccess.GetUserId()); }

void ListBuilder::ReadPasswordWindowRestrictions(std::int32_t user) const {
  // Set before the read, so a missing or unreadable record is not looked up again on every
  // question; the zeroed bitmap then restricts nothing.
  mRestrictionsRead = true;
  mRestrictedWindows.fill(0);
  std::uint8_t key[6];
  // The key is big-endian, kind then user: user 5 gives the bytes 00 CE 00 00 00 05.
  codec::store_be16(key, kRestrictedWindowsKind);
  codec::store_be32(key + 2, static_cast<std::uint32_t>(user));
  HeldRecord record(mAccess, kMiscFile, mAccess.FirstRecordMatch(kMiscFile, kMiscKindIndex, key, sizeof key, kCmprEQ));
  if (record.IsValid()) {
    record.CopyBytes(kRestrictedWindowsAt, static_cast<std::int32_t>(mRestrictedWindows.size()),
                     mRestrictedWindows.data());
  }
}

bool ListBuilder::IsWindowPasswordRestricted(int window) const {
  EnsurePasswordWindowRestrictions();
  // Keeps the byte index within the 32 bytes of the bitmap.
  if (window < 0 || window > 255) return false;
  // Window 26 is byte 3, mask 0x80 >> 2 = 0x20.
  return (mRestrictedWindows[static_cast<std::size_t>(window / 8)] & (0x80 >> (window % 8))) != 0;
}

// One restricted window among those of the file is enough. This answers for the file as a whole,
// so a walk must still test each record's own window, as BuildLinkList does. Other files answer
// false without reading the bitmap.
bool ListBuilder::SourceRestrictionsApply(std::int16_t file) const {
  auto any = [this](auto const& windows) {
    for (int window : windows) {
      if (IsWindowPasswordRestricted(window)) return true;
    }
    return false;
  };
  if (file == 7) return any(kLineWindows);
  if (file == 15) return any(kSaleWindows);
  return false;
}

CAccountingDate ListBuilder::GetEarliestDateForRange() const { return CAccountingDate(CDate(1, 1, 100), false); }

CAccountingDate ListBuilder::GetLatestDateForRange() const { return CAccountingDate(CDate(31, 12, 9999), false); }

// ---- Dump ----------------------------------------------------------------------

CKVString ListBuilder::ToText() const {
  std::string text;
  // Holds only the fixed texts with one number, at most 35 bytes with the terminator; the dumps of
  // unknown length go straight into the string.
  char line[64];
  std::snprintf(line, sizeof line, "List Id = %d\n", mListId);
  text += line;
  std::snprintf(line, sizeof line, "List contains %d entries.\n", mCount);
  text += line;
  if (mParameters != nullptr) text += mParameters->ToText();
  text += static_cast<const char*>(mCriteria.ToText());
  text += "*** List Data Follows ***\n";
  for (std::int32_t i = 0; i < mCount; ++i) {
    std::snprintf(line, sizeof line, "%d\n", GetElement(i));
    text += line;
  }
  text += "*** List Data Ended ***\n";
  return CKVString(text.c_str());
}
