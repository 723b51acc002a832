/*
 * Appends received bytes to one vector and cuts whole requests off its front by the length word in
 * each header. FrontLength reads without a bounds check, so Check first makes sure a whole header
 * is there, and TakeMessage calls it only after Check. Taking a request moves fStart forward
 * instead of shifting the bytes behind it.
 */
#include "server/net/message_framing.h"

#include <algorithm>
#include <new>

#include "codec/byte_order.h"
#include "message/message.h"
#include "message/stream_info.h"

MessageFramer::MessageFramer(std::uint32_t max_length)
    : fMaxLength(std::max<std::uint32_t>(max_length, CMessage::kHeaderSize)) {}

std::span<const std::uint8_t> MessageFramer::GetMessageBuffer() const {
  return std::span<const std::uint8_t>(fBytes).subspan(fStart);
}

bool MessageFramer::AppendToMessageBuffer(const std::uint8_t* data, std::size_t n) {
  if (n == 0) return true;
  try {
    // Shifts the waiting bytes only when no more are moved than dropped: with 100 stored and 60
    // taken, 40 move; with 40 taken, nothing moves yet.
    if (fStart > 0 && fStart >= fBytes.size() - fStart) {
      fBytes.erase(fBytes.begin(), fBytes.begin() + static_cast<std::ptrdiff_t>(fStart));
      fStart = 0;
    }
    fBytes.insert(fBytes.end(), data, data + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void MessageFramer::ClearMessageBuffer() {
  std::vector<std::uint8_t>().swap(fBytes);
  fStart = 0;
}

std::uint32_t MessageFramer::FrontLength() const {
  return codec::load_be32(fBytes.data() + fStart + StreamInfo::GetLengthRange().location);
}

MessageFramer::Status MessageFramer::Check() const {
  const std::size_t waiting = fBytes.size() - fStart;
  if (waiting < CMessage::kHeaderSize) return Status::kNeedMore;
  const std::uint32_t length = FrontLength();
  if (length < CMessage::kHeaderSize || length > fMaxLength) return Status::kBadLength;
  return waiting >= length ? Status::kComplete : Status::kNeedMore;
}

bool MessageFramer::TakeMessage(CMessage& message) {
  if (Check() != Status::kComplete) return false;
  const std::uint32_t length = FrontLength();
  // fStart advances only after Assign succeeds, so a failure leaves the request waiting whole.
  if (!message.Assign(fBytes.data() + fStart, length)) return false;
  fStart += length;
  if (fStart == fBytes.size()) {
    // Keep the storage for the next request of an ordinary size; a large
    // one's storage goes back at once.
    if (fBytes.capacity() > kKeptCapacity) {
      ClearMessageBuffer();
    } else {
      fBytes.clear();
      fStart = 0;
    }
  }
  return true;
}
