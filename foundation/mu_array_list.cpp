/*
 * Stores elements of one fixed size back to back in a single lockable block and addresses them by
 * a short index. Elements are copied in and out while a StorageLock holds the block, and mCount
 * tells how many are live. Sort also remembers its compare function, and from then on Add picks
 * the place itself and BinaryFindData searches by the same order. The searches that take a compare
 * function, and Sort, hand it copies of stored elements, so the search's own lock is not held
 * during the call.
 */
#include "foundation/mu_array_list.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A copy of one element for the compare functions. Common element sizes
// live on the stack; larger ones get a heap block, so no element is ever
// cut or copied past its buffer.
class ElementCopy {
 public:
  // mData stays null for a size below 1 or when the heap has no room, and ok() reports both. 512
  // bytes still fit inline; 513 go to the heap.
  explicit ElementCopy(short size) {
    if (size <= 0) return;
    const auto wanted = static_cast<std::size_t>(size);
    if (wanted <= mInline.size()) {
      mData = mInline.data();
    } else {
      mHeap.reset(new (std::nothrow) char[wanted]);
      mData = mHeap.get();
    }
  }
  // mData can point into the object's own mInline, so a copied pointer would refer to the other
  // object.
  ElementCopy(ElementCopy const&) = delete;
  ElementCopy& operator=(ElementCopy const&) = delete;

  bool ok() const { return mData != nullptr; }
  char* data() { return mData; }

 private:
  std::array<char, 512> mInline;
  std::unique_ptr<char[]> mHeap;
  char* mData = nullptr;
};

// Lock and Unlock of the list's storage on every path out.
class StorageLock {
 public:
  explicit StorageLock(MUMemory& storage)
      : mStorage(storage), mBlock(static_cast<char*>(storage.Lock())) {}
  // Unlock is skipped when Lock gave no block, which keeps the two calls paired.
  ~StorageLock() {
    if (mBlock != nullptr) mStorage.Unlock();
  }
  StorageLock(StorageLock const&) = delete;
  StorageLock& operator=(StorageLock const&) = delete;

  char* block() const { return mBlock; }

 private:
  MUMemory& mStorage;
  char* mBlock;
};

// Both factors are widened before the product, so it isn't computed in int. Negative arguments
// would turn into huge sizes.
std::size_t bytes(long count, short element_size) {
  return static_cast<std::size_t>(count) * static_cast<std::size_t>(element_size);
}

}  // namespace

MUArrayList::MUArrayList(short element_size, short growth_step)
    : mGrowStep(growth_step), mElementSize(element_size) {}

// Returns the index where the element landed, or -1 when nothing was added. An index outside the
// list, such as -1, appends.
short MUArrayList::Add(short index, void const* element) {
  if (!Usable() || element == nullptr || mCount >= kMaxItems) return -1;
  // The caller's index is dropped in a sorted list. For an empty list the search gives -1, which
  // leads to the append below.
  if (mCompare != nullptr) index = FindSortLocation(element);

  // The storage grows by whole steps once it is full. With 4-byte elements, a step of 8 and 8
  // elements, 32 bytes are in use, steps is 8 / 8 + 1 = 2 and the new size is 64.
  if (bytes(mCount, mElementSize) >= mStorage.GetSize()) {
    // 64-bit arithmetic: the product of two shorts and a step count can pass
    // 32 bits, and must never wrap into a small size that looks valid.
    const std::uint64_t steps = static_cast<std::uint64_t>(mCount / mGrowStep) + 1;
    const std::uint64_t grown = static_cast<std::uint64_t>(mElementSize) *
                                static_cast<std::uint64_t>(mGrowStep) * steps;
    if (grown > MUMemory::kMaxSize) return -1;
    if (!mStorage.SetSize(static_cast<std::uint32_t>(grown))) return -1;
  }

  // Locked only after the resize, so that block is the address of the resized storage.
  StorageLock lock(mStorage);
  char* block = lock.block();
  if (block == nullptr) return -1;
  if (InRange(index)) {
    // Opens a gap by moving the tail up one place: with 5 elements and index 2, three elements
    // move to 3. The ranges overlap, hence memmove.
    std::memmove(block + bytes(index + 1, mElementSize), block + bytes(index, mElementSize),
                 bytes(mCount - index, mElementSize));
  } else {
    index = mCount;
  }
  std::memcpy(block + bytes(index, mElementSize), element, bytes(1, mElementSize));
  ++mCount;
  return index;
}

void MUArrayList::Delete(short index) {
  if (!InRange(index)) return;
  StorageLock lock(mStorage);
  char* block = lock.block();
  if (block == nullptr) return;
  // Closes the gap; for the last element zero bytes move. The storage keeps its size.
  std::memmove(block + bytes(index, mElementSize), block + bytes(index + 1, mElementSize),
               bytes(mCount - index - 1, mElementSize));
  --mCount;
}

// With free_memory the block shrinks to one growth step, not to nothing. Otherwise it stays for
// reuse.
void MUArrayList::Clear(bool free_memory) {
  mCount = 0;
  if (free_memory && mStorage.GetSize() != 0)
    mStorage.SetSize(static_cast<std::uint32_t>(bytes(mGrowStep, mElementSize)));
}

