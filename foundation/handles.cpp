/*
 * Puts signed sizes, NULL checks and zero-filling on top of the handle store. The mu functions
 * refuse a negative size before it is converted to unsigned, where -1 would become 4294967295;
 * CMemory takes unsigned sizes directly. Since handle_set_size leaves growth unfilled, callers
 * read the old size first, resize, and then run zero_growth.
 */
#include "foundation/handles.h"

#include <cstring>

#include "foundation/handle_store.h"
#include "foundation/heap_block.h"

using foundation::handle_new;
using foundation::handle_size;

namespace {

// Zeroes the bytes of a grown block from old_size up to new_size.
void zero_growth(char** h, std::uint32_t old_size, std::uint32_t new_size) {
  // *h is read after the resize because the block may have moved. Growing from 4 to 10 bytes
  // clears offsets 4 to 9; shrinking clears nothing.
  if (new_size > old_size) std::memset(*h + old_size, 0, new_size - old_size);
}

}  // namespace

char* muAllocPtr(std::int32_t size) {
  if (size < 0) return nullptr;
  return static_cast<char*>(foundation::heap_block_alloc(static_cast<std::uint32_t>(size), true));
}

char* muDisposePtr(char* p) {
  foundation::heap_block_free(p);
  return nullptr;
}

char** muAllocHandle(std::int32_t size) {
  if (size < 0) return nullptr;
  return handle_new(static_cast<std::uint32_t>(size), true);
}

std::int32_t muHandleSize(char** h) { return static_cast<std::int32_t>(handle_size(h)); }

char** muDisposeHandle(char** h) {
  foundation::handle_dispose(h);
  return nullptr;
}

bool muSetHandleSize(char*** hp, std::int32_t size) {
  if (hp == nullptr || *hp == nullptr || size < 0) return false;
  std::uint32_t old_size = handle_size(*hp);
  if (!foundation::handle_set_size(*hp, static_cast<std::uint32_t>(size))) return false;
  zero_growth(*hp, old_size, static_cast<std::uint32_t>(size));
  return true;
}

bool muReallocHandle(char*** hp, std::int32_t size) {
  if (hp == nullptr || *hp == nullptr || size < 0) return false;
  // The new block comes zero-filled, which covers the growth as well.
  return foundation::handle_reallocate(*hp, static_cast<std::uint32_t>(size));
}

bool muSetHandleData(char*** hp, void const* data, std::int32_t size) {
  if (hp == nullptr || size < 0 || (data == nullptr && size > 0)) return false;
  if (*hp == nullptr) {
    char** h = muAllocHandle(size);
    if (h == nullptr) return false;
    *hp = h;
  } else if (!muSetHandleSize(hp, size)) {
    return false;
  }
  // With size 0, data may be NULL, which memcpy must not be given.
  if (size > 0) std::memcpy(**hp, data, static_cast<std::size_t>(size));
  return true;
}

char** CMemory::AllocateHandle(std::uint32_t size) { return handle_new(size, true); }

std::uint32_t CMemory::SizeOf(char** h) { return handle_size(h); }

void CMemory::DisposeHandle(char**& h) {
  foundation::handle_dispose(h);
  h = nullptr;
}

bool CMemory::ReallocateHandle(char**& h, std::uint32_t size) {
  // Tested before the NULL check, so a NULL h with size 0 succeeds too.
  if (size == 0) {
    foundation::handle_empty(h);
    return true;
  }
  if (h == nullptr) return false;
  std::uint32_t old_size = handle_size(h);
  bool resized = *h == nullptr ? foundation::handle_reallocate(h, size)
                               : foundation::handle_set_size(h, size);
  if (!resized) return false;
  zero_growth(h, old_size, size);
  return true;
}
