/*
 * Merges changed field ids into one event per record when they are added locally, keeping each
 * event's ids in ascending order. That order lets a single pass in AddEventToQueue detect a
 * duplicate, a covering index-0 id, ids to be replaced and the place to insert. GetEvent hands
 * incoming ids back one per call and drops an event with its last id. ConvertEvent validates an
 * event fully before it changes a byte.
 */
#include "server/notify/im_event_queue_field_changed.h"

#include "codec/byte_order.h"

namespace {

constexpr std::int32_t kHead = 6;

std::int16_t IdAt(std::uint8_t const* event, std::int32_t i) {
  return static_cast<std::int16_t>(codec::load_be16(event + kHead + 2 * i));
}

bool IsUpdateAll(std::uint8_t const* events, std::int32_t size) {
  // The size test comes first because Data gives NULL for an empty Handle.
  return size >= 8 && codec::load_be32(events) == 0 && codec::load_be16(events + 4) == 1 &&
         IdAt(events, 0) == kIMUpdateAllFieldID;
}

// The member file of a field id, -1 for ids that name none.
std::int32_t FileOf(std::int16_t id) { return id >= 0 ? id / kIMFieldsPerFile : -1; }
bool IsWholeFile(std::int16_t id) { return id >= 0 && id % kIMFieldsPerFile == 0; }

}  // namespace

IMError IMREventQueueFieldChanged::AddEventToQueue(bool outgoing, std::int32_t record_id,
                                                  std::int16_t field_id) {
  constexpr std::int32_t fn = kIMFnFieldChangedAddEventToQueue;
  char** h = outgoing ? fOutgoing : fIncoming;
  if (h == nullptr) return imMakeError(kIMInternal, fn);
  if (IsUpdateAll(im_bytes::Data(h), im_bytes::Size(h))) return {};

  if (record_id == 0 && field_id == kIMUpdateAllFieldID) {
    std::uint8_t all[8] = {0, 0, 0, 0, 0, 1, 0xFF, 0xFF};
    return im_bytes::Assign(h, all, sizeof all) ? IMError{} : imMakeError(kIMNoMemory, fn);
  }

  std::int32_t off = FindEvent(h, [record_id](std::uint8_t const* event) {
    return static_cast<std::int32_t>(codec::load_be32(event)) == record_id;
  });
  if (off < 0) {
    std::uint8_t event[kHead] = {};
    codec::store_be32(event, static_cast<std::uint32_t>(record_id));
    // The new event starts at the old end with a count of 0. The code below then skips its loop
    // and inserts the first id just as it does for an existing event.
    off = im_bytes::Size(h);
    if (!im_bytes::Insert(h, off, event, kHead)) return imMakeError(kIMNoMemory, fn);
  }

  std::uint8_t const* event = im_bytes::Data(h) + off;
  std::uint16_t const count = imEventCount(event, kHead);
  std::int32_t const file = FileOf(field_id);
  std::int32_t insert_at = count;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int16_t const id = IdAt(event, i);
    // An index-0 id is the lowest of its file, so in ascending order it is met before the pass can
    // stop at a larger id.
    if (id == field_id || (file >= 0 && IsWholeFile(id) && FileOf(id) == file)) return {};
    // This has to precede the test for a larger id: adding 1050 where 1052 stands would otherwise
    // insert beside it instead of replacing it.
    if (IsWholeFile(field_id) && FileOf(id) == file) {
      // The file's ids stand together; the first becomes the index-0 id and
      // the others go.
      std::int32_t last = i + 1;
      while (last < count && FileOf(IdAt(event, last)) == file) ++last;
      // Adding 1050 to 530, 1052, 1060, 1600 gives i 1 and last 3. One id is erased, 1052 is
      // overwritten, and the count drops from 4 to 3, leaving 530, 1050, 1600. For a run of one id
      // the erase length is 0, which succeeds.
      if (!im_bytes::Erase(h, off + kHead + 2 * (i + 1), 2 * (last - i - 1))) {
        return imMakeError(kIMNoMemory, fn);
      }
      std::uint8_t* changed = im_bytes::Data(h) + off;
      codec::store_be16(changed + kHead + 2 * i, static_cast<std::uint16_t>(field_id));
      imSetEventCount(changed, kHead, static_cast<std::uint16_t>(count - (last - i - 1)));
      return {};
    }
    // Adding 7 to 3 and 9 stops at index 1; with no larger id, insert_at stays at count and the id
    // goes last.
    if (id > field_id) {
      insert_at = i;
      break;
    }
  }
  if (count == UINT16_MAX) return imMakeError(kIMInternal, fn);
  std::uint8_t id_bytes[2];
  codec::store_be16(id_bytes, static_cast<std::uint16_t>(field_id));
  if (!im_bytes::Insert(h, off + kHead + 2 * insert_at, id_bytes, 2)) {
    return imMakeError(kIMNoMemory, fn);
  }
  imSetEventCount(im_bytes::Data(h) + off, kHead, static_cast<std::uint16_t>(count + 1));
  return {};
}

IMError IMREventQueueFieldChanged::GetEvent(std::int32_t& record_id, std::int16_t& field_id) {
  constexpr std::int32_t fn = kIMFnFieldChangedGetEvent;
  std::int32_t const size = im_bytes::Size(fIncoming);
  if (fIncoming == nullptr) return imMakeError(kIMInternal, fn);
  if (size == 0) return imMakeError(kIMNoEvent, fn);
  std::uint8_t const* event = im_bytes::Data(fIncoming);
  std::int32_t const whole = EventSize(event, size);
  std::uint16_t const count = size >= kHead ? imEventCount(event, kHead) : 0;
  if (size < 8 || whole == 0 || count == 0) return imMakeError(kIMInternal, fn);
  std::int32_t const id = static_cast<std::int32_t>(codec::load_be32(event));
  std::int16_t const first = IdAt(event, 0);
  bool const last_id = count < 2;
  // Both results were read beforehand, since Erase replaces the bytes. An event with ids 3 and 9
  // has 10 bytes: the first call takes 3 and leaves 8 with count 1, the second takes 9 and removes
  // all 8.
  if (!im_bytes::Erase(fIncoming, last_id ? 0 : kHead, last_id ? whole : 2)) {
    return imMakeError(kIMNoMemory, fn);
  }
  if (!last_id) imSetEventCount(im_bytes::Data(fIncoming), kHead, static_cast<std::uint16_t>(count - 1));
  record_id = id;
  field_id = first;
  return {};
}

std::int32_t IMREventQueueFieldChanged::ConvertEvent(std::uint8_t* p, std::int32_t avail,
                                                     bool to_wire) const {
  if (avail < kHead) return 0;
  std::uint16_t const count = to_wire ? codec::load_be16(p + 4) : codec::load_le16(p + 4);
  // Every event this layer sends names at least one field; one without is
  // damaged, and taking it would hand out a field id it does not hold.
  if (count == 0 || kHead + 2 * std::int32_t{count} > avail) return 0;
  im_bytes::Reverse(p, 4);
  // Index 0 is the count itself at offset 4 and the ids follow from offset 6, so a count of 2
  // swaps the pairs at 4, 6 and 8.
  for (std::int32_t i = 0; i <= count; ++i) im_bytes::Reverse(p + 4 + 2 * i, 2);
  return kHead + 2 * count;
}
