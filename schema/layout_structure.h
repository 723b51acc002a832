#pragma once

#include <cstdint>

#include "schema/member_layouts.h"

namespace schema {

// A stored layout holds at most this many rows.
inline constexpr int kMaxLayoutRows = 150;

// The rows of one member file's stored record layout, and how many names of
// the client's field-name list they take: row k takes name k, and when
// namesTaken exceeds rowCount the name after the last row is the filler
// name that is passed over.
struct LayoutStructure {
  std::int16_t rowCount = 0;
  LayoutRow rows[kMaxLayoutRows] = {};
  int namesTaken = 0;
};

// Builds the layout rows of member file n for a record of recordSize bytes
// (the member's record size at the time of the call): the header rows, the
// own rows, then by the file's class a filler row (only when recordSize
// exceeds the declared bytes), a tail row (always; its length is the 16-bit
// remainder) or nothing. A number outside 1..47 gets the header rows only.
// skipFillerName makes a fixed one-layout file without a filler row take one
// name all the same; it is meant for a non-null name cursor, so a caller
// walking no names ignores namesTaken. Cannot fail.
void buildLayoutRows(int n, std::uint32_t recordSize, bool skipFillerName, LayoutStructure& out);

}  // namespace schema
