// A record's way between memory and the company file: the engine's field
// conversion by the stored layout and the fix-up, in the order the data
// manager and the engine run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/format/convert.h"
#include "schema/dm_alter_rec.h"
#include "schema/layout_structure.h"
#include "schema/member_files.h"
#include "schema/member_record_sizes.h"
#include "schema/record_plans.h"
#include "schema/tests/support/record_handle.h"
#include "schema/tests/support/stored_layout.h"
#include "testing/hex_bytes.h"

namespace schema {
namespace {

using test_support::RecordHandle;
using test_support::storedLayoutOf;
using testing_support::hexBytes;

RECCTL slotFor(const RecordHandle& record, int member) {
  RECCTL slot;
  slot.fRecordID = 1;
  slot.fData = record.get();
  slot.fSize = static_cast<std::uint32_t>(muHandleSize(record.get()));
  slot.fMemberFile = static_cast<std::int16_t>(member);
  return slot;
}

// Writing: the fix-up first, then the engine's reversal of fSize bytes.
void toFileLayout(RECCTL& slot, const isam::RecordLayout& layout) {
  ASSERT_EQ(DMAlterRec(&slot, true), DMError{});
  std::span<std::uint8_t> bytes{reinterpret_cast<std::uint8_t*>(*slot.fData), slot.fSize};
  ASSERT_EQ(isam::convert_record(bytes, slot.fSize, layout, isam::kToDisk, nullptr), 0);
}

// Reading: the engine's reversal first, then the fix-up.
void toHostLayout(RECCTL& slot, const isam::RecordLayout& layout) {
  const auto length = static_cast<std::uint32_t>(muHandleSize(slot.fData));
  std::span<std::uint8_t> bytes{reinterpret_cast<std::uint8_t*>(*slot.fData), length};
  ASSERT_EQ(isam::convert_record(bytes, length, layout, isam::kToHost, nullptr), 0);
  ASSERT_EQ(DMAlterRec(&slot, false), DMError{});
}

// The "cmnt" record with ID 5, kind 0, stamp 3, numbers 1, 2, 3, the first
// bit of the word set, 0x0102, the fixed text "T" and the text "A", CR, "B".
TEST(RecordChain, CommentRecordByBytes) {
  const auto host = hexBytes(
      "00 00 00 00 00 00 00 00  00 00 00 05  00 00  00 03"
      "00 00 00 01  00 00 00 02  00 00 00 03  80 00 00 00  01 02"
      "54 00000000000000000000 00000000000000000000 00000000000000000000"
      "41 0D 42 00");
  const auto file = hexBytes(
      "00 00 00 00 00 00 00 00  05 00 00 00  00 00  03 00"
      "01 00 00 00  02 00 00 00  03 00 00 00  01 00 00 00  02 01"
      "54 00000000000000000000 00000000000000000000 00000000000000000000"
      "41 0D 0A 42 00");
  ASSERT_EQ(host.size(), 69u);
  ASSERT_EQ(file.size(), 70u);
  const isam::RecordLayout layout = storedLayoutOf(20);

  RecordHandle record(host);
  RECCTL slot = slotFor(record, 20);
  toFileLayout(slot, layout);
  EXPECT_EQ(record.bytes(), file);
  EXPECT_EQ(slot.fSize, 70u);

  toHostLayout(slot, layout);
  EXPECT_EQ(record.bytes(), host);
  EXPECT_EQ(slot.fSize, 69u);
}

// ID 1, kind 2, stamp 7 in the header of a record of every member file.
TEST(RecordChain, HeaderOfEveryMemberFile) {
  const auto hostHeader = hexBytes("00 00 00 01 00 02 00 07");
  const auto fileHeader = hexBytes("01 00 00 00 02 00 07 00");
  for (int n = 1; n <= kMemberFileCount; ++n) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> host(defaultRecordLength(n));
    std::copy(hostHeader.begin(), hostHeader.end(), host.begin() + 8);
    RecordHandle record(host);
    RECCTL slot = slotFor(record, n);
    toFileLayout(slot, storedLayoutOf(n));
    const auto file = record.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 8, file.begin() + 16), fileHeader);
  }
}

