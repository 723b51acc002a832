// Record images in host layout built from an open member's stored layout,
// without a test framework, for tests and benchmarks alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/members/isam_fcb.h"
#include "isam/store/layout_image.h"

// The layout rows of an open member, as the engine hands them out; false
// when the engine refuses the layout.
inline bool memberLayoutRows(IsamFCB& block, std::vector<std::uint8_t>& storage, std::vector<DATOBJ>& rows) {
  rows.clear();
  std::uint32_t size = 0;
  if (block.GetLayoutSize(&size).fErrorCode != 0) return false;
  // Rows must be aligned for DATOBJ: the vector's block is.
  storage.assign(size + sizeof(DATOBJ), 0);
  if (block.GetLayoutList(storage.data(), size).fErrorCode != 0) return false;
  const auto* row = reinterpret_cast<const DATOBJ*>(storage.data());
  for (; row->end_mark != IX_LAYOUT_END_MARK || row->type != 0; ++row) rows.push_back(*row);
  return true;
}

// A host-layout record of an open member that fills every field of its
// layout: fixed fields count up from `seed` byte by byte, texts are "abc"
// with their zero, counted blocks hold "xyzw". Record identifier `id`.
// Empty when the layout cannot be read.
inline std::vector<std::uint8_t> memberHostRecord(IsamFCB& block, std::uint32_t id, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> storage;
  std::vector<DATOBJ> rows;
  std::vector<std::uint8_t> out;
  if (!memberLayoutRows(block, storage, rows)) return out;
  for (const DATOBJ& row : rows) {
    switch (row.type) {
      case 0x92:
        for (char c : std::string("abc")) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
        break;
      case 0xAA: {
        const std::uint8_t counted[] = {0, 0, 0, 4, 'x', 'y', 'z', 'w'};
        out.insert(out.end(), std::begin(counted), std::end(counted));
        break;
      }
      default:
        for (std::uint16_t i = 0; i < row.length; ++i) out.push_back(seed++);
        break;
    }
  }
  if (out.size() >= 12) codec::store_be32(out.data() + 8, id);
  return out;
}