bool MUArrayList::GetData(short index, void* buffer, short size) const {
  // The size must match exactly, as a whole element is copied into the caller's buffer.
  if (size != mElementSize || !InRange(index) || buffer == nullptr) return false;
  StorageLock lock(mStorage);
  if (lock.block() == nullptr) return false;
  std::memcpy(buffer, lock.block() + bytes(index, mElementSize), bytes(1, mElementSize));
  return true;
}

bool MUArrayList::SetData(short index, void const* element) {
  if (!InRange(index) || element == nullptr) return false;
  StorageLock lock(mStorage);
  if (lock.block() == nullptr) return false;
  std::memcpy(lock.block() + bytes(index, mElementSize), element, bytes(1, mElementSize));
  return true;
}

short MUArrayList::FindData(void const* bytes_wanted, short n) {
  // More bytes than an element holds would run into the next element or
  // past the storage.
  if (n < 0 || n > mElementSize || (n > 0 && bytes_wanted == nullptr)) return -1;
  StorageLock lock(mStorage);
  if (lock.block() == nullptr) return -1;
  // Compares only the first n bytes of each element and returns the first match. With n 0 the
  // first element matches, if there is one.
  for (short i = 0; i < mCount; ++i) {
    if (n == 0 || std::memcmp(lock.block() + bytes(i, mElementSize), bytes_wanted,
                              static_cast<std::size_t>(n)) == 0)
      return i;
  }
  return -1;
}

// One binary search with two aims: kFind wants an equal element, kInsert the place where a new one
// keeps the order. The list must already be sorted by compare.
short MUArrayList::BinaryProbe(void const* what, MUListCompareProc compare, void* user_data,
                               ProbeRule rule) const {
  if (compare == nullptr || mCount == 0) return -1;
  ElementCopy probe(mElementSize);
  if (!probe.ok()) return -1;
  const bool insert = rule == ProbeRule::kInsert;

  // The sign follows the stored element: negative means it sorts before what, positive after it.
  short result = 0;
  auto compare_at = [&](short index) {
    if (!GetData(index, probe.data(), mElementSize)) return false;
    result = compare(this, probe.data(), what, user_data);
    return true;
  };

  short low = 0;
  short high = static_cast<short>(mCount - 1);
  // Each round tests both ends, then the middle. Inserting 25 into 10, 20, 30, 40 finds 10 below,
  // 40 above and 20 at middle 1 below, so low becomes 2, where 30 is not below 25 and 2 is
  // returned.
  for (;;) {
    if (!compare_at(low)) return -1;
    if (insert ? result >= 0 : result == 0) return low;
    // An element at low that is already greater means the key can't follow, so the search ends
    // early; the test at high does the same for the other side.
    if (!insert && result > 0) return -1;

    if (!compare_at(high)) return -1;
    // When inserting, an element at high that is not greater puts the new one right behind it, at
    // high + 1.
    if (insert ? result <= 0 : result == 0) return insert ? static_cast<short>(high + 1) : high;
    if (!insert && result < 0) return -1;

    const short middle = static_cast<short>((low + high) / 2);
    if (!compare_at(middle)) return -1;
    // An equal element in the middle ends both searches. Among several equal ones it need not be
    // the first.
    if (result == 0) return middle;
    if (result < 0)
      low = static_cast<short>(middle + 1);
    else
      high = static_cast<short>(middle - 1);
    if (low > high) return -1;
  }
}

short MUArrayList::BinaryFindData(void const* key) {
  return BinaryProbe(key, mCompare, mUserData, ProbeRule::kFind);
}

short MUArrayList::BinarySearch(void const* key, MUListCompareProc compare,
                                void* user_data) const {
  return BinaryProbe(key, compare, user_data, ProbeRule::kFind);
}

short MUArrayList::FindSortLocation(void const* element) {
  return BinaryProbe(element, mCompare, mUserData, ProbeRule::kInsert);
}

// Needs no order, so it works on unsorted lists, and it returns the first match.
short MUArrayList::SequentialSearch(void const* key, MUListCompareProc compare,
                                    void* user_data) const {
  if (compare == nullptr) return -1;
  ElementCopy probe(mElementSize);
  if (!probe.ok()) return -1;
  for (short i = 0; i < mCount; ++i) {
    if (!GetData(i, probe.data(), mElementSize)) return -1;
    if (compare(this, probe.data(), key, user_data) == 0) return i;
  }
  return -1;
}

bool MUArrayList::Sort(MUListCompareProc compare, void* user_data) {
  // Stored before any element moves, and also when null: Sort(nullptr) thus leaves the order alone
  // and makes Add follow the caller's index again.
  mCompare = compare;
  mUserData = user_data;
  if (compare == nullptr) return true;

  ElementCopy first(mElementSize);
  ElementCopy second(mElementSize);
  if (!first.ok() || !second.ok()) return false;
  // After round i, place i holds the smallest of the elements from i on. That takes n * (n - 1) /
  // 2 comparisons, 6 for 4 elements.
  for (short i = 0; i < mCount; ++i) {
    for (short j = static_cast<short>(i + 1); j < mCount; ++j) {
      // Both are read again for each pair, because a swap changes what stands at i.
      if (!GetData(i, first.data(), mElementSize) || !GetData(j, second.data(), mElementSize))
        return false;
      if (compare(this, first.data(), second.data(), user_data) > 0) {
        if (!SetData(j, first.data()) || !SetData(i, second.data())) return false;
      }
    }
  }
  return true;
}
