/*
 * Stores events back to back in two Handles and moves them to and from message buffers. The base
 * class does the walking, splitting and appending, and asks the derived kind for head size, item
 * size and byte-order conversion. Outgoing events are copied out in host layout, removed from the
 * Handle and only then converted in the buffer; incoming payloads are appended first and converted
 * inside the Handle. EventSize underlies the walks over stored events, so it must see host layout
 * only.
 */
#include "server/notify/im_event_queue.h"

#include <cstring>
#include <new>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "server/notify/nothrow_append.h"

// The count sits at offset 4 for a 6-byte head and at offset 2 for a 4-byte head.
std::uint16_t imEventCount(std::uint8_t const* event, std::int32_t head_size) {
  return codec::load_be16(event + head_size - 2);
}

void imSetEventCount(std::uint8_t* event, std::int32_t head_size, std::uint16_t count) {
  codec::store_be16(event + head_size - 2, count);
}

// Inside a destructor this virtual call resolves to this class's Release, even if a derived class
// overrides it.
IMREventQueue::~IMREventQueue() { Release(); }

IMError IMREventQueue::Initialize() {
  if (fOutgoing != nullptr || fIncoming != nullptr) return imMakeError(kIMInternal, fSteps.initialize);
  fOutgoing = muAllocHandle(0);
  fIncoming = muAllocHandle(0);
  // If just one allocation succeeded, Release drops it too, so a later Initialize does not find a
  // Handle present and refuse.
  if (fOutgoing == nullptr || fIncoming == nullptr) {
    Release();
    return imMakeError(kIMNoMemory, fSteps.initialize);
  }
  return {};
}

IMError IMREventQueue::Release() {
  fOutgoing = muDisposeHandle(fOutgoing);
  fIncoming = muDisposeHandle(fIncoming);
  return {};
}

IMError IMREventQueue::Purge(IMREventQueuePurgeType type) {
  // Incoming is emptied before outgoing is looked at, so an error on the outgoing Handle leaves
  // the incoming events already gone.
  for (auto [bit, h] : {std::pair{kIMPurgeIncoming, fIncoming}, std::pair{kIMPurgeOutgoing, fOutgoing}}) {
    if ((type & bit) == 0) continue;
    if (h == nullptr) return imMakeError(kIMInternal, fSteps.purge);
    if (!im_bytes::Assign(h, nullptr, 0)) return imMakeError(kIMNoMemory, fSteps.purge);
  }
  return {};
}

std::int32_t IMREventQueue::EventSize(std::uint8_t const* p, std::int32_t avail) const {
  std::int32_t const head = HeadSize();
  if (avail < head) return 0;
  std::int32_t size = head;
  // Each item is measured against what is left after the previous ones. A 6-byte head with three
  // 2-byte items gives 12; with avail 11 the third item sees 1 byte, and the event counts as
  // damaged.
  for (std::uint16_t n = imEventCount(p, head); n > 0; --n) {
    std::int32_t const item = ItemSize(p + size, avail - size);
    if (item == 0) return 0;
    size += item;
  }
  return size;
}

