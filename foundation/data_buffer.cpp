/*
 * Keeps an owned heap block and its length in step. Setting, sizing and appending all meet in
 * resize_block, which changes the two members only once the heap has granted the new size, so a
 * caller that gets false still holds the old contents. New bytes are copied in after that.
 */
#include "foundation/data_buffer.h"

#include <cstring>

#include "foundation/heap_block.h"

CDataBuffer::CDataBuffer(void const* data, std::uint32_t length) { SetBuffer(data, length); }

CDataBuffer::~CDataBuffer() { foundation::heap_block_free(mData); }

void CDataBuffer::Empty() {
  foundation::heap_block_free(mData);
  mData = nullptr;
  mLength = 0;
}

bool CDataBuffer::resize_block(std::uint32_t length) {
  if (length == 0) {
    Empty();
    return true;
  }
  void* block = foundation::heap_block_resize(mData, length);
  if (block == nullptr) return false;
  mData = block;
  mLength = length;
  return true;
}

bool CDataBuffer::SetBuffer(void const* data, std::uint32_t length) {
  if (!resize_block(length)) return false;
  if (data != nullptr && length > 0) std::memcpy(mData, data, length);
  return true;
}

bool CDataBuffer::SetLength(std::uint32_t length) {
  if (length == mLength) return true;
  return resize_block(length);
}

bool CDataBuffer::AppendToBuffer(void const* data, std::uint32_t n) {
  if (n == 0 || data == nullptr) return true;
  std::uint32_t old_length = mLength;
  // Tested by subtraction because the sum could wrap: with 4294967290 bytes held, 10 more would
  // ask for a block of 4.
  if (n > UINT32_MAX - old_length) return false;
  if (!resize_block(old_length + n)) return false;
  std::memcpy(static_cast<char*>(mData) + old_length, data, n);
  return true;
}
