// What the conditional-expression language needs of a data file's record
// layout: field lookup by name for the parser, and for the evaluator each
// field's type, stored length, alignment padding and the delimiter of
// delimited text fields.
//
// The catalog is built from a plain description of the layout's rows, in the
// form the stored layout map holds them: the type as stored (0 already turned
// into 146) and the length as stored (a fixed type's own width already filled
// in). Names compare exactly, case included; the first field of a name wins.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace isam::expr {

// Expression classes of values and of parse-tree nodes; 0 means a field type
// that cannot take part in an expression.
inline constexpr std::int16_t kClassNone = 0;
inline constexpr std::int16_t kClassSigned = 2;
inline constexpr std::int16_t kClassUnsigned = 3;
inline constexpr std::int16_t kClassReal = 4;
inline constexpr std::int16_t kClassText = 5;

// One row of a layout description. The name may be empty (a nameless field).
struct FieldDesc {
  std::uint16_t type = 0;
  std::uint16_t length = 0;
  std::string_view name;
};

// Expression class of a field type code (kClassNone for types without one).
std::int16_t field_type_class(std::uint16_t type);

class FieldCatalog {
 public:
  FieldCatalog() = default;

  // Replaces the description. alignment is the layout's alignment (byte 1 of
  // the map head, 2 for every layout the engine writes); delimiter ends the
  // texts of type-146 and type-144 fields. False when memory runs out, and the
  // catalog is then empty.
  bool assign(std::span<const FieldDesc> fields, std::uint8_t alignment,
              std::uint8_t delimiter) noexcept;

  std::int32_t field_count() const { return static_cast<std::int32_t>(rows_.size()); }

  // Index of the first field whose name equals name exactly; -1 when none.
  std::int32_t find(std::string_view name) const;

  // Field k, 0 <= k < field_count().
  std::uint16_t type(std::int32_t k) const { return rows_[static_cast<std::size_t>(k)].type; }
  std::uint16_t length(std::int32_t k) const { return rows_[static_cast<std::size_t>(k)].length; }
  std::int16_t expr_class(std::int32_t k) const { return field_type_class(type(k)); }

  // Padding bytes before a field of this type at record offset position.
  std::uint32_t padding(std::uint16_t type, std::uint32_t position) const;

  std::uint8_t delimiter() const { return delimiter_; }

  // Where a walk to field k may start: every field before the first one whose
  // width depends on the record has a fixed offset, so *start_field is
  // min(k, first such field) and *position that field's offset before its
  // padding.
  void walk_start(std::int32_t k, std::int32_t* start_field, std::uint32_t* position) const;

 private:
  struct Row {
    std::uint16_t type;
    std::uint16_t length;
    std::string name;
  };
  std::vector<Row> rows_;
  // fixed_start_[i] for i <= first_variable_: offset of field i before its padding.
  std::vector<std::uint32_t> fixed_start_;
  std::int32_t first_variable_ = 0;
  std::uint8_t alignment_ = 2;
  std::uint8_t delimiter_ = 0;
};

}  // namespace isam::expr
