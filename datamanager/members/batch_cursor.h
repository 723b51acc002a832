// The way through one batch buffer the engine filled: entries of
// {position (4 bytes, big-endian), [length (4 bytes, big-endian) for a
// variable member], record}, handed out in order.
//
// The engine writes the buffer, but every entry is still checked against the
// buffer's size before it is read, so that a miscount never reads outside it.
// An entry is checked once: the cursor remembers how many entries from the
// first are sound and where the next one starts, so a walk of k entries
// costs k checks, not k²/2. A damaged entry is never passed: taking it, or
// any entry after it, answers damaged, as a walk from the first would.
#pragma once

#include <cstdint>

class BatchCursor {
 public:
  // The buffer was filled afresh (or is gone): nothing of it is known sound.
  void Restart() {
    fSound = 0;
    fNextAt = 0;
  }

  // Entry `entry` (from 1) of `bytes`: its position and where its first
  // `recordLength` bytes start. False when that entry or one before it
  // lies outside `size` or is shorter than `recordLength`.
  bool Take(const std::uint8_t* bytes, std::uint32_t size, std::int32_t entry, bool variable,
            std::uint32_t recordLength, std::uint32_t* position, const std::uint8_t** record);

 private:
  std::int32_t fSound = 0;     // entries 1..fSound lie within the buffer
  std::uint32_t fNextAt = 0;   // where entry fSound + 1 starts
};
