/*
 * Collects sort keys in a vector, in the order they are added, and hands them out by index.
 * InitWithMessage appends through AddSort, so keys from a message follow those already held.
 * EncodeWithMessage writes the same layout that InitWithMessage reads.
 */
#include "lists/request/list_sorter.h"

#include <new>

#include "message/message.h"

namespace {
// The keys a sort holds; more may be added, and the sort uses these.
constexpr std::size_t kRoomForKeys = 10;
}  // namespace

ListSorter::ListSorter(short file_id) : mFileId(file_id) {}

bool ListSorter::AddSort(std::int32_t field_id) { return AddSort(field_id, -1, -1); }

bool ListSorter::AddSort(std::int32_t field_id, std::int32_t area0, std::int32_t area1) {
  // The room is taken with the first key, since many sorters (every link
  // list's) never get one.
  if (mKeys.capacity() == 0) {
    try {
      mKeys.reserve(kRoomForKeys);
    } catch (std::bad_alloc const&) {
      // The keys grow as they are added.
    }
  }
  try {
    // A push_back that fails to allocate leaves the vector as it was, so false means the earlier
    // keys are intact.
    mKeys.push_back(SortInfo{field_id, area0, area1});
    return true;
  } catch (std::bad_alloc const&) {
    return false;
  }
}

bool ListSorter::GetSort(int index, SortType& sort) const {
  if (index < 0 || index >= SortCount()) return false;
  SortInfo const& key = mKeys[static_cast<std::size_t>(index)];
  sort.fieldId = key.fieldId;
  sort.area0 = key.area0;
  sort.area1 = key.area1;
  // Keys hold no flags, so the caller's own are masked: 0x1801 becomes 0x001.
  sort.flags &= SortType::kSorterFlags;
  return true;
}

bool ListSorter::GetSort(int index, std::int32_t& field_id, std::int32_t& area0, std::int32_t& area1) const {
  SortType sort;
  if (!GetSort(index, sort)) return false;
  field_id = sort.fieldId;
  area0 = sort.area0;
  area1 = sort.area1;
  return true;
}

void ListSorter::InitWithMessage(CMessage& message) {
  int n = 0;
  message.GetNext(n);
  // No file id follows such a count, and the one already set stays.
  if (n <= 0) return;
  short file_id = 0;
  message.GetNext(file_id);
  SetFileId(file_id);
  constexpr std::int32_t kElementsPerKey = 3;
  for (int i = 0; i < n; ++i) {
    // Checked before each key, so an oversized n ends at the message's end and no key is padded
    // with zeros.
    if (std::int64_t{message.GetElements()} - message.GetCurrentIndex() < kElementsPerKey) return;
    std::int32_t field_id = 0, area0 = 0, area1 = 0;
    message.GetNextLong(field_id);
    message.GetNextLong(area0);
    message.GetNextLong(area1);
    if (!AddSort(field_id, area0, area1)) return;
  }
}

bool ListSorter::EncodeWithMessage(CMessage& message) const {
  if (!message.Add(SortCount())) return false;
  // The reader stops after a count of 0, so the file id must not follow it.
  if (mKeys.empty()) return true;
  if (!message.Add(mFileId)) return false;
  for (SortInfo const& key : mKeys) {
    if (!message.AddLong(key.fieldId) || !message.AddLong(key.area0) || !message.AddLong(key.area1)) return false;
  }
  return true;
}
