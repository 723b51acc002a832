#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "dmtypes/member_file_init.h"
#include "isam/format/convert.h"
#include "isam/store/layout_image.h"
#include "schema/engine_layout.h"
#include "schema/member_file_table.h"
#include "schema/member_record_sizes.h"

namespace schema::test_support {

// The record layout that the engine keeps for member file n, made the way a
// company file's creation makes it: the member's rows (without names), their
// stored map, and that map decoded as the engine caches it at open.
inline isam::RecordLayout storedLayoutOf(int n) {
  MEMFCBInit init;
  EXPECT_TRUE(fillMEMFCBInit(n, defaultRecordLength(n), &init));
  DATOBJ rows[kMaxLayoutRows];
  std::int16_t count = 0;
  FieldNameCursor noNames;
  EXPECT_TRUE(CreateLayoutStructure(n, &count, rows, noNames, false, init));
  ixslotimage map;
  EXPECT_EQ(isam::build_layout_map({rows, static_cast<std::size_t>(count)}, map), 0);
  isam::RecordLayout layout;
  EXPECT_EQ(isam::decode_layout(map.span(), isam::kStructureOrder, layout), 0);
  return layout;
}

}  // namespace schema::test_support
