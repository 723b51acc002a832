// Field-by-field access to a record layout whose field blocks carry repeat
// counts: a block with repeat count r stands for r + 1 consecutive fields of
// its type and length.
#pragma once

#include <cstdint>

#include "isam/format/convert.h"

namespace isam {

// Walks the fields of `layout` from field 0. The cursor stops when the
// blocks run out, so a head that counts more fields than its blocks hold
// cannot make it read past them.
class LayoutFieldCursor {
 public:
  explicit LayoutFieldCursor(const RecordLayout& layout) : layout_(layout) {}

  bool valid() const { return block_ < layout_.blocks.size(); }
  // The field the cursor stands on; valid() must hold.
  const convfld& field() const { return layout_.blocks[block_]; }
  void next() {
    if (++repeat_ > layout_.blocks[block_].repeat) {
      ++block_;
      repeat_ = 0;
    }
  }

 private:
  const RecordLayout& layout_;
  std::size_t block_ = 0;
  std::uint32_t repeat_ = 0;
};

// The block that holds field `n`, or nullptr when `n` is not below the
// layout's field count (its map head) or lies past its blocks.
const convfld* layout_field(const RecordLayout& layout, std::uint32_t n);

}  // namespace isam
