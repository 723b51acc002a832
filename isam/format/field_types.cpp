#include "isam/format/field_types.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/byte_order.h"

namespace isam {
namespace {

using W = FieldWidth;
using E = ExprClass;

// code, width, alignment class, reversed bytes, width rule, length prefix,
// expression class, text ends at the delimiter
constexpr std::array<FieldType, 26> kFieldTypes{{
    {0x08, 1, 0, 0, W::fixed, 0, E::boolean, false},
    {0x10, 1, 0, 0, W::fixed, 0, E::signed_int, false},
    {0x18, 1, 0, 0, W::fixed, 0, E::unsigned_int, false},
    {0x21, 2, 1, 2, W::fixed, 0, E::signed_int, false},
    {0x29, 2, 1, 2, W::fixed, 0, E::unsigned_int, false},
    {0x33, 4, 3, 4, W::fixed, 0, E::signed_int, false},
    {0x3B, 4, 3, 4, W::fixed, 0, E::unsigned_int, false},
    {0x43, 4, 3, 4, W::fixed, 0, E::signed_int, false},
    {0x4B, 4, 3, 4, W::fixed, 0, E::unsigned_int, false},
    {0x53, 4, 3, 4, W::fixed, 0, E::unsigned_int, false},
    {0x5B, 4, 3, 4, W::fixed, 0, E::real, false},
    {0x67, 8, 7, 8, W::fixed, 0, E::real, false},
    {0x68, 10, 0, 0, W::fixed, 0, E::none, false},
    {0x69, 10, 1, 0, W::fixed, 0, E::none, false},
    {0x6A, 10, 2, 0, W::fixed, 0, E::none, false},
    {0x6B, 10, 3, 0, W::fixed, 0, E::none, false},
    {0x6C, 10, 4, 0, W::fixed, 0, E::none, false},
    {0x80, 0, 0, 0, W::row_length, 0, E::text, false},
    {0x90, 0, 0, 0, W::row_length, 0, E::text, true},
    {0x92, 0, 2, 0, W::delimited, 0, E::text, true},
    {0x98, 0, 0, 0, W::row_length, 1, E::text, false},
    {0x9A, 0, 2, 0, W::prefixed, 1, E::text, false},
    {0xA0, 0, 0, 2, W::row_length, 2, E::text, false},
    {0xA2, 0, 2, 2, W::prefixed, 2, E::text, false},
    {0xA8, 0, 0, 4, W::row_length, 4, E::text, false},
    {0xAA, 0, 2, 4, W::prefixed, 4, E::text, false},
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

// Every code of the table is below 256: a record conversion asks for each
// field's type, so the lookup is one load.
constexpr std::array<std::int8_t, 256> kTypeSlots = [] {
  std::array<std::int8_t, 256> slots{};
  slots.fill(-1);
  for (std::size_t i = 0; i < kFieldTypes.size(); ++i) slots[kFieldTypes[i].code] = static_cast<std::int8_t>(i);
  return slots;
}();

const FieldType* find_field_type(std::uint16_t code) {
  if (code >= kTypeSlots.size() || kTypeSlots[code] < 0) return nullptr;
  return &kFieldTypes[static_cast<std::size_t>(kTypeSlots[code])];
}

bool width_from_record(std::uint16_t type) {
  const FieldType* t = find_field_type(type);
  return t != nullptr && (t->rule == FieldWidth::delimited || t->rule == FieldWidth::prefixed);
}

std::uint8_t field_prefix_width(std::uint16_t type) {
  const FieldType* t = find_field_type(type);
  return t != nullptr ? t->prefix : 0;
}

std::uint32_t load_field_prefix(const std::uint8_t* p, std::uint8_t width, std::endian order) {
  const bool big = order == std::endian::big;
  switch (width) {
    case 1: return p[0];
    case 2: return big ? codec::load_be16(p) : codec::load_le16(p);
    default: return big ? codec::load_be32(p) : codec::load_le32(p);
  }
}

std::optional<std::uint64_t> field_extent(std::uint16_t type, std::uint16_t stated,
                                          std::span<const std::uint8_t> from,
                                          std::uint8_t delimiter, std::endian prefix_order) {
  const FieldType* t = find_field_type(type);
  if (t == nullptr) return stated;
  switch (t->rule) {
    case FieldWidth::fixed:
    case FieldWidth::row_length:
      return stated;
    case FieldWidth::delimited: {
      if (from.empty()) return std::nullopt;
      const void* d = std::memchr(from.data(), delimiter, from.size());
      if (d == nullptr) return std::nullopt;
      return static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(d) - from.data()) + 1;
    }
    case FieldWidth::prefixed:
      if (from.size() < t->prefix) return std::nullopt;
      return std::uint64_t{t->prefix} + load_field_prefix(from.data(), t->prefix, prefix_order);
  }
  return stated;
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
