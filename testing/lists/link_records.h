// Record writers for the list builder's and link lists' tests: the fields
// those walks key on or filter by, at their record offsets.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "testing/lists/list_records.h"

// Member file 15: a sale or purchase; index 2 keys on the kind, then the
// text at 140, then the 16-bit words at 132 and 134.
struct SaleRecord {
  std::int32_t id = 0;
  std::uint16_t kind = 22;     // 12: 22 sale, 23 purchase
  std::string text;            // 140, 10 bytes in the key
  std::uint16_t order = 0;     // 132
  std::int16_t window = 0;     // 130: the window it was entered in
  RecordImage image() const { return RecordImage(15, id, kind).text(140, text, 10).u16(132, order).i16(130, window); }
};

// Member file 13: a job or category; index 3 keys on the 16-bit level at
// 786 (0 a job of list 80, 1 one of list 266), the name at 788, then the
// word at 804.
struct JobRecord {
  std::int32_t id = 0;
  std::uint16_t level = 0;  // 786
  std::string name;         // 788, 16 bytes in the key
  std::uint16_t order = 0;  // 804
  RecordImage image() const { return RecordImage(13, id).u16(786, level).text(788, name, 16).u16(804, order); }
};

// Member file 7: a journal line; index 2 keys on the set at 68 and the line
// number at 72; the window it was entered in is the 16-bit word at 108.
struct WindowLine {
  std::int32_t id = 0;
  std::int32_t set = 0;     // 68
  std::int32_t line = 0;    // 72
  std::int16_t window = 0;  // 108
  RecordImage image() const { return RecordImage(7, id).i32(68, set).i32(72, line).i16(108, window); }
};

