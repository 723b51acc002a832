/*
 * Keeps at most one event per code when events are added locally, and gathers that code's distinct
 * parameters under it. AddEventToQueue first proves that a parameter can be converted, then looks
 * for the code and appends, widens or extends an event. GetEvent consumes the incoming Handle from
 * the front, one parameter per call. ConvertEvent and AddEventToQueue share ConvertParameter, so
 * both apply the same rules to typed values.
 */
#include "server/notify/im_event_queue_conditional_update.h"

#include <cstring>

#include "codec/byte_order.h"
#include "foundation/handles.h"

namespace {

// Has to equal what HeadSize returns, since the base class walks events with that value and this
// file computes offsets with this one.
constexpr std::int32_t kHead = 4;
// A typed value's type code and the one byte after it.
constexpr std::int32_t kTypedValueHead = 3;
constexpr std::int32_t kTypeWidthDivisor = 300;

std::int16_t CodeOf(std::uint8_t const* event) {
  return static_cast<std::int16_t>(codec::load_be16(event));
}

// Turns the typed values of one parameter between the orders; false when
// one runs past the parameter.
bool ConvertParameter(std::uint8_t* p, std::int32_t length, bool to_wire) {
  for (std::int32_t at = 0; at < length;) {
    if (length - at < kTypedValueHead) return false;
    // The type code is read in its present order, before the bytes are swapped, because the width
    // depends on it. Code 1200 gives width 4, so the value takes 7 bytes in all; a code below 300
    // gives width 0 and only the 3-byte head.
    std::uint16_t const type = to_wire ? codec::load_be16(p + at) : codec::load_le16(p + at);
    std::int32_t const width = type / kTypeWidthDivisor;
    // Values before this one have already been turned when false is returned, so callers must
    // treat the buffer as spoiled.
    if (width > length - at - kTypedValueHead) return false;
    im_bytes::Reverse(p + at, 2);
    if (width == 2 || width == 4 || width == 8) im_bytes::Reverse(p + at + kTypedValueHead, width);
    at += kTypedValueHead + width;
  }
  return true;
}

}  // namespace

std::int32_t IMREventQueueConditionalUpdate::ItemSize(std::uint8_t const* p,
                                                      std::int32_t avail) const {
  // avail is tested before the length byte is read. A length of 0 is a valid item of one byte,
  // distinct from the 0 that reports failure.
  if (avail < 1 || p[0] > kIMMaxParameterLength || 1 + std::int32_t{p[0]} > avail) return 0;
  return 1 + p[0];
}

IMError IMREventQueueConditionalUpdate::AddEventToQueue(bool outgoing, std::int16_t code,
                                                       std::uint8_t const* parameter,
                                                       std::int32_t parameter_length) {
  constexpr std::int32_t fn = kIMFnCondUpdateAddEventToQueue;
  char** h = outgoing ? fOutgoing : fIncoming;
  if (h == nullptr || parameter_length < 0 || parameter_length > kIMMaxParameterLength ||
      (parameter == nullptr && parameter_length > 0)) {
    return imMakeError(kIMInternal, fn);
  }
  std::uint8_t item[1 + kIMMaxParameterLength];
  item[0] = static_cast<std::uint8_t>(parameter_length);
  if (parameter_length > 0) {
    // A parameter that could not be turned into wire order would fail the
    // broadcast after its events had left the queues; refuse it here.
    std::uint8_t scratch[kIMMaxParameterLength];
    std::memcpy(item + 1, parameter, static_cast<std::size_t>(parameter_length));
    // ConvertParameter swaps in place, so the trial runs on a copy and item keeps the host-order
    // bytes to be stored.
    std::memcpy(scratch, parameter, static_cast<std::size_t>(parameter_length));
    if (parameter_length == 1 || !ConvertParameter(scratch, parameter_length, true)) {
      return imMakeError(kIMInternal, fn);
    }
  }
  std::int32_t const item_size = 1 + parameter_length;

  std::int32_t const size = im_bytes::Size(h);
  // Looking at the first event is enough for an update-all added below, which replaces everything
  // else in the Handle.
  if (size >= kHead && CodeOf(im_bytes::Data(h)) == kIMUpdateAllEventCode) return {};

  // A parameter passed with this code is dropped once it has passed the checks above.
  if (code == kIMUpdateAllEventCode) {
    std::uint8_t all[kHead] = {0xFF, 0xFF, 0, 0};
    return im_bytes::Assign(h, all, sizeof all) ? IMError{} : imMakeError(kIMNoMemory, fn);
  }

  std::int32_t const off =
      FindEvent(h, [code](std::uint8_t const* event) { return CodeOf(event) == code; });
  if (off < 0) {
    std::uint8_t event[kHead + 1 + kIMMaxParameterLength];
    codec::store_be16(event, static_cast<std::uint16_t>(code));
    codec::store_be16(event + 2, parameter_length > 0 ? 1 : 0);
    std::memcpy(event + kHead, item, static_cast<std::size_t>(item_size));
    // The item's length byte is copied even without a parameter, but n then leaves it out, so a
    // count of 0 is followed by no items. A 7-byte parameter makes a 12-byte event, none makes 4.
    std::int32_t const n = kHead + (parameter_length > 0 ? item_size : 0);
    return im_bytes::Insert(h, size, event, n) ? IMError{} : imMakeError(kIMNoMemory, fn);
  }

  std::uint8_t const* event = im_bytes::Data(h) + off;
  std::uint16_t const count = imEventCount(event, kHead);
  if (count == 0) return {};
  std::int32_t const whole = EventSize(event, size - off);
  if (parameter_length == 0) {
    // The items go first and the count is cleared after, so a failed Erase leaves a count that
    // still matches the items.
    if (!im_bytes::Erase(h, off + kHead, whole - kHead)) return imMakeError(kIMNoMemory, fn);
    imSetEventCount(im_bytes::Data(h) + off, kHead, 0);
    return {};
  }
  for (std::int32_t at = kHead; at < whole; at += 1 + event[at]) {
    if (event[at] == parameter_length &&
        std::memcmp(event + at + 1, parameter, static_cast<std::size_t>(parameter_length)) == 0) {
      return {};
    }
  }
  if (count == UINT16_MAX) return imMakeError(kIMInternal, fn);
  // The new parameter goes behind the event's last one, pushing later events back. Insert may move
  // the bytes, so event is not used afterwards and Data is called again.
  if (!im_bytes::Insert(h, off + whole, item, item_size)) return imMakeError(kIMNoMemory, fn);
  imSetEventCount(im_bytes::Data(h) + off, kHead, static_cast<std::uint16_t>(count + 1));
  return {};
}

