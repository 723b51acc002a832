/*
 * Resumes after the last entry found sound, checks each further one and hands out only the entry
 * asked for; a failed check leaves the cursor in front of the damaged entry.
 */
#include "datamanager/members/batch_cursor.h"

#include "codec/byte_order.h"

bool BatchCursor::Take(const std::uint8_t* bytes, std::uint32_t size, std::int32_t entry, bool variable,
                       std::uint32_t recordLength, std::uint32_t* position, const std::uint8_t** record) {
  // Going back (or taking the same entry again) checks from the first.
  if (entry <= fSound) Restart();
  while (fSound < entry) {
    const std::uint32_t at = fNextAt;
    std::uint32_t recordAt = at + 4;
    std::uint32_t length = recordLength;
    if (bytes == nullptr || recordAt > size) return false;
    if (variable) {
      if (recordAt + 4 > size) return false;
      length = codec::load_be32(bytes + recordAt);
      recordAt += 4;
    }
    // recordAt is at most size here, so the subtraction cannot wrap: size 100 and recordAt 8
    // refuse a length of 93.
    if (length > size - recordAt || length < recordLength) return false;
    ++fSound;
    fNextAt = recordAt + length;
    if (fSound == entry) {
      *position = codec::load_be32(bytes + at);
      *record = bytes + recordAt;
    }
  }
  return true;
}
