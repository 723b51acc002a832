#pragma once

#include "foundation/mu_list.h"
#include "foundation/mu_memory.h"

// A growable array of fixed-size elements in one MUMemory block below
// 64 KB, element i at byte i * element size.
//
// Invariants: the storage is empty or a whole number of growth steps
// (element size * growth step bytes); count * element size never exceeds
// it; the count never passes kMaxItems, so every index fits a short. A list
// made with an element size or growth step below 1 stores nothing.
class MUArrayList : public MUList {
 public:
  static constexpr short kMaxItems = 32767;

  // An empty list without storage or compare function.
  MUArrayList(short element_size, short growth_step);
  ~MUArrayList() override = default;

  short GetDataSize() const override { return mElementSize; }
  // Grows by one growth step when full; -1 (nothing changed) when the
  // storage would reach 64 KB, memory is short, the count is at kMaxItems or
  // element is null.
  short Add(short index, void const* element) override;
  void Delete(short index) override;
  short GetNumItems() const override { return mCount; }
  // A locked storage keeps its size.
  void Clear(bool free_memory) override;
  bool GetData(short index, void* buffer, short size) const override;
  bool SetData(short index, void const* element) override;
  // n from 0 to the element size; anything else finds nothing.
  short FindData(void const* bytes, short n) override;
  // The searches probe the lowest element of the range, then the highest,
  // then the middle, so among equal elements the first one probed is found.
  short BinaryFindData(void const* key) override;
  short SequentialSearch(void const* key, MUListCompareProc compare,
                         void* user_data) const override;
  short BinarySearch(void const* key, MUListCompareProc compare, void* user_data) const override;
  // Exchange sort through GetData and SetData; not stable.
  bool Sort(MUListCompareProc compare, void* user_data) override;
  // An element equal to the first goes before it, one equal to the last
  // after it, one equal to a probed middle element before that element.
  short FindSortLocation(void const* element) override;

  // Bytes of storage held (0 before the first Add).
  unsigned int GetStorageSize() const { return mStorage.GetSize(); }

 private:
  // What a match at each probe of the binary search answers.
  enum class ProbeRule { kFind, kInsert };
  short BinaryProbe(void const* what, MUListCompareProc compare, void* user_data,
                    ProbeRule rule) const;
  bool Usable() const { return mElementSize > 0 && mGrowStep > 0; }
  bool InRange(short index) const { return index >= 0 && index < mCount; }

  short mGrowStep;
  short mElementSize;
  // Locking is bookkeeping on the block, not a change of the list, so the
  // const readers lock it as well.
  mutable MUMemory mStorage{0};
  short mCount = 0;
};
