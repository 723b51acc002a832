// IMMQueue: a ring buffer of messages, the incoming queue of a notify
// endpoint.
//
// Each message is stored as a 32-bit length (host layout) followed by its
// bytes, both wrapping around the end of the buffer byte by byte. One byte
// always stays free, so read offset == write offset means empty.
//
// Invariants: with a buffer, 0 <= read, write < size; the bytes from read
// to write (wrapping) are whole messages.
#pragma once

#include <cstdint>
#include <memory>

#include "server/notify/im_error.h"

class IMMQueue {
 public:
  IMMQueue() = default;
  IMMQueue(IMMQueue const&) = delete;
  IMMQueue& operator=(IMMQueue const&) = delete;

  // A buffer of (maximum + 4) x count bytes, empty. kIMNoMemory (step
  // kIMFnMQueueInitialize) when it cannot be had or the size passes 32 bits;
  // kIMInternal for a maximum or count below 1.
  IMError Initialize(std::int32_t maximum, std::int32_t count);

  // Appends a message. kIMNoMemory without a buffer, kIMQueueFull (and the
  // overflow flag set) when free space - 1 < length + 4, kIMInternal for a
  // negative length or NULL data with a length.
  IMError AddLastMessage(void const* data, std::int32_t length);

  // Takes the first message into buffer: length 0 and success when empty;
  // kIMBufferTooSmall (length 0, the message stays first) when it is longer
  // than maximum; kIMNoMemory without a buffer.
  IMError GetFirstMessage(void* buffer, std::int32_t maximum, std::int32_t& length);

  // Frees the buffer; the queue is empty and unusable until Initialize.
  void Release();
  // Empties the queue (read offset = write offset); the buffer stays.
  void Clear() { fRead = fWrite; }

  bool IsEmpty() const { return fRead == fWrite; }
  bool HasOverflowed() const { return fOverflow; }
  std::int32_t GetSize() const { return fSize; }

 private:
  // Copies with wrap-around from / to the ring at offset at.
  void CopyToQueue(std::int32_t at, void const* data, std::int32_t n);
  void CopyFromQueue(std::int32_t at, void* data, std::int32_t n) const;
  std::int32_t FreeSpace() const;

  std::unique_ptr<std::uint8_t[]> fBuffer;
  std::int32_t fSize = 0;
  std::int32_t fRead = 0;
  std::int32_t fWrite = 0;
  bool fOverflow = false;
};