IMError IMREventQueue::BuildOutgoingMessage(std::uint8_t* buffer, std::int32_t room,
                                            std::int32_t& length) {
  length = 0;
  if (fOutgoing == nullptr || buffer == nullptr || room < 0) {
    return imMakeError(kIMInternal, fSteps.build);
  }
  std::int32_t const size = im_bytes::Size(fOutgoing);
  std::uint8_t* events = im_bytes::Data(fOutgoing);
  if (size == 0) return {};

  std::int32_t const head = HeadSize();
  std::int32_t used = 0;
  std::int32_t off = 0;
  // A split event keeps its head in the Handle with the items not sent.
  std::int32_t split_at = -1;
  std::uint16_t split_left = 0;
  std::int32_t split_sent = 0;
  while (off < size) {
    std::int32_t const whole = EventSize(events + off, size - off);
    if (whole == 0) return imMakeError(kIMInternal, fSteps.build);
    if (whole <= room - used) {
      std::memcpy(buffer + used, events + off, static_cast<std::size_t>(whole));
      used += whole;
      off += whole;
      continue;
    }
    // Only the first event that does not fit gets here. Take a 16-byte event with a 6-byte head,
    // five 2-byte items and 11 bytes of room: two items fit, 10 bytes are written with count 2,
    // and three items stay. At least one item is always left, since otherwise the whole event
    // would have fitted. When not even one item fits, nothing of the event is copied and it waits
    // intact.
    std::uint16_t const count = imEventCount(events + off, head);
    std::uint16_t taken = 0;
    std::int32_t items = 0;
    while (taken < count) {
      std::int32_t const item = ItemSize(events + off + head + items, whole - head - items);
      if (head + items + item > room - used) break;
      items += item;
      ++taken;
    }
    if (taken > 0) {
      std::memcpy(buffer + used, events + off, static_cast<std::size_t>(head + items));
      imSetEventCount(buffer + used, head, taken);
      used += head + items;
      split_at = off;
      split_left = static_cast<std::uint16_t>(count - taken);
      split_sent = items;
    }
    break;
  }

  // Keep what was not moved: the events from off on, where a split event
  // keeps its head, with the count of the items left, and its unsent items.
  // The rest is put together aside, so a Handle that cannot be resized
  // keeps every event.
  std::int32_t const kept_from = split_at >= 0 ? split_at : off;
  // Without a split, split_sent is 0 and this is the tail from off. In the 16-byte example, 4 item
  // bytes were sent, so 12 stay: the repeated head and three items.
  std::int32_t const kept = size - kept_from - split_sent;
  char** rest = muAllocHandle(kept);
  if (rest == nullptr) return imMakeError(kIMNoMemory, fSteps.build);
  if (split_at >= 0) {
    std::memcpy(*rest, events + split_at, static_cast<std::size_t>(head));
    imSetEventCount(reinterpret_cast<std::uint8_t*>(*rest), head, split_left);
    std::memcpy(*rest + head, events + split_at + head + split_sent,
                static_cast<std::size_t>(kept - head));
  } else if (kept > 0) {
    std::memcpy(*rest, events + off, static_cast<std::size_t>(kept));
  }
  bool const replaced = im_bytes::Assign(fOutgoing, kept > 0 ? *rest : nullptr, kept);
  muDisposeHandle(rest);
  if (!replaced) return imMakeError(kIMNoMemory, fSteps.build);

  // Conversion waits until the Handle is replaced, because the splitting code above reads counts
  // and items in host layout. length is set last, so an error leaves it at 0.
  for (std::int32_t at = 0; at < used;) {
    std::int32_t const n = ConvertEvent(buffer + at, used - at, true);
    if (n == 0) return imMakeError(kIMInternal, fSteps.build);
    at += n;
  }
  length = used;
  return {};
}

IMError IMREventQueue::HandleIncomingMessage(std::uint8_t const* payload, std::int32_t length) {
  if (length <= 0) return {};
  if (payload == nullptr) return imMakeError(kIMInternal, fSteps.handle_incoming);
  if (fIncoming == nullptr) {
    fIncoming = muAllocHandle(0);
    if (fIncoming == nullptr) return imMakeError(kIMNoMemory, fSteps.handle_incoming);
  }
  std::int32_t const before = im_bytes::Size(fIncoming);
  if (!im_bytes::Insert(fIncoming, before, payload, length)) {
    return imMakeError(kIMNoMemory, fSteps.handle_incoming);
  }
  std::uint8_t* events = im_bytes::Data(fIncoming);
  // The walk starts at before because the older events are already in host layout, and a second
  // conversion would turn them back. New events are not merged with equal ones already waiting.
  for (std::int32_t at = before; at < before + length;) {
    std::int32_t const n = ConvertEvent(events + at, before + length - at, false);
    if (n == 0) {
      im_bytes::Erase(fIncoming, before, length);
      return imMakeError(kIMInternal, fSteps.handle_incoming);
    }
    at += n;
  }
  return {};
}

bool IMREventQueueList::Append(std::unique_ptr<IMREventQueue> queue) {
  return imAppendNoThrow(fQueues, std::move(queue));
}

IMREventQueue* IMREventQueueList::Find(std::uint8_t queue_type) const {
  for (auto const& queue : fQueues) {
    if (queue->GetQueueType() == queue_type) return queue.get();
  }
  return nullptr;
}

// Popping one by one fixes the order of destruction, which vector's own clear leaves unspecified.
void IMREventQueueList::Clear() {
  while (!fQueues.empty()) fQueues.pop_back();
}
