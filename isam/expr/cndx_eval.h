// Evaluating a ConditionTree over one record in host layout (numbers and
// length prefixes most significant byte first). Evaluation allocates
// nothing: values live on a caller-owned CNDXStack of fixed size, fields are
// read in place, and nothing is read outside the record's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "isam/expr/cndx_tree.h"
#include "isam/expr/field_catalog.h"

namespace isam::expr {

// Evaluation result codes.
inline constexpr std::int16_t kEvalOK = 0;
inline constexpr std::int16_t kEvalStackFull = 6;     // a push beyond the stack's entries
inline constexpr std::int16_t kEvalStackShort = 7;    // an operator finds fewer entries than it needs
inline constexpr std::int16_t kEvalBadNode = 8;       // a missing node or an opcode outside 1 to 85
inline constexpr std::int16_t kEvalDivideByZero = 9;  // division or remainder by zero
inline constexpr std::int16_t kEvalBadField = 10;     // no layout, no such field, a type without a
                                                      // value, or a field beyond the record's end
inline constexpr std::int16_t kEvalNoRecord = 11;

// The working stack: 512 entries of 8 bytes. A number takes one entry; a
// text takes two (its length, then its address).
class CNDXStack {
 public:
  static constexpr std::size_t kEntries = 512;

  std::size_t size() const { return used_; }
  void clear() { used_ = 0; }

  // The value on top, read as the class it was pushed as. Requires the
  // stack to hold such a value (two entries for a text).
  std::int32_t top_signed() const { return static_cast<std::int32_t>(top_word()); }
  std::uint32_t top_unsigned() const { return top_word(); }
  double top_real() const;
  std::string_view top_text() const;

 private:
  friend class CndxRunner;
  std::uint32_t top_word() const { return static_cast<std::uint32_t>(entries_[used_ - 1]); }

  std::array<std::uint64_t, kEntries> entries_{};
  std::size_t used_ = 0;
};

// Runs the tree over the record (a null record.data() means no record;
// layout null means none). Returns the truth test's 1 or 0, and 0 whenever
// *code is not kEvalOK. The stack is empty afterwards.
std::int32_t cndxeval(const ConditionTree& tree, std::span<const std::uint8_t> record,
                      const FieldCatalog* layout, CNDXStack* stack, std::int16_t* code);

// Evaluates the subtree at node, leaving its value on the stack; returns the
// result code (kEvalBadNode for a node the tree does not have).
std::int16_t cndxrun(const ConditionTree& tree, std::int32_t node,
                     std::span<const std::uint8_t> record, const FieldCatalog* layout,
                     CNDXStack* stack);

}  // namespace isam::expr