// A random host-layout record of member file n that its layout can carry:
// its fixed fields, then for a variable-length file a value for each
// variable field (zero-terminated text, or a length-prefixed block). The
// text part of a text file holds no LF, which host layout cannot keep.
std::vector<std::uint8_t> randomHostRecord(int n, std::mt19937& rng) {
  LayoutStructure rows;
  buildLayoutRows(n, defaultRecordLength(n), false, rows);
  const int text = textStart(n);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
  std::vector<std::uint8_t> record;
  auto textByte = [&](bool allowNul) {
    for (;;) {
      const auto b = static_cast<std::uint8_t>(byte(rng));
      if (text >= 0 && record.size() >= static_cast<std::size_t>(text) && b == 0x0A) continue;
      if (!allowNul && b == 0x00) continue;
      return b;
    }
  };
  for (int i = 0; i < rows.rowCount; ++i) {
    const LayoutRow& row = rows.rows[i];
    if (row.type == kCString) {
      for (int k = length(rng); k > 0; --k) record.push_back(textByte(false));
      record.push_back(0x00);
    } else if (row.type == kBlob) {
      const auto k = static_cast<std::uint32_t>(length(rng));
      record.resize(record.size() + 4);
      codec::store_be32(record.data() + record.size() - 4, k);
      for (std::uint32_t j = 0; j < k; ++j) record.push_back(static_cast<std::uint8_t>(byte(rng)));
    } else {
      for (int k = fixedFieldWidth(row.type, row.length); k > 0; --k) record.push_back(textByte(true));
    }
  }
  return record;
}

// The kinds that member file n's plans name, and two that no plan names.
std::set<std::uint16_t> kindsToTry(int n) {
  std::set<std::uint16_t> kinds{0, 0xFFFF};
  for (const BitAreaRow& row : bitAreaRows(n)) kinds.insert(static_cast<std::uint16_t>(row.kind));
  for (const MultiBitFieldRow& row : multiBitFieldRows(n)) kinds.insert(static_cast<std::uint16_t>(row.kind));
  for (const SwapRunRow& row : swapRunRows(n)) kinds.insert(static_cast<std::uint16_t>(row.kind));
  return kinds;
}

TEST(RecordChain, RandomRecordsOfEveryFileAndKindSurviveTheRoundTrip) {
  std::mt19937 rng(20261215);
  for (int n = 1; n <= kMemberFileCount; ++n) {
    const isam::RecordLayout layout = storedLayoutOf(n);
    for (std::uint16_t kind : kindsToTry(n)) {
      for (int sample = 0; sample < 4; ++sample) {
        SCOPED_TRACE("file " + std::to_string(n) + " kind " + std::to_string(kind) + " sample " +
                     std::to_string(sample));
        auto host = randomHostRecord(n, rng);
        codec::store_be16(host.data() + kRecordKindOffset, kind);
        if (n == kLayoutFlagMember) {
          host[kLayoutFlagByte] = static_cast<std::uint8_t>((host[kLayoutFlagByte] & 0x7F) | (sample & 1) << 7);
        }
        const int text = textStart(n);
        const auto carriageReturns =
            text < 0 ? 0 : static_cast<std::uint32_t>(std::count(host.begin() + text, host.end(), 0x0D));

        RecordHandle record(host);
        RECCTL slot = slotFor(record, n);
        toFileLayout(slot, layout);
        EXPECT_EQ(slot.fSize, host.size() + carriageReturns);
        toHostLayout(slot, layout);
        EXPECT_EQ(record.bytes(), host);
        EXPECT_EQ(slot.fSize, host.size());
      }
    }
  }
}

}  // namespace
}  // namespace schema
