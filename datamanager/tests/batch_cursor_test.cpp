#include <gtest/gtest.h>

#include <vector>

#include "codec/byte_order.h"
#include "datamanager/members/batch_cursor.h"

namespace {

constexpr std::uint32_t kRecordLength = 6;
constexpr std::int32_t kEntries = 5;

// A buffer of kEntries entries; entry n has position 100 + n and records
// filled with n. A variable member's entries carry `lengths[n - 1]`.
std::vector<std::uint8_t> batchBuffer(bool variable, const std::vector<std::uint32_t>& lengths) {
  std::vector<std::uint8_t> out;
  for (std::int32_t n = 1; n <= kEntries; ++n) {
    const std::uint32_t length = variable ? lengths[n - 1] : kRecordLength;
    std::uint8_t word[4];
    codec::store_be32(word, static_cast<std::uint32_t>(100 + n));
    out.insert(out.end(), word, word + 4);
    if (variable) {
      codec::store_be32(word, length);
      out.insert(out.end(), word, word + 4);
    }
    // A damaged length is not backed by bytes: the next entry follows the sound length.
    out.insert(out.end(), length <= 64 && length >= kRecordLength ? length : kRecordLength,
               static_cast<std::uint8_t>(n));
  }
  return out;
}

TEST(BatchCursor, HandsOutEveryEntryUpToTheFirstDamagedOneAndNoneAfterIt) {
  struct Case {
    const char* name;
    bool variable;
    std::vector<std::uint32_t> lengths;   // a variable member's entry lengths
    std::uint32_t cut;                    // bytes cut off the buffer's end
    std::int32_t firstDamaged;            // kEntries + 1: none
  };
  const std::vector<Case> cases = {
      {"fixed, whole", false, {}, 0, kEntries + 1},
      {"fixed, last record cut short", false, {}, 1, kEntries},
      {"fixed, last entry's position cut", false, {}, kRecordLength + 2, kEntries},
      {"variable, lengths beyond the record", true, {6, 9, 7, 6, 12}, 0, kEntries + 1},
      {"variable, third longer than the buffer", true, {6, 8, 5000, 6, 6}, 0, 3},
      {"variable, second shorter than the record", true, {6, 5, 6, 6, 6}, 0, 2},
      {"variable, last length word cut", true, {6, 6, 6, 6, 6}, kRecordLength + 2, kEntries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = batchBuffer(c.variable, c.lengths);
    bytes.resize(bytes.size() - c.cut);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    BatchCursor cursor;
    // Twice: a restart hands out the same answers again.
    for (int walk = 0; walk < 2; ++walk) {
      cursor.Restart();
      for (std::int32_t n = 1; n <= kEntries; ++n) {
        std::uint32_t position = 0;
        const std::uint8_t* record = nullptr;
        const bool sound = cursor.Take(bytes.data(), size, n, c.variable, kRecordLength, &position, &record);
        ASSERT_EQ(sound, n < c.firstDamaged) << "entry " << n;
        if (!sound) continue;
        EXPECT_EQ(position, static_cast<std::uint32_t>(100 + n));
        ASSERT_NE(record, nullptr);
        for (std::uint32_t b = 0; b < kRecordLength; ++b) EXPECT_EQ(record[b], n) << "entry " << n;
      }
    }
    // Taking an entry before the furthest one checks from the first again.
    std::uint32_t position = 0;
    const std::uint8_t* record = nullptr;
    if (c.firstDamaged > 1) {
      ASSERT_TRUE(cursor.Take(bytes.data(), size, 1, c.variable, kRecordLength, &position, &record));
      EXPECT_EQ(position, 101u);
    }
  }
}

TEST(BatchCursor, NoBufferIsDamaged) {
  BatchCursor cursor;
  std::uint32_t position = 0;
  const std::uint8_t* record = nullptr;
  EXPECT_FALSE(cursor.Take(nullptr, 0, 1, false, kRecordLength, &position, &record));
  EXPECT_FALSE(cursor.Take(nullptr, 512, 1, true, kRecordLength, &position, &record));
}

}  // namespace
