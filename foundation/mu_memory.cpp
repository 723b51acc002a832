#include "foundation/mu_memory.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/handle_store.h"

MUMemory::MUMemory(std::uint32_t size) {
  if (size == 0 || size > kMaxSize) return;
  mHandle = foundation::handle_new(size, true);
  if (mHandle != nullptr) mSize = size;
}

MUMemory::~MUMemory() { foundation::handle_dispose(mHandle); }

void* MUMemory::Lock() {
  if (mHandle == nullptr) return nullptr;
  // A wrapped count would let SetSize move a block that callers still hold.
  if (mLockCount == std::numeric_limits<std::uint16_t>::max()) return nullptr;
  ++mLockCount;
  return *mHandle;
}

void MUMemory::Unlock() {
  if (mHandle == nullptr || mLockCount == 0) return;
  --mLockCount;
}

bool MUMemory::SetSize(std::uint32_t size) {
  if (size == mSize) return true;
  if (mLockCount > 0) return false;
  if (size > kMaxSize) return false;
  if (size == 0) {
    foundation::handle_dispose(mHandle);
    mHandle = nullptr;
    mSize = 0;
    return true;
  }
  if (mHandle == nullptr) {
    mHandle = foundation::handle_new(size, true);
    if (mHandle == nullptr) return false;
    mSize = size;
    return true;
  }
  // A fresh block rather than a resize in place: on refusal the old block
  // and its contents stay exactly as they were.
  char** fresh = foundation::handle_new(size, false);
  if (fresh == nullptr) return false;
  std::memcpy(*fresh, *mHandle, std::min(size, mSize));
  foundation::handle_dispose(mHandle);
  mHandle = fresh;
  mSize = size;
  return true;
}
