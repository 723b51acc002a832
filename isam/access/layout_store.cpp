/*
 * Converts between field rows and the two slot images kept in a data file's definition block.
 * Storing builds both images in memory before the first write; reading fetches just the slots that
 * the requested kind needs and lets the layout helpers fill the caller's buffer. Both directions
 * leave their outcome through uerr.
 */
#include "isam/access/layout_store.h"

#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/store/definition_block.h"

int PUTLAYOUT(int filno, std::span<const DATOBJ> rows) {
  ixslotimage map, names;
  if (int e = isam::build_layout_map(rows, map)) return uerr(e);
  if (int e = isam::build_layout_names(rows, names)) return uerr(e);
  ixdefblock& block = ixdefblk();
  if (int e = block.write_slot(filno, IX_SLOT_LAYOUT, map.span(), map.length)) return uerr(e);
  if (int e = block.write_slot(filno, IX_SLOT_NAMES, names.span(), names.length)) return uerr(e);
  return uerr(0);
}

std::int32_t aGETLAYOUT(int filno, std::uint32_t length, void* buffer, int alignment, int kind) {
  // The ignored bit comes off before the range test, so kind 0x0101 is handled as kind 1.
  const int k = kind & ~isam::IX_LAYOUT_KIND_IGNORED;
  if (k < isam::IX_LAYOUT_MAP || k > isam::IX_LAYOUT_ROWS) {
    uerr(IX_BAD_MODE);
    return 0;
  }
  ixdefblock& block = ixdefblk();
  ixslotimage map, names;
  int e = 0;
  // Kind 4 passes both tests and reads both slots; a failed map read skips the names read, so the
  // first error is the one reported.
  if (k != isam::IX_LAYOUT_NAMES) e = block.read_slot(filno, IX_SLOT_LAYOUT, map);
  if (e == 0 && k != isam::IX_LAYOUT_MAP) e = block.read_slot(filno, IX_SLOT_NAMES, names);
  if (e != 0) {
    uerr(e);
    return 0;
  }
  std::uint32_t needed = 0;
  e = k == isam::IX_LAYOUT_ROWS
                    ? isam::layout_rows(map.span(), names.span(), alignment, buffer, length, needed)
                    : isam::layout_bytes(map.span(), names.span(), k, buffer, length, needed);
  uerr(e);
  return e != 0 ? 0 : static_cast<std::int32_t>(needed);
}

std::int32_t GETLAYOUT(int filno, std::uint32_t length, void* buffer, int kind) {
  return aGETLAYOUT(filno, length, buffer, -1, kind);
}
