// The typed event queues of a notification handle and the list that holds
// them.
//
// A queue keeps two Handles of events: outgoing (added by the local user,
// packed into router messages by a broadcast) and incoming (appended from
// received messages, taken one event at a time). While stored, an event is
// in host layout (numbers most significant byte first); in a message every
// number is least significant byte first. Every event is a head whose last
// two bytes count its items, followed by those items; each kind says how
// big its head and items are and how to turn an event between the orders.
//
// Invariant: a Handle that is present holds only whole events that the
// kind's own checks accept; both are absent before Initialize and after
// Release.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "server/notify/im_error.h"
#include "server/notify/im_event_bytes.h"

// Queue types (the type byte of a queue and of a router message).
inline constexpr std::uint8_t kIMQueueFieldChanged = 1;
inline constexpr std::uint8_t kIMQueueListUpdate = 2;
inline constexpr std::uint8_t kIMQueueFcnUpdate = 3;
inline constexpr std::uint8_t kIMQueueChkWind = 4;

// IMREventQueuePurgeType bits.
using IMREventQueuePurgeType = std::uint8_t;
inline constexpr IMREventQueuePurgeType kIMPurgeIncoming = 1;
inline constexpr IMREventQueuePurgeType kIMPurgeOutgoing = 2;
inline constexpr IMREventQueuePurgeType kIMPurgeAll = 255;

class IMREventQueue {
 public:
  // The step numbers a kind reports its shared operations under.
  struct Steps {
    std::int32_t build;
    std::int32_t handle_incoming;
    std::int32_t initialize;
    std::int32_t purge;
  };

  IMREventQueue(std::uint8_t queue_type, Steps const& steps) : fQueueType(queue_type), fSteps(steps) {}
  // Disposes of both Handles.
  virtual ~IMREventQueue();

  IMREventQueue(IMREventQueue const&) = delete;
  IMREventQueue& operator=(IMREventQueue const&) = delete;

  std::uint8_t GetQueueType() const { return fQueueType; }

  // Both Handles must be absent (kIMInternal); creates them empty
  // (kIMNoMemory).
  virtual IMError Initialize();
  // Disposes of both Handles.
  virtual IMError Release();
  // Empties the Handles the bits select; an absent one is kIMInternal.
  virtual IMError Purge(IMREventQueuePurgeType type);

  // Moves outgoing events into buffer (room bytes), in wire order, and hands
  // out the number of bytes placed (0 when none wait). Whole events go in
  // order; the first that does not fit is split when its head and one item
  // fit. kIMInternal for an event that fails the wire checks (the moved
  // bytes are gone from the queue), kIMNoMemory when the Handle cannot
  // shrink (nothing moved).
  virtual IMError BuildOutgoingMessage(std::uint8_t* buffer, std::int32_t room,
                                       std::int32_t& length);

  // Appends a payload of wire-order events to the incoming events (a length
  // of 0 or less does nothing). kIMInternal for a malformed payload and
  // kIMNoMemory when the Handle cannot grow; either way the incoming events
  // stay as they were before the call.
  virtual IMError HandleIncomingMessage(std::uint8_t const* payload, std::int32_t length);

  // The Handles, for inspection; NULL when absent.
  char** GetOutgoingEvents() const { return fOutgoing; }
  char** GetIncomingEvents() const { return fIncoming; }

 protected:
  // Size of the whole host-layout event at p with avail bytes left; 0 when
  // its head or an item runs past avail.
  std::int32_t EventSize(std::uint8_t const* p, std::int32_t avail) const;
  // Offset of the first event at or after 0 for which match holds, -1 when
  // none; also -1 for a Handle that does not walk cleanly.
  template <typename Match>
  std::int32_t FindEvent(char** h, Match match) const;

  // Bytes before the items; the last two hold the item count.
  virtual std::int32_t HeadSize() const = 0;
  // Size of the host-layout item at p with avail bytes left; 0 when it runs
  // past avail or breaks the kind's rules.
  virtual std::int32_t ItemSize(std::uint8_t const* p, std::int32_t avail) const = 0;
  // Turns the event at p (avail bytes left) between host and wire order in
  // place; its size, or 0 when it is malformed.
  virtual std::int32_t ConvertEvent(std::uint8_t* p, std::int32_t avail, bool to_wire) const = 0;

  std::uint8_t fQueueType;
  Steps fSteps;
  char** fOutgoing = nullptr;
  char** fIncoming = nullptr;
};

// The count field of a host-layout event whose head is head_size bytes.
std::uint16_t imEventCount(std::uint8_t const* event, std::int32_t head_size);
void imSetEventCount(std::uint8_t* event, std::int32_t head_size, std::uint16_t count);

template <typename Match>
std::int32_t IMREventQueue::FindEvent(char** h, Match match) const {
  std::int32_t const size = im_bytes::Size(h);
  std::uint8_t const* bytes = im_bytes::Data(h);
  for (std::int32_t off = 0; off < size;) {
    std::int32_t const n = EventSize(bytes + off, size - off);
    if (n == 0) return -1;
    if (match(bytes + off)) return off;
    off += n;
  }
  return -1;
}

// The queues of one handle in registration order (types 1, 2, 3, 4).
class IMREventQueueList {
 public:
  IMREventQueueList() = default;
  ~IMREventQueueList() { Clear(); }
  IMREventQueueList(IMREventQueueList const&) = delete;
  IMREventQueueList& operator=(IMREventQueueList const&) = delete;

  // Takes the queue; false (the queue is destroyed) when the list cannot grow.
  bool Append(std::unique_ptr<IMREventQueue> queue);
  // The queue of that type (TypeCompare), or NULL.
  IMREventQueue* Find(std::uint8_t queue_type) const;
  std::size_t Count() const { return fQueues.size(); }
  IMREventQueue* At(std::size_t i) const { return fQueues[i].get(); }
  // Destroys every queue, last first, then empties the list.
  void Clear();

 private:
  std::vector<std::unique_ptr<IMREventQueue>> fQueues;
};
