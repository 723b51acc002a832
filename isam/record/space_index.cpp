/*
 * Adds, removes and looks up free spaces as 12-byte keys in the owner's B-tree; each of these
 * builds its key with frmlkey, so a space is matched only by the same ordinal, total and position.
 */
#include "isam/record/space_index.h"

#include "codec/byte_order.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

void frmlkey(uint32_t ordinal, uint32_t total, uint32_t position, uint8_t key[IX_SPACE_KEY]) {
  // A search from ordinal 3, total 50, position 0 passes a space of 40 and meets one of 60 before
  // one of 90, which gives best_fit its smallest fit.
  codec::store_be32(key, ordinal);
  codec::store_be32(key + 4, total);
  codec::store_be32(key + 8, position);
}

uint32_t ixspcordinal(const uint8_t key[IX_SPACE_KEY]) { return codec::load_be32(key); }

uint32_t ixspctotal(const uint8_t key[IX_SPACE_KEY]) { return codec::load_be32(key + 4); }

wfils* ixspcowner(wfils& file) {
  if (file.hdr.file_type == IX_TYPE_VARIABLE) return &file;
  return ixphys(file);
}

int ixspcadd(wfils& owner, uint32_t ordinal, uint32_t total, uint32_t position, bool internal) {
  uint8_t key[IX_SPACE_KEY];
  frmlkey(ordinal, total, position, key);
  const int16_t mode = internal ? IX_ADD_INTERNAL : 0;
  if (iaddkey(owner.filno, key, position, mode) != 0) return uerr(IX_SPACE_REFUSED);
  return 0;
}

int ixspcdel(wfils& owner, uint32_t ordinal, uint32_t total, uint32_t position, bool internal) {
  uint8_t key[IX_SPACE_KEY];
  frmlkey(ordinal, total, position, key);
  const int16_t mode = internal ? IX_DEL_INTERNAL | 1 : 1;
  if (idelchk(owner.filno, key, position, mode) != 0) return uerr(IX_SPACE_REFUSED);
  return 0;
}

bool ixspchas(wfils& owner, uint32_t ordinal, uint32_t total, uint32_t position) {
  uint8_t key[IX_SPACE_KEY];
  frmlkey(ordinal, total, position, key);
  const bool found = EQLKEY(owner.filno, key) == position;
  // Clears whatever error the lookup left, so a miss is only a false result; an error set before
  // the call is lost too.
  uerr(0);
  return found;
}
