/*
 * Copies byte blocks in from memory, other CPointers or Handles, and mirrors them out through one
 * Handle that is allocated on first request, resized on later ones and disposed with the object.
 */
#include "foundation/c_pointer.h"

#include <cstring>

#include "foundation/handles.h"

CPointer::CPointer(void const* data, std::uint32_t length) : CDataBuffer(data, length) {}

// mHandleCopy starts out null rather than copied, so two objects do not dispose the same Handle.
CPointer::CPointer(CPointer const& other) : CDataBuffer(other.GetData(), other.GetLength()) {}

CPointer::CPointer(char** h) { *this = h; }

CPointer::~CPointer() { CMemory::DisposeHandle(mHandleCopy); }

CPointer& CPointer::operator=(CPointer const& other) {
  if (this != &other) SetBuffer(other.GetData(), other.GetLength());
  return *this;
}

CPointer& CPointer::operator=(char** h) {
  if (h == nullptr || *h == nullptr) {
    Empty();
  } else {
    SetBuffer(*h, CMemory::SizeOf(h));
  }
  return *this;
}

CPointer::operator char**() {
  std::uint32_t length = GetLength();
  if (mHandleCopy == nullptr) {
    mHandleCopy = CMemory::AllocateHandle(length);
    if (mHandleCopy == nullptr) return nullptr;
  } else if (!CMemory::ReallocateHandle(mHandleCopy, length)) {
    // A Handle whose size disagrees with the data would mislead the caller.
    return nullptr;
  }
  // The Handle is dereferenced only now, because resizing may have moved its block.
  if (length > 0) std::memcpy(*mHandleCopy, GetData(), length);
  return mHandleCopy;
}

bool CPointer::operator==(CPointer const& other) const {
  return GetLength() == other.GetLength() && GetData() == other.GetData();
}
