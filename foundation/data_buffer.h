// CDataBuffer: an owned block of the C heap with its length, in which the
// message format hands variable-size elements to the request handlers.
//
// Invariant: the block is NULL exactly when the length is 0. New bytes of the
// block are not zero-filled. When the heap refuses a block, the operation
// returns false and the buffer keeps its old block, contents and length.
#pragma once

#include <cstdint>

class CDataBuffer {
 public:
  CDataBuffer() = default;
  // A block of length bytes, filled from data when data is not NULL. When
  // the heap refuses, the buffer is empty.
  CDataBuffer(void const* data, std::uint32_t length);
  virtual ~CDataBuffer();

  CDataBuffer(CDataBuffer const&) = delete;
  CDataBuffer& operator=(CDataBuffer const&) = delete;

  // Frees the block; the length becomes 0.
  void Empty();

  // Sizes the block to length bytes (keeping the first min(old, new) bytes)
  // and, when data is not NULL, copies length bytes from data. Length 0
  // frees the block.
  bool SetBuffer(void const* data, std::uint32_t length);

  // Sizes the block to length bytes, keeping the first min(old, new) bytes;
  // the growth is not zeroed. Length 0 frees the block.
  bool SetLength(std::uint32_t length);

  // Appends n bytes from data after the contents; nothing (and true) when n
  // is 0 or data is NULL. False, with nothing changed, when the new length
  // would pass 32 bits or the heap refuses.
  bool AppendToBuffer(void const* data, std::uint32_t n);

  void* GetData() const { return mData; }
  std::uint32_t GetLength() const { return mLength; }

 private:
  // Resizes the block to length bytes (freeing it for 0); false when the heap
  // refuses, with the old block kept.
  bool resize_block(std::uint32_t length);

  void* mData = nullptr;
  std::uint32_t mLength = 0;
};
