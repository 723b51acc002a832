/*
 * Finds field `n` by subtracting each block's repeat + 1 from it until the rest falls inside a
 * block.
 */
#include "isam/store/layout_fields.h"

namespace isam {

const convfld* layout_field(const RecordLayout& layout, std::uint32_t n) {
  if (n >= layout.map.fields) return nullptr;
  for (const convfld& block : layout.blocks) {
    const std::uint32_t count = std::uint32_t{block.repeat} + 1;
    if (n < count) return &block;
    n -= count;
  }
  return nullptr;
}

}  // namespace isam
