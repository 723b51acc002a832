/*
 * Holds a record layout for the condition language: it maps field types to expression classes,
 * resolves names to indices and precomputes offsets. assign() must fill the rows first;
 * walk_start() then gives the nearest known position from which a field can be reached.
 */
#include "isam/expr/field_catalog.h"

#include <new>

#include "isam/format/field_types.h"

namespace isam::expr {

std::int16_t field_type_class(std::uint16_t type) {
  const FieldType* t = find_field_type(type);
  if (t == nullptr) return kClassNone;
  switch (t->expr) {
    case ExprClass::boolean:
    case ExprClass::signed_int: return kClassSigned;
    case ExprClass::unsigned_int: return kClassUnsigned;
    case ExprClass::real: return kClassReal;
    case ExprClass::text: return kClassText;
    case ExprClass::none: break;
  }
  return kClassNone;
}

// Replaces the former layout and copies the names. When memory runs out the catalog is left
// without fields.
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
    for (; i < rows_.size() && !width_from_record(rows_[i].type); ++i) {
      if (position > UINT32_MAX) break;
      // The offset stored is the one before the field's own padding. One extra entry after the
      // loop gives the position where the walk stopped, so there are first_variable_ + 1 entries.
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

// Names match exactly, byte for byte; among duplicates the first field wins, and unnamed fields
// are never found.
std::int32_t FieldCatalog::find(std::string_view name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!rows_[i].name.empty() && rows_[i].name == name) return static_cast<std::int32_t>(i);
  return -1;
}

std::uint32_t FieldCatalog::padding(std::uint16_t type, std::uint32_t position) const {
  return ixadjadr(alignment_, static_cast<std::uint8_t>(type), position);
}

void FieldCatalog::walk_start(std::int32_t k, std::int32_t* start_field,
                              std::uint32_t* position) const {
  // With first_variable_ = 3, field 2 starts at its own offset, while field 5 is reached by
  // walking from field 3. k must not be negative.
  const std::int32_t s = k < first_variable_ ? k : first_variable_;
  *start_field = s;
  *position = fixed_start_.empty() ? 0 : fixed_start_[static_cast<std::size_t>(s)];
}

}  // namespace isam::expr
