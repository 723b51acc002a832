/*
 * Reverses the bytes of each numeric field in place on a big-endian host; a second call restores
 * the record.
 */
#include "datamanager/files/version_info.h"

#include <algorithm>
#include <bit>

#include "message/fixed_records.h"

void FlipVersionInfo(std::uint8_t* record, bool /*toFile*/) {
  if constexpr (std::endian::native == std::endian::big) {
    for (const NumericField& field : VER_INFO::kNumericFields) {
      std::reverse(record + field.offset, record + field.offset + field.width);
    }
  }
}
