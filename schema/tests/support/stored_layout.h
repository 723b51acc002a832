#pragma once

#include <cstdint>

#include "isam/convert.h"
#include "isam/field_types.h"
#include "schema/layout_structure.h"
#include "schema/member_record_sizes.h"

namespace schema::test_support {

// The record layout that the engine keeps for member file n, built the way
// the engine stores one: a map head with alignment 2, delimiter 0 and pad
// 0x20, and one field block per layout row whose length is the row's own or,
// for a row without one, its type's width (0 for the variable-part types).
inline isam::RecordLayout storedLayoutOf(int n) {
  LayoutStructure rows;
  buildLayoutRows(n, defaultRecordLength(n), false, rows);
  isam::RecordLayout layout;
  const auto count = static_cast<std::uint32_t>(rows.rowCount);
  layout.map = {2, 2, 0x00, 0x20, 16 + 4 * count, count, count};
  for (int i = 0; i < rows.rowCount; ++i) {
    const LayoutRow& row = rows.rows[i];
    std::uint16_t length = row.length;
    if (length == 0) {
      const isam::FieldType* type = isam::find_field_type(static_cast<std::uint8_t>(row.type));
      length = type != nullptr ? type->width : 0;
    }
    layout.blocks.push_back({length, static_cast<std::uint8_t>(row.type), 0});
  }
  return layout;
}

}  // namespace schema::test_support
