/*
 * Keeps identifier lists in a map by list id, each entry pairing the owned Handle with a hash set
 * of its identifiers. Lists come in through AddList, which trims, indexes and then stores them,
 * whether a caller or InitWithMessage supplies them. IsElementInList asks the set, or walks the
 * Handle when the set could not be built. Handles are in host order while held, so the two message
 * methods convert at the boundary.
 */
#include "lists/request/disjoint_lists.h"

#include <cstring>
#include <new>
#include <utility>

#include "foundation/handles.h"
#include "message/byte_order_helpers.h"
#include "message/message.h"

namespace {

constexpr std::int32_t kIdSize = 4;

// Division rounds down, so 11 bytes count as 2 identifiers.
std::int32_t WholeIds(char** list) { return muHandleSize(list) / kIdSize; }

std::int32_t IdAt(char** list, std::int32_t index) {
  std::int32_t id;
  std::memcpy(&id, *list + index * kIdSize, kIdSize);
  return id;
}

}  // namespace

DisjointLists::~DisjointLists() { Empty(); }

void DisjointLists::Dispose(Entry& entry) { entry.list = muDisposeHandle(entry.list); }

void DisjointLists::Empty() {
  for (auto& [id, entry] : mLists) Dispose(entry);
  mLists.clear();
}

char** DisjointLists::GetList(std::int32_t list_id) const {
  auto const found = mLists.find(list_id);
  return found == mLists.end() ? nullptr : found->second.list;
}

bool DisjointLists::AddList(std::int32_t list_id, char** list) {
  if (list == nullptr) {
    auto const found = mLists.find(list_id);
    if (found != mLists.end()) {
      Dispose(found->second);
      mLists.erase(found);
    }
    return true;
  }
  std::int32_t const count = WholeIds(list);
  // A trailing partial identifier is no identifier; trimming only shrinks.
  muSetHandleSize(&list, count * kIdSize);
  Entry entry;
  entry.list = list;
  // A half-filled set would deny identifiers that the Handle holds. On failure it is dropped and
  // indexed stays false, which sends IsElementInList to the Handle.
  try {
    entry.ids.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) entry.ids.insert(IdAt(list, i));
    entry.indexed = true;
  } catch (std::bad_alloc const&) {
    entry.ids = {};
  }
  try {
    // The map node is allocated before the old Handle is freed, so a throw here leaves the map
    // unchanged and entry still owning the new Handle.
    auto [where, inserted] = mLists.try_emplace(list_id);
    if (!inserted) Dispose(where->second);
    where->second = std::move(entry);
  } catch (std::bad_alloc const&) {
    Dispose(entry);
    return false;
  }
  return true;
}

std::int32_t DisjointLists::GetCurrentListCount(std::int32_t list_id) const {
  return WholeIds(GetList(list_id));
}

bool DisjointLists::IsElementInList(std::int32_t list_id, std::int32_t record_id) const {
  auto const found = mLists.find(list_id);
  if (found == mLists.end()) return false;
  Entry const& entry = found->second;
  if (entry.indexed) return entry.ids.contains(record_id);
  std::int32_t const count = WholeIds(entry.list);
  for (std::int32_t i = 0; i < count; ++i) {
    if (IdAt(entry.list, i) == record_id) return true;
  }
  return false;
}

void DisjointLists::InitWithMessage(CMessage& message) {
  std::uint32_t n = 0;
  message.GetNextULong(n);
  for (std::uint32_t i = 0; i < n && message.CanGetNext(); ++i) {
    int list_id = 0;
    message.GetNext(list_id);
    // Without this check a lone list id would pass a null list to AddList and remove the entry.
    if (!message.CanGetNext()) break;
    char** list = nullptr;
    message.GetNext(list);
    if (WholeIds(list) == 0) list = muDisposeHandle(list);
    // The bytes must be in host order before AddList, which builds the set from them.
    CNetworkToHostByteOrderHelper::HList(list, kIdSize);
    AddList(list_id, list);
  }
}

bool DisjointLists::EncodeWithMessage(CMessage& message) const {
  if (!message.AddULong(static_cast<std::uint32_t>(mLists.size()))) return false;
  for (auto const& [id, entry] : mLists) {
    if (!message.Add(static_cast<int>(id))) return false;
    char** wire = nullptr;
    std::int32_t const size = muHandleSize(entry.list);
    // The conversion works on a copy, since the held Handle has to stay in host order for GetList
    // and the searches.
    if (size > 0 && !muSetHandleData(&wire, *entry.list, size)) return false;
    CHostToNetworkByteOrderHelper::HList(wire, kIdSize);
    bool const added = message.Add(wire);
    muDisposeHandle(wire);
    if (!added) return false;
  }
  return true;
}