IMError IMREventQueueConditionalUpdate::GetEvent(std::int16_t& code, char**& parameter) {
  constexpr std::int32_t fn = kIMFnCondUpdateGetEvent;
  if (fIncoming == nullptr) return imMakeError(kIMInternal, fn);
  std::int32_t const size = im_bytes::Size(fIncoming);
  if (size == 0) return imMakeError(kIMNoEvent, fn);
  std::uint8_t const* event = im_bytes::Data(fIncoming);
  std::int32_t const whole = size >= kHead ? EventSize(event, size) : 0;
  if (whole == 0) return imMakeError(kIMInternal, fn);
  std::uint16_t const count = imEventCount(event, kHead);
  char** first = nullptr;
  if (count > 0) {
    // The copy is made before Erase destroys the source. A parameter of length 0 yields an empty
    // Handle, while an event without parameters yields NULL.
    first = muAllocHandle(event[kHead]);
    if (first == nullptr) return imMakeError(kIMNoMemory, fn);
    if (event[kHead] > 0) std::memcpy(*first, event + kHead + 1, event[kHead]);
  }
  std::int16_t const taken_code = CodeOf(event);
  bool const last = count < 2;
  // With parameters of 7 and 3 bytes the event has 16 bytes. The first call removes 8 at offset 4
  // and lowers the count to 1; the second removes the remaining 8, head included, so no event is
  // left with a count of 0, which would mean unrestricted.
  if (!im_bytes::Erase(fIncoming, last ? 0 : kHead, last ? whole : 1 + event[kHead])) {
    muDisposeHandle(first);
    return imMakeError(kIMNoMemory, fn);
  }
  if (!last) {
    imSetEventCount(im_bytes::Data(fIncoming), kHead, static_cast<std::uint16_t>(count - 1));
  }
  code = taken_code;
  parameter = first;
  return {};
}

std::int32_t IMREventQueueConditionalUpdate::ConvertEvent(std::uint8_t* p, std::int32_t avail,
                                                          bool to_wire) const {
  if (avail < kHead) return 0;
  std::uint16_t const count = to_wire ? codec::load_be16(p + 2) : codec::load_le16(p + 2);
  im_bytes::Reverse(p, 2);
  im_bytes::Reverse(p + 2, 2);
  std::int32_t at = kHead;
  for (std::uint16_t i = 0; i < count; ++i) {
    // ItemSize works in either byte order here because it reads only the single length byte.
    std::int32_t const item = ItemSize(p + at, avail - at);
    // A parameter of one byte cannot hold a type code.
    if (item == 0 || item == 2) return 0;
    if (!ConvertParameter(p + at + 1, item - 1, to_wire)) return 0;
    at += item;
  }
  return at;
}
