// MUMemory: a lockable Handle block below 64 KB, the storage of the array
// lists and of several buffers of the data manager.
//
// Invariants: the size is below 65536; the size is 0 exactly when there is
// no block; while the lock count is above 0 the block does not move (SetSize
// refuses any other size).
#pragma once

#include <cstdint>

class MUMemory {
 public:
  static constexpr std::uint32_t kMaxSize = 65535;

  // A zero-filled block of size bytes for 1 to 65535; no block for 0, for
  // 65536 and more, or when memory is short.
  explicit MUMemory(std::uint32_t size);
  virtual ~MUMemory();

  MUMemory(MUMemory const&) = delete;
  MUMemory& operator=(MUMemory const&) = delete;

  // The block's address, pinned until the matching Unlock; NULL when there is
  // no block (or when the lock count is at its 16-bit limit).
  void* Lock();
  // Undoes one Lock; nothing with no block or a count of 0.
  void Unlock();

  // True when the block has the requested size afterwards. Refused while
  // locked (unless size is the current size) and above 65535. Size 0 frees
  // the block; a first block is zero-filled; a resized block keeps its first
  // min(old, new) bytes and its growth is not zeroed. On false nothing
  // changes.
  bool SetSize(std::uint32_t size);

  std::uint32_t GetSize() const { return mSize; }

 private:
  std::uint32_t mSize = 0;
  char** mHandle = nullptr;
  std::uint16_t mLockCount = 0;
};
