#include "isam/format/field_types.h"

#include <algorithm>
#include <array>

namespace isam {
namespace {

using W = FieldWidth;
using E = ExprClass;

// code, width, alignment class, reversed bytes, width rule, length prefix,
// expression class
constexpr std::array<FieldType, 26> kFieldTypes{{
    {0x08, 1, 0, 0, W::fixed, 0, E::boolean},
    {0x10, 1, 0, 0, W::fixed, 0, E::signed_int},
    {0x18, 1, 0, 0, W::fixed, 0, E::unsigned_int},
    {0x21, 2, 1, 2, W::fixed, 0, E::signed_int},
    {0x29, 2, 1, 2, W::fixed, 0, E::unsigned_int},
    {0x33, 4, 3, 4, W::fixed, 0, E::signed_int},
    {0x3B, 4, 3, 4, W::fixed, 0, E::unsigned_int},
    {0x43, 4, 3, 4, W::fixed, 0, E::signed_int},
    {0x4B, 4, 3, 4, W::fixed, 0, E::unsigned_int},
    {0x53, 4, 3, 4, W::fixed, 0, E::unsigned_int},
    {0x5B, 4, 3, 4, W::fixed, 0, E::real},
    {0x67, 8, 7, 8, W::fixed, 0, E::real},
    {0x68, 10, 0, 0, W::fixed, 0, E::none},
    {0x69, 10, 1, 0, W::fixed, 0, E::none},
    {0x6A, 10, 2, 0, W::fixed, 0, E::none},
    {0x6B, 10, 3, 0, W::fixed, 0, E::none},
    {0x6C, 10, 4, 0, W::fixed, 0, E::none},
    {0x80, 0, 0, 0, W::row_length, 0, E::text},
    {0x90, 0, 0, 0, W::row_length, 0, E::text},
    {0x92, 0, 2, 0, W::delimited, 0, E::text},
    {0x98, 0, 0, 0, W::row_length, 1, E::text},
    {0x9A, 0, 2, 0, W::prefixed, 1, E::text},
    {0xA0, 0, 0, 2, W::row_length, 2, E::text},
    {0xA2, 0, 2, 2, W::prefixed, 2, E::text},
    {0xA8, 0, 0, 4, W::row_length, 4, E::text},
    {0xAA, 0, 2, 4, W::prefixed, 4, E::text},
}};

// Reversed bytes by type / 8, one entry per range of eight type codes
// (0x00-0x07, 0x08-0x0F, ...). Strings in the last two ranges reverse only
// their length prefix.
constexpr std::array<std::int8_t, 22> kReversalByType8{
    0, 0, 0, 0,  // 0x00-0x1F
    2, 2,        // 0x20-0x2F
    4, 4, 4, 4, 4, 4,  // 0x30-0x5F
    8,           // 0x60-0x67
    0, 0,        // 0x68-0x77
    8,           // 0x78-0x7F
    0, 0, 0, 0,  // 0x80-0x9F
    2,           // 0xA0-0xA7
    4,           // 0xA8-0xAF
};

}  // namespace

std::span<const FieldType> field_types() { return kFieldTypes; }

const FieldType* find_field_type(std::uint8_t code) {
  auto it = std::lower_bound(kFieldTypes.begin(), kFieldTypes.end(), code,
                             [](const FieldType& t, std::uint8_t c) { return t.code < c; });
  return it != kFieldTypes.end() && it->code == code ? &*it : nullptr;
}

int reversal_width(std::uint8_t type) {
  std::size_t row = type / 8u;
  return row < kReversalByType8.size() ? kReversalByType8[row] : -1;
}

std::uint32_t ixadjadr(std::uint8_t alignment, std::uint8_t type, std::uint32_t position) {
  const unsigned cls = type & 7u;
  if (cls == 0 || cls == 2) return 0;
  if (cls == 4) return position & 1u;
  const unsigned m = cls & (static_cast<unsigned>(alignment) - 1u);
  if (m == 0) return 0;
  // Clearing m's bits from position + m never drops below position, so the
  // padding is at most m.
  const std::uint64_t p = position;
  return static_cast<std::uint32_t>(((p + m) & ~std::uint64_t{m}) - p);
}

}  // namespace isam
