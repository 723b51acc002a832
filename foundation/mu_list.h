#pragma once

// The abstract list of fixed-size elements stored by value, with sorted
// insertion and searches driven by a compare function.

class MUList;

// compare(list, element, key, user data): negative when the element sorts
// before the key, 0 when they match, positive when it sorts after. The
// element is always a copy of a list element; the key is a whole element for
// sorting and sorted insertion, or only a search key for the searches. Sort
// takes a function of the same type and installs it as the list's own.
using MUListCompareProc = short (*)(MUList const* list, void const* element, void const* key,
                                    void* user_data);

class MUList {
 public:
  MUList() = default;
  virtual ~MUList() = default;
  MUList(MUList const&) = delete;
  MUList& operator=(MUList const&) = delete;

  // Bytes per element.
  virtual short GetDataSize() const = 0;
  // Copies the element in at index, or at its sorted place when the list has
  // a compare function; an index outside 0 to count - 1 appends. The index
  // used, or -1 when the list cannot take it.
  virtual short Add(short index, void const* element) = 0;
  // Removes the element at index; an index out of range is ignored.
  virtual void Delete(short index) = 0;
  virtual short GetNumItems() const = 0;
  // Count 0; with free_memory the storage is cut back to one growth step.
  // Derived lists release what their elements own before calling this.
  virtual void Clear(bool free_memory) = 0;
  // Copies element index into buffer; false when size is not the element
  // size or the index is out of range.
  virtual bool GetData(short index, void* buffer, short size) const = 0;
  virtual bool SetData(short index, void const* element) = 0;
  // First element whose first n bytes equal bytes; -1 when none.
  virtual short FindData(void const* bytes, short n) = 0;
  // Binary search with the list's own compare function; -1 when absent or
  // when the list has none.
  virtual short BinaryFindData(void const* key) = 0;
  // First element for which compare answers 0; -1 when none.
  virtual short SequentialSearch(void const* key, MUListCompareProc compare,
                                 void* user_data) const = 0;
  // Binary search with the given function; -1 when absent.
  virtual short BinarySearch(void const* key, MUListCompareProc compare,
                             void* user_data) const = 0;
  // Installs compare and user_data as the list's own and sorts the list; a
  // null compare removes the list's function and answers true at once. False
  // when an element could not be read or written.
  virtual bool Sort(MUListCompareProc compare, void* user_data) = 0;
  // Index at which element keeps the list sorted by its own compare
  // function; -1 when there is none or the list is empty.
  virtual short FindSortLocation(void const* element) = 0;

 protected:
  // When set, Add inserts at the sorted place and BinaryFindData uses it;
  // user data goes unchanged to every call.
  MUListCompareProc mCompare = nullptr;
  void* mUserData = nullptr;
};

// Walks a list by index through its GetNumItems and GetData. Each step
// copies the element into buffer (size must be the element size) and
// answers false when there is none there. The index stays within -1 to the
// count, so stepping back after running off either end finds the end
// element again.
class MUListIter {
 public:
  explicit MUListIter(MUList* list) : mList(list) {}

  bool GetFirst(void* buffer, short size);
  bool GetNext(void* buffer, short size);
  bool GetLast(void* buffer, short size);
  bool GetPrev(void* buffer, short size);

 private:
  bool Read(void* buffer, short size) const;

  MUList* mList;
  short mIndex = -1;
};
