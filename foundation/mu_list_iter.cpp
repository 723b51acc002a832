/*
 * Steps a stored index through a list and copies out the element there, leaving the list's own
 * range check to report either end.
 */
#include "foundation/mu_list.h"

bool MUListIter::Read(void* buffer, short size) const {
  return mList != nullptr && mList->GetData(mIndex, buffer, size);
}

bool MUListIter::GetFirst(void* buffer, short size) {
  mIndex = 0;
  return Read(buffer, size);
}

bool MUListIter::GetNext(void* buffer, short size) {
  const short count = mList != nullptr ? mList->GetNumItems() : 0;
  // With three elements, index 2 goes to 3 and stays there; GetPrev then returns to 2.
  mIndex = mIndex + 1 < count ? static_cast<short>(mIndex + 1) : count;
  return Read(buffer, size);
}

bool MUListIter::GetLast(void* buffer, short size) {
  const short count = mList != nullptr ? mList->GetNumItems() : 0;
  mIndex = static_cast<short>(count - 1);
  return Read(buffer, size);
}

bool MUListIter::GetPrev(void* buffer, short size) {
  mIndex = mIndex > 0 ? static_cast<short>(mIndex - 1) : -1;
  return Read(buffer, size);
}
