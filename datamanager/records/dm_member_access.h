// What the Data Manager's record, key and identifier operations ask of a
// state before they touch a member: its open block.
#pragma once

#include <cstdint>

#include "codec/byte_order.h"
#include "datamanager/state/dm_global.h"

// Member `file`'s block when it is open, else null. A number outside 1..47
// names block 0, which is never opened: it is refused the same way, before
// anything of a block is touched.
inline MEMFCB* dmOpenMember(DM_GLOBAL& state, std::int16_t file) {
  MEMFCB& block = state.GetMemFCB(file);
  return block.GetFileNumber() >= 0 ? &block : nullptr;
}

// A key work area of the largest key size led by a record or set
// identifier, big-endian as records carry it: the key of index 1, or the
// start of a set index's key.
struct DMIDKey {
  explicit DMIDKey(std::uint32_t id) { codec::store_be32(bytes, id); }
  std::uint32_t Leading() const { return codec::load_be32(bytes); }
  std::uint8_t bytes[kIsamWorkKeySize] = {};
};
