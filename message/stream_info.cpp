/*
 * Reads and writes the three header words in place through mHeader, so a setter changes the
 * message's own bytes when the view was built over them.
 */
#include "message/stream_info.h"

#include "codec/byte_order.h"

std::int32_t StreamInfo::GetId() const {
  return static_cast<std::int32_t>(codec::load_be32(mHeader + GetIdRange().location));
}

// The cast keeps the bit pattern: -2 is stored as FFFFFFFE and GetId gives -2 again.
void StreamInfo::SetId(std::int32_t id) {
  codec::store_be32(mHeader + GetIdRange().location, static_cast<std::uint32_t>(id));
}

std::int32_t StreamInfo::GetCount() const {
  return static_cast<std::int32_t>(codec::load_be32(mHeader + GetCountRange().location));
}

void StreamInfo::SetCount(std::int32_t count) {
  codec::store_be32(mHeader + GetCountRange().location, static_cast<std::uint32_t>(count));
}

std::uint32_t StreamInfo::GetLength() const {
  return codec::load_be32(mHeader + GetLengthRange().location);
}

void StreamInfo::SetLength(std::uint32_t length) {
  codec::store_be32(mHeader + GetLengthRange().location, length);
}
