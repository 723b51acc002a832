/*
 * Keeps messages of varying length in one ring buffer, each behind a 4-byte length that
 * AddLastMessage writes at fWrite and GetFirstMessage reads back at fRead. The copy helpers split
 * a block at the buffer's end. A refused add or take leaves both offsets where they were.
 * Initialize must succeed before messages can be added or taken.
 */
#include "server/notify/im_mqueue.h"

#include <cstring>
#include <new>

#include "codec/byte_order.h"

namespace {
constexpr std::int32_t kLengthBytes = 4;
}

IMError IMMQueue::Initialize(std::int32_t maximum, std::int32_t count) {
  Release();
  if (maximum < 1 || count < 1) return imMakeError(kIMInternal, kIMFnMQueueInitialize);
  // Computed in 64 bits so that a product past INT32_MAX is refused instead of wrapping; 578 and
  // 10 give 582 x 10 = 5820 bytes.
  std::int64_t const size = (std::int64_t{maximum} + kLengthBytes) * count;
  if (size > INT32_MAX) return imMakeError(kIMNoMemory, kIMFnMQueueInitialize);
  fBuffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
  if (!fBuffer) return imMakeError(kIMNoMemory, kIMFnMQueueInitialize);
  fSize = static_cast<std::int32_t>(size);
  return {};
}

void IMMQueue::Release() {
  fBuffer.reset();
  fSize = fRead = fWrite = 0;
  fOverflow = false;
}

std::int32_t IMMQueue::FreeSpace() const {
  return fWrite >= fRead ? fSize - (fWrite - fRead) : fRead - fWrite;
}

void IMMQueue::CopyToQueue(std::int32_t at, void const* data, std::int32_t n) {
  auto const* bytes = static_cast<std::uint8_t const*>(data);
  // In a ring of 5820 bytes, 4 bytes at offset 5818 go 2 to the end and 2 to the start; without a
  // wrap the second copy is of 0 bytes.
  std::int32_t const first = n < fSize - at ? n : fSize - at;
  std::memcpy(fBuffer.get() + at, bytes, static_cast<std::size_t>(first));
  std::memcpy(fBuffer.get(), bytes + first, static_cast<std::size_t>(n - first));
}

void IMMQueue::CopyFromQueue(std::int32_t at, void* data, std::int32_t n) const {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::int32_t const first = n < fSize - at ? n : fSize - at;
  std::memcpy(bytes, fBuffer.get() + at, static_cast<std::size_t>(first));
  std::memcpy(bytes + first, fBuffer.get(), static_cast<std::size_t>(n - first));
}

IMError IMMQueue::AddLastMessage(void const* data, std::int32_t length) {
  if (!fBuffer) return imMakeError(kIMNoMemory, kIMFnMQueueAddLastMessage);
  if (length < 0 || (data == nullptr && length > 0)) {
    return imMakeError(kIMInternal, kIMFnMQueueAddLastMessage);
  }
  if (FreeSpace() - 1 < std::int64_t{length} + kLengthBytes) {
    // The flag outlasts Clear and later successful adds; Release, and so Initialize, resets it.
    fOverflow = true;
    return imMakeError(kIMQueueFull, kIMFnMQueueAddLastMessage);
  }
  std::uint8_t prefix[kLengthBytes];
  codec::store_be32(prefix, static_cast<std::uint32_t>(length));
  CopyToQueue(fWrite, prefix, kLengthBytes);
  if (length > 0) CopyToQueue((fWrite + kLengthBytes) % fSize, data, length);
  // From 5818 in a ring of 5820, a 578-byte message ends at (5818 + 4 + 578) % 5820 = 580. The sum
  // can pass INT32_MAX before the remainder, hence 64 bits.
  fWrite = static_cast<std::int32_t>((std::int64_t{fWrite} + kLengthBytes + length) % fSize);
  return {};
}

IMError IMMQueue::GetFirstMessage(void* buffer, std::int32_t maximum, std::int32_t& length) {
  length = 0;
  if (!fBuffer) return imMakeError(kIMNoMemory, kIMFnMQueueGetFirstMessage);
  if (IsEmpty()) return {};
  std::uint8_t prefix[kLengthBytes];
  CopyFromQueue(fRead, prefix, kLengthBytes);
  auto const stored = static_cast<std::int32_t>(codec::load_be32(prefix));
  // Checked before fRead moves, so the caller can retry with a larger buffer.
  if (stored > maximum) return imMakeError(kIMBufferTooSmall, kIMFnMQueueGetFirstMessage);
  if (stored > 0) CopyFromQueue((fRead + kLengthBytes) % fSize, buffer, stored);
  fRead = static_cast<std::int32_t>((std::int64_t{fRead} + kLengthBytes + stored) % fSize);
  length = stored;
  return {};
}
