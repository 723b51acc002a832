#include "isam/expr/field_catalog.h"

#include <new>

namespace isam::expr {
namespace {

// INTEGRATOR: this table stands in for isam/field_types until that module is
// merged; point field_type_class() at it then and drop the table.
// Columns: type code, expression class. A type's alignment class is its low
// three bits.
struct TypeClass {
  std::uint16_t type;
  std::int16_t expr_class;
};
constexpr TypeClass kTypeClasses[] = {
    {8, kClassSigned},      // one byte, 0 or 1
    {16, kClassSigned},     // one byte, sign-extended
    {24, kClassUnsigned},   // one byte
    {33, kClassSigned},     // 16-bit
    {41, kClassUnsigned},   // 16-bit
    {51, kClassSigned},     // 32-bit
    {59, kClassUnsigned},   // 32-bit
    {67, kClassSigned},     // 32-bit
    {75, kClassUnsigned},   // 32-bit
    {83, kClassUnsigned},   // 32-bit
    {91, kClassReal},       // 32-bit float
    {103, kClassReal},      // 64-bit float
    {128, kClassText},      // fixed width
    {144, kClassText},      // fixed width, delimited
    {146, kClassText},      // delimited
    {152, kClassText},      // fixed width, 1-byte length
    {154, kClassText},      // 1-byte length
    {160, kClassText},      // fixed width, 2-byte length
    {162, kClassText},      // 2-byte length
    {168, kClassText},      // fixed width, 4-byte length
    {170, kClassText},      // 4-byte length
};

// The types whose width is read from the record itself.
bool field_width_from_record(std::uint16_t type) {
  return type == 146 || type == 154 || type == 162 || type == 170;
}

}  // namespace

std::int16_t field_type_class(std::uint16_t type) {
  for (const TypeClass& row : kTypeClasses)
    if (row.type == type) return row.expr_class;
  return kClassNone;
}

bool FieldCatalog::assign(std::span<const FieldDesc> fields, std::uint8_t alignment,
                          std::uint8_t delimiter) noexcept {
  rows_.clear();
  fixed_start_.clear();
  first_variable_ = 0;
  alignment_ = alignment;
  delimiter_ = delimiter;
  try {
    rows_.reserve(fields.size());
    for (const FieldDesc& f : fields) rows_.push_back(Row{f.type, f.length, std::string(f.name)});
    // Offsets grow by at most 65535 + padding per field: 64-bit keeps a long
    // layout from wrapping.
    std::uint64_t position = 0;
    fixed_start_.reserve(rows_.size() + 1);
    std::size_t i = 0;
    for (; i < rows_.size() && !field_width_from_record(rows_[i].type); ++i) {
      if (position > UINT32_MAX) break;
      fixed_start_.push_back(static_cast<std::uint32_t>(position));
      position += padding(rows_[i].type, static_cast<std::uint32_t>(position)) + rows_[i].length;
    }
    if (position > UINT32_MAX) position = UINT32_MAX;
    fixed_start_.push_back(static_cast<std::uint32_t>(position));
    first_variable_ = static_cast<std::int32_t>(i);
  } catch (const std::bad_alloc&) {
    rows_.clear();
    fixed_start_.clear();
    first_variable_ = 0;
    return false;
  }
  return true;
}

std::int32_t FieldCatalog::find(std::string_view name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!rows_[i].name.empty() && rows_[i].name == name) return static_cast<std::int32_t>(i);
  return -1;
}

std::uint32_t FieldCatalog::padding(std::uint16_t type, std::uint32_t position) const {
  const std::uint32_t align_class = type & 7u;
  if (align_class == 0 || align_class == 2) return 0;
  if (align_class == 4) return position & 1u;
  const std::uint32_t m = align_class & (static_cast<std::uint32_t>(alignment_) - 1u);
  if (m == 0) return 0;
  return ((position + m) & ~m) - position;
}

void FieldCatalog::walk_start(std::int32_t k, std::int32_t* start_field,
                              std::uint32_t* position) const {
  const std::int32_t s = k < first_variable_ ? k : first_variable_;
  *start_field = s;
  *position = fixed_start_.empty() ? 0 : fixed_start_[static_cast<std::size_t>(s)];
}

}  // namespace isam::expr
