// CDynamicBuffer: a growable, contiguous byte store with an extraction
// offset, the storage under every message.
//
// Allocation failure never throws: a growth that the heap refuses returns
// false and leaves the bytes as they were; a copy that cannot get memory
// gives an empty store. The store never holds more than UINT32_MAX bytes,
// since a message's length word is 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

class CDynamicBuffer {
 public:
  CDynamicBuffer() = default;
  // A copy of n bytes from data (null data with n > 0 gives an empty store).
  CDynamicBuffer(std::uint8_t const* data, std::size_t n);
  CDynamicBuffer(CDynamicBuffer const& other);
  virtual ~CDynamicBuffer();

  // Replace the bytes by a copy of the other's (offset 0); self-assignment
  // does nothing. On allocation failure the store is left empty.
  CDynamicBuffer& operator=(CDynamicBuffer const& other);
  // Replaces the bytes by a copy of n bytes (offset 0), kept in the block
  // held when it has room; false, with the store empty, when memory runs out
  // or data is null with n > 0.
  bool Assign(std::uint8_t const* data, std::size_t n);

  std::uint32_t GetLength() const { return mLength; }
  // The bytes the block held now has room for (0 without one).
  std::uint32_t GetCapacity() const { return mCapacity; }
  // Releases the bytes; offset 0.
  void Empty();

  // Changes whenever bytes already held change place or go away (Assign,
  // Empty, Truncate, Splice, assignment); appends leave it as it is. A byte
  // offset found inside the store stays good while this value holds.
  std::uint64_t GetRewrites() const { return mRewrites; }

 protected:
  std::uint8_t* Bytes() { return mData; }
  std::uint8_t const* Bytes() const { return mData; }
  // Appends n bytes (data may lie inside the store); false when the heap
  // refuses or the store would pass UINT32_MAX bytes.
  bool AppendBytes(void const* data, std::size_t n);
  // Appends n bytes left for the caller to fill; null on failure.
  std::uint8_t* AppendSpace(std::size_t n);
  // Keeps the first n bytes (n not above the length).
  void Truncate(std::uint32_t n) {
    if (n < mLength) {
      mLength = n;
      ++mRewrites;
    }
  }
  // Room for at least n bytes without changing the contents.
  bool Reserve(std::size_t n);
  // Replaces count bytes at location by n bytes from data (which may lie
  // inside the store); false when the range is outside the store or memory
  // runs out.
  bool Splice(std::uint32_t location, std::uint32_t count, void const* data, std::size_t n);

  // Byte offset of the next extraction; the message keeps its cursor here.
  std::uint32_t mExtractionOffset = 0;

 private:
  std::uint8_t* mData = nullptr;
  std::uint32_t mLength = 0;
  std::uint32_t mCapacity = 0;
  std::uint64_t mRewrites = 0;
};
