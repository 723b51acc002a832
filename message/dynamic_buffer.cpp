/*
 * Keeps one heap block that grows by reallocation and is freed by Empty or the destructor.
 * Assignment and both copying constructors go through Assign, while appends and splices get their
 * room from Reserve. Growth may move the block, so a pointer into it is good only until the next
 * call that can grow or free it.
 */
#include "message/dynamic_buffer.h"

#include <cstdlib>
#include <cstring>

CDynamicBuffer::CDynamicBuffer(std::uint8_t const* data, std::size_t n) { Assign(data, n); }

CDynamicBuffer::CDynamicBuffer(CDynamicBuffer const& other) { Assign(other.mData, other.mLength); }

CDynamicBuffer::~CDynamicBuffer() { std::free(mData); }

CDynamicBuffer& CDynamicBuffer::operator=(CDynamicBuffer const& other) {
  if (this != &other) Assign(other.mData, other.mLength);
  return *this;
}

bool CDynamicBuffer::Assign(std::uint8_t const* data, std::size_t n) {
  // A positive n within the capacity implies that a block is held. Bytes from inside that block
  // also take this path, hence memmove, and never reach the Empty below, which would free them.
  if (n > 0 && data != nullptr && n <= mCapacity) {
    // The block held already has room: a request taken into a message made
    // for it costs no second allocation.
    std::memmove(mData, data, n);
    mLength = static_cast<std::uint32_t>(n);
    mExtractionOffset = 0;
    ++mRewrites;
    return true;
  }
  Empty();
  if (n == 0) return true;
  if (data == nullptr) return false;
  return AppendBytes(data, n);
}

void CDynamicBuffer::Empty() {
  std::free(mData);
  mData = nullptr;
  mLength = 0;
  mCapacity = 0;
  mExtractionOffset = 0;
  ++mRewrites;
}

bool CDynamicBuffer::Reserve(std::size_t n) {
  if (n <= mCapacity) return true;
  if (n > UINT32_MAX) return false;
  // Doubling keeps a run of appends linear; small messages start at 256.
  std::size_t capacity = mCapacity < 256 ? 256 : mCapacity;
  while (capacity < n) capacity *= 2;
  // With a 64-bit size_t, a request for 3,000,000,000 bytes doubles to 4,294,967,296, one more
  // than mCapacity can hold, so it is cut to UINT32_MAX.
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  // The result stays in a local until tested, because a failed realloc leaves the old block
  // allocated and mData must still own it.
  void* block = std::realloc(mData, capacity);
  if (block == nullptr) return false;
  mData = static_cast<std::uint8_t*>(block);
  mCapacity = static_cast<std::uint32_t>(capacity);
  return true;
}

std::uint8_t* CDynamicBuffer::AppendSpace(std::size_t n) {
  // Written as a subtraction so that the test itself cannot overflow.
  if (n > UINT32_MAX - mLength) return nullptr;
  if (!Reserve(mLength + n)) return nullptr;
  std::uint8_t* space = mData + mLength;
  mLength += static_cast<std::uint32_t>(n);
  return space;
}

bool CDynamicBuffer::AppendBytes(void const* data, std::size_t n) {
  if (n == 0) return true;
  // data may point into the store, which Reserve can move.
  std::size_t inside = SIZE_MAX;
  auto const* source = static_cast<std::uint8_t const*>(data);
  if (mData != nullptr && source >= mData && source < mData + mLength) {
    inside = static_cast<std::size_t>(source - mData);
  }
  std::uint8_t* space = AppendSpace(n);
  if (space == nullptr) return false;
  std::memmove(space, inside != SIZE_MAX ? mData + inside : source, n);
  return true;
}

bool CDynamicBuffer::Splice(std::uint32_t location, std::uint32_t count, void const* data,
                            std::size_t n) {
  if (location > mLength || count > mLength - location) return false;
  auto const* source = static_cast<std::uint8_t const*>(data);
  if (n > 0 && mData != nullptr && source >= mData && source < mData + mLength) {
    // Moving the tail or growing the store would change the source bytes.
    void* copy = std::malloc(n);
    if (copy == nullptr) return false;
    std::memcpy(copy, source, n);
    // The copy lies outside the store, so this call goes straight to the move below.
    bool const spliced = Splice(location, count, copy, n);
    std::free(copy);
    return spliced;
  }
  std::size_t const tail = mLength - location - count;
  std::size_t const new_length = std::size_t{location} + n + tail;
  if (new_length > UINT32_MAX || !Reserve(new_length)) return false;
  // The tail moves first, since the new bytes may overwrite its start. With length 10, location 2,
  // count 3 and n 5, the 5 tail bytes go from offset 5 to 7 and the length becomes 12.
  if (tail > 0) std::memmove(mData + location + n, mData + location + count, tail);
  if (n > 0) std::memcpy(mData + location, data, n);
  mLength = static_cast<std::uint32_t>(new_length);
  ++mRewrites;
  return true;
}
