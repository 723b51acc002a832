/*
 * Edits the bytes behind a Handle, checking each range against the current size before anything
 * changes. Insert grows the Handle and shifts its tail, while Erase builds the remaining bytes in
 * a second Handle and passes them to Assign. A pointer from Data should be fetched again after an
 * edit, because resizing can move the bytes.
 */
#include "server/notify/im_event_bytes.h"

#include <algorithm>
#include <cstring>

#include "foundation/handles.h"

namespace im_bytes {

std::uint8_t* Data(char** h) {
  if (h == nullptr || muHandleSize(h) == 0) return nullptr;
  return reinterpret_cast<std::uint8_t*>(*h);
}

std::int32_t Size(char** h) { return h == nullptr ? 0 : muHandleSize(h); }

bool Insert(char** h, std::int32_t at, void const* data, std::int32_t n) {
  std::int32_t const size = Size(h);
  // Comparing n with INT32_MAX - size keeps size + n from overflowing.
  if (h == nullptr || at < 0 || at > size || n < 0 || n > INT32_MAX - size) return false;
  if (n == 0) return true;
  char** grown = h;
  if (!muSetHandleSize(&grown, size + n)) return false;
  std::uint8_t* bytes = Data(h);
  // With 5 bytes, at 2 and n 3, bytes 2 to 4 move to 5 to 7. Source and target can overlap, hence
  // memmove.
  std::memmove(bytes + at + n, bytes + at, static_cast<std::size_t>(size - at));
  std::memcpy(bytes + at, data, static_cast<std::size_t>(n));
  return true;
}

bool Erase(char** h, std::int32_t at, std::int32_t n) {
  std::int32_t const size = Size(h);
  // An n above size makes size - n negative, so no offset passes.
  if (h == nullptr || at < 0 || n < 0 || at > size - n) return false;
  if (n == 0) return true;
  // The new contents are put together aside first, so that a Handle that
  // cannot be resized keeps its old bytes.
  std::int32_t const kept = size - n;
  char** rest = muAllocHandle(kept);
  if (rest == nullptr) return false;
  std::uint8_t const* bytes = Data(h);
  if (kept > 0) {
    std::memcpy(*rest, bytes, static_cast<std::size_t>(at));
    std::memcpy(*rest + at, bytes + at + n, static_cast<std::size_t>(kept - at));
  }
  bool const done = Assign(h, kept > 0 ? *rest : nullptr, kept);
  muDisposeHandle(rest);
  return done;
}

bool Assign(char** h, void const* data, std::int32_t n) {
  if (h == nullptr) return false;
  char** target = h;
  return muSetHandleData(&target, data, n);
}

void Reverse(std::uint8_t* p, int n) { std::reverse(p, p + n); }

}  // namespace im_bytes
