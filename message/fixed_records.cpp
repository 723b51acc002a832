/*
 * Converts an image's listed numbers in place; calling it twice restores the original bytes.
 */
#include "message/fixed_records.h"

void SwapNumericFields(std::uint8_t* image, std::span<NumericField const> fields) {
  if constexpr (std::endian::native == std::endian::big) return;
  for (NumericField const field : fields) codec::reverse_bytes(image + field.offset, field.width);
}
