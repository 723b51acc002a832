/*
 * Tests DMAlterRec and DMAlterRecToHost, which convert a record between file and host byte layout.
 * Table cases give a record as a pair of images; one image is converted and the result compared
 * with the other, in one or both directions. Further tests check that a refused record, or one
 * whose block cannot grow, keeps its bytes and its slot size. The last test sweeps file numbers,
 * lengths and kinds over generated bytes and compares the results with a reference that selects a
 * plan for that record and runs the fix-up phases itself.
 */
#include "schema/dm_alter_rec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/heap_block.h"
#include "schema/record_fixup.h"
#include "schema/record_plans.h"
#include "schema/tests/support/record_handle.h"
#include "testing/hex_bytes.h"

namespace {

using schema::test_support::RecordHandle;
using testing_support::hexBytes;

// Overwrites image bytes from `offset` with the bytes spelled in `hex`. The patch has to end
// within the image's length, because build copies it without a bounds check.
struct Patch {
  int offset;
  const char* hex;
};

// A record image: `length` bytes of zeros with the record kind at 12
// (big-endian, as the fix-up reads it in either direction) and the patches.
struct Image {
  // For a text file the two images of a case differ in length by the LFs added or removed: "A CR
  // B" is 25 bytes in host layout and 26 in file layout.
  std::uint32_t length;
  std::vector<Patch> patches;
};

std::vector<std::uint8_t> build(const Image& image, std::uint16_t kind) {
  std::vector<std::uint8_t> bytes(image.length);
  // The kind fills bytes 12 and 13, so an image needs 14 bytes to hold it. The 10-byte "alpha"
  // image goes without.
  if (bytes.size() >= 14) codec::store_be16(bytes.data() + 12, kind);
  // Patches go in after the kind, so one that covered bytes 12-13 would replace it.
  for (const Patch& p : image.patches) {
    const auto b = hexBytes(p.hex);
    std::copy(b.begin(), b.end(), bytes.begin() + p.offset);
  }
  return bytes;
}

RECCTL slotFor(char** data, int member) {
  RECCTL slot;
  slot.fRecordID = 7;
  slot.fData = data;
  // A marker that matches no record length in these tests: a successful call must replace it with
  // the real size even when the length did not change, and a refused call must leave it standing.
  slot.fSize = 0xDEAD;
  // The flags and the fields below hold nonzero values so that a call that cleared or rewrote them
  // would be noticed.
  slot.fFlags = kRecCtlInUse | kRecCtlChanged;
  slot.fMemberFile = static_cast<std::int16_t>(member);
  slot.fChangeStamp = 3;
  slot.fRecordPos = 4096;
  slot.fUseCount = 2;
  return slot;
}

// Line-end conversion is not always reversible, hence the one-way cases. Host text 0D 0A becomes
// 0D 0A 0A in file layout, but going back removes both LFs and leaves 0D alone.
enum Way { kBoth, kToFileOnly, kToHostOnly };

struct AlterCase {
  const char* name;
  int member;
  std::uint16_t kind;
  Way way;
  Image file;  // the record as the engine hands it over after a read
  Image host;  // the record in memory
};

// A single bit at index i counts from the low end of its byte in file layout and from the high end
// in host layout, so 01 pairs with 80. A multi-bit field changes ends too but keeps its value. In
// "ctran", field (4,4) = 1 is 10 in the file and 01 in memory, where plain bit reversal would give
// 08; field (20,2) = 2 lies in the third byte as 20 and 08. In "cal" the area covers bytes 22 to
// 67, so byte 68 must come through unchanged.
const AlterCase kAlterCases[] = {
    // Bit-field areas and multi-bit fields of the single-layout files.
    {"items: single bits keep their index", 5, 0, kBoth,
     {560, {{112, "01 00 00 80"}}}, {560, {{112, "80 00 00 01"}}}},
    {"items: bytes 00 and FF are their own reversal", 5, 0, kBoth,
     {560, {{112, "00 FF 00 FF"}}}, {560, {{112, "00 FF 00 FF"}}}},
    {"ctran: fields (4,4) = 1 and (20,2) = 2", 7, 0, kBoth,
     {208, {{96, "10 00 20 00"}}}, {208, {{96, "01 00 08 00"}}}},
    {"cal: the whole 46-byte area", 10, 0, kBoth,
     {80, {{22, "01"}, {67, "03"}, {68, "01"}}}, {80, {{22, "80"}, {67, "C0"}, {68, "01"}}}},
    // Multi-kind files.
    {"prtax kind 34: fields (0,2) = 1, (2,4) = 11, bit 6", 23, 34, kBoth,
     {128, {{68, "6D 00 00 00"}}}, {128, {{68, "6E 00 00 00"}}}},
    {"prtax kind 34: field (9,4) = 10", 23, 34, kBoth,
     {128, {{69, "14"}}}, {128, {{69, "50"}}}},
    {"prtax kind 37: the same bytes are two numbers", 23, 37, kBoth,
     {128, {{68, "01 02 03 04 05 06 07 08"}}}, {128, {{68, "04 03 02 01 08 07 06 05"}}}},
    {"cards kind 0: both words, nothing of the tail", 11, 0, kBoth,
     {448, {{176, "00 00 09 00 01 00 00 00"}, {246, "12 34"}}},
     {448, {{176, "00 00 88 00 80 00 00 00"}, {246, "12 34"}}}},
    {"cards kind 15: tail numbers", 11, 15, kBoth,
     {448, {{246, "12 34 01 02 03 04 05 06 07 08"}, {316, "AA BB CC DD"}}},
     {448, {{246, "34 12 08 07 06 05 04 03 02 01"}, {316, "BB AA DD CC"}}}},
    {"cards kind 0xFFFF: the words only", 11, 0xFFFF, kBoth,
     {448, {{180, "01"}, {246, "12 34"}}}, {448, {{180, "80"}, {246, "12 34"}}}},
    {"misc kind 3 has no plan", 1, 3, kBoth,
     {784, {{24, "01 02 03 04"}, {60, "01 02 03 04"}, {378, "01"}}},
     {784, {{24, "01 02 03 04"}, {60, "01 02 03 04"}, {378, "01"}}}},
    {"cal: one area of 46 bytes, each byte reversed to its last", 10, 0, kBoth,
     {72, {{20, "01 02"}, {22, "01 02 03 04 05"}, {40, "6D 14"}, {64, "0F 10 F0 6D"}, {68, "01 02"}}},
     {72, {{20, "01 02"}, {22, "80 40 C0 20 A0"}, {40, "B6 28"}, {64, "F0 08 0F B6"}, {68, "01 02"}}}},
    {"misc kind 0xFFFF has no plan", 1, 0xFFFF, kBoth,
     {784, {{24, "01 02 03 04"}, {60, "01 02 03 04"}}},
     {784, {{24, "01 02 03 04"}, {60, "01 02 03 04"}}}},
    {"misc kind 2: areas, the word at 48, numbers", 1, 2, kBoth,
     {784, {{24, "03"}, {48, "01 00 00 00"}, {60, "01 02 03 04"}, {378, "01"}, {770, "01 02"}}},
     {784, {{24, "C0"}, {48, "10 00 00 00"}, {60, "04 03 02 01"}, {378, "80"}, {770, "02 01"}}}},
    {"misc kind 206: window set, then numbers", 1, 206, kBoth,
     {784, {{24, "01"}, {87, "02 01 02"}, {214, "AB CD"}}},
     {784, {{24, "80"}, {87, "40 02 01"}, {214, "CD AB"}}}},
    {"shist kind 20 has no row: not even bytes 0-3", 12, 20, kBoth,
     {304, {{0, "01 02 03 04"}, {24, "01 02"}}}, {304, {{0, "01 02 03 04"}, {24, "01 02"}}}},
    {"shist kind 64 shares kind 47's plan", 12, 64, kBoth,
     {304, {{24, "01 02 03 04 05 06 07 08"}, {264, "01 02 03 04"}, {268, "01"}}},
     {304, {{24, "08 07 06 05 04 03 02 01"}, {264, "04 03 02 01"}, {268, "80"}}}},
    {"prcat flag clear: field (6,2) = 1", 24, 0, kBoth,
     {144, {{16, "40 00 00 00"}}}, {144, {{16, "01 00 00 00"}}}},
    {"prcat flag set: single bits only", 24, 0, kBoth,
     {144, {{16, "41 00 00 00"}}}, {144, {{16, "82 00 00 00"}}}},
    {"preoy kind 216", 38, 216, kBoth,
     {304, {{24, "01"}, {28, "01 02 03 04"}, {160, "01 02"}, {182, "0A 0B"}}},
     {304, {{24, "80"}, {28, "04 03 02 01"}, {160, "02 01"}, {182, "0B 0A"}}}},
    // Line ends of the text files ("alpha" text from 22, "cmnt" from 34).
    {"A CR B", 2, 0, kBoth, {26, {{22, "41 0D 0A 42"}}}, {25, {{22, "41 0D 42"}}}},
    {"CR at the very end", 2, 0, kBoth, {24, {{22, "0D 0A"}}}, {23, {{22, "0D"}}}},
    {"CR CR", 2, 0, kBoth, {26, {{22, "0D 0A 0D 0A"}}}, {24, {{22, "0D 0D"}}}},
    {"A CR LF B CR LF", 2, 0, kBoth, {28, {{22, "41 0D 0A 42 0D 0A"}}}, {26, {{22, "41 0D 42 0D"}}}},
    {"CR LF in memory gets one more LF", 2, 0, kToFileOnly, {25, {{22, "0D 0A 0A"}}}, {24, {{22, "0D 0A"}}}},
    {"text without CR", 2, 0, kBoth, {25, {{22, "41 42 43"}}}, {25, {{22, "41 42 43"}}}},
    {"empty alpha record", 2, 0, kBoth, {22, {}}, {22, {}}},
    {"alpha record shorter than its text start", 2, 0, kBoth, {10, {{0, "0D 0A"}}}, {10, {{0, "0D 0A"}}}},
    {"A LF LF B", 2, 0, kToHostOnly, {26, {{22, "41 0A 0A 42"}}}, {24, {{22, "41 42"}}}},
    {"A LF B LF", 2, 0, kToHostOnly, {26, {{22, "41 0A 42 0A"}}}, {24, {{22, "41 42"}}}},
    {"a single LF", 2, 0, kToHostOnly, {23, {{22, "0A"}}}, {22, {}}},
    {"bytes before the text start are not text", 3, 0, kBoth,
     {24, {{10, "0D 0A"}, {22, "41 42"}}}, {24, {{10, "0D 0A"}, {22, "41 42"}}}},
    {"cmnt: word and text, the LF moves the rest", 20, 0, kBoth,
     {70, {{28, "01"}, {34, "41 0D 0A 42"}, {65, "43 44 45 46 00"}}},
     {69, {{28, "80"}, {34, "41 0D 42"}, {64, "43 44 45 46 00"}}}},
    // Files without a plan keep their bytes.
    {"stock (42)", 42, 2, kBoth, {48, {{0, "01 02 0D 0A"}, {16, "80 01"}}}, {48, {{0, "01 02 0D 0A"}, {16, "80 01"}}}},
    {"ibox (44)", 44, 2, kBoth, {20, {{0, "01 02 0D 0A"}, {16, "80 01"}}}, {20, {{0, "01 02 0D 0A"}, {16, "80 01"}}}},
    {"shcut (47)", 47, 2, kBoth, {92, {{0, "01 02 0D 0A"}, {16, "80 01"}}}, {92, {{0, "01 02 0D 0A"}, {16, "80 01"}}}},
    {"file 0", 0, 2, kBoth, {64, {{0, "01 02 0D 0A"}, {16, "80 01"}}}, {64, {{0, "01 02 0D 0A"}, {16, "80 01"}}}},
    {"file -3", -3, 2, kBoth, {64, {{0, "01 02 0D 0A"}, {16, "80 01"}}}, {64, {{0, "01 02 0D 0A"}, {16, "80 01"}}}},
    {"file 48", 48, 2, kBoth, {64, {{0, "01 02 0D 0A"}, {16, "80 01"}}}, {64, {{0, "01 02 0D 0A"}, {16, "80 01"}}}},
};

TEST(DMAlterRec, ConvertsEachCaseToItsLayout) {
  for (const AlterCase& c : kAlterCases) {
    for (bool toFile : {false, true}) {
      // Skips the direction that a one-way case does not cover; a kBoth case equals neither value
      // and runs twice.
      if (c.way == (toFile ? kToHostOnly : kToFileOnly)) continue;
      SCOPED_TRACE(std::string(c.name) + (toFile ? " -> file" : " -> host"));
      const auto from = build(toFile ? c.host : c.file, c.kind);
      const auto to = build(toFile ? c.file : c.host, c.kind);
      RecordHandle record(from);
      RECCTL slot = slotFor(record.get(), c.member);
      // Copied before the call so that the fields the conversion must leave alone can be compared
      // afterwards.
      const RECCTL before = slot;

      EXPECT_EQ(DMAlterRec(&slot, toFile), DMError{});
      EXPECT_EQ(record.bytes(), to);
      EXPECT_EQ(slot.fSize, to.size());
      // Growing the record may move its block, but the slot must still hold the same handle.
      EXPECT_EQ(slot.fData, before.fData);
      EXPECT_EQ(slot.fFlags, before.fFlags);
      EXPECT_EQ(slot.fChangeStamp, before.fChangeStamp);
      EXPECT_EQ(slot.fRecordPos, before.fRecordPos);
      EXPECT_EQ(slot.fUseCount, before.fUseCount);
    }
  }
}

// The short lengths sit one or two bytes below what the plan needs. The "prtax" kind 34 word at 68
// ends at 72, so 71 is refused; kind 37 has two 4-byte numbers from 68, ending at 76, so 75 is
// refused. The "prcat" flag is in byte 16, so 16 bytes do not reach it.
struct RefusalCase {
  const char* name;
  std::uint32_t recordId;
  bool nullHandle;
  int member;
  std::uint16_t kind;
  std::uint32_t length;
  // Record ID 0 gives -9999 and the other refusals -1. The case with both ID 0 and a NULL handle
  // expects -9999, which pins the ID check ahead of the handle check.
  std::int16_t code;
};

// A refused record is left exactly as it was, and so is its size.
TEST(DMAlterRec, RefusesWithoutChangingTheRecord) {
  const RefusalCase cases[] = {
      {"record ID 0", 0, false, 23, 34, 128, -9999},
      {"record ID 0 with a NULL handle", 0, true, 23, 34, 128, -9999},
      {"NULL handle", 5, true, 23, 34, 128, -1},
      {"prtax kind 34 short of its word", 5, false, 23, 34, 71, -1},
      {"prtax kind 37 short of its second number", 5, false, 23, 37, 75, -1},
      {"cards too short to hold its kind", 5, false, 11, 15, 13, -1},
      {"prcat too short to hold its layout flag", 5, false, 24, 0, 16, -1},
      {"cmnt short of its word", 5, false, 20, 0, 31, -1},
      {"chacc short of its word", 5, false, 4, 0, 498, -1},
  };
  for (const RefusalCase& c : cases) {
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (toFile ? " -> file" : " -> host"));
      // 0D is not its own bit reversal (that is B0), so a bit-field conversion begun before the
      // refusal would show in the bytes.
      std::vector<std::uint8_t> bytes(c.length, 0x0D);
      if (c.length >= 14) codec::store_be16(bytes.data() + 12, c.kind);
      RecordHandle record(bytes);
      RECCTL slot = slotFor(c.nullHandle ? nullptr : record.get(), c.member);
      slot.fRecordID = c.recordId;

      EXPECT_EQ(DMAlterRec(&slot, toFile), (DMError{c.code, kDMAlterRecFunction, 0, 0}));
      EXPECT_EQ(record.bytes(), bytes);
      EXPECT_EQ(slot.fSize, 0xDEADu);
    }
  }
  // A NULL slot is answered with the same code as record ID 0.
  EXPECT_EQ(DMAlterRec(nullptr, true), (DMError{-9999, kDMAlterRecFunction, 0, 0}));
}

// The Handle cannot grow for the LFs: the record stays wholly in host
// layout, "cmnt"'s bit-field word included.
TEST(DMAlterRec, FailedGrowthLeavesTheRecordInHostLayout) {
  // The one CR, at byte 35, means the record must grow from 69 to 70 bytes. The word at 28 reads
  // 01 00 00 80 in file layout, so converting it before the growth succeeded would be visible
  // here.
  const auto host = build({69, {{28, "80 00 00 01"}, {34, "41 0D 42"}, {64, "43 00"}}}, 0);
  RecordHandle record(host);
  RECCTL slot = slotFor(record.get(), 20);

  // Failure is switched on only around the call, after the record's handle has been set up, and is
  // reset before the checks.
  foundation::heap_block_fail_after(0);
  const DMError result = DMAlterRec(&slot, true);
  foundation::heap_block_fail_reset();

  EXPECT_EQ(result, (DMError{-1, kDMAlterRecFunction, 0, 0}));
  EXPECT_EQ(record.bytes(), host);
  EXPECT_EQ(slot.fSize, 0xDEADu);
}

}  // namespace

namespace {

// The fix-up of one record from its file's rows alone, the plan selected
// for this very record: what a plan made once per file must give.
struct Reference {
  // Stays false when the plan refuses the record; `bytes` is then empty and not meant for
  // comparison.
  bool ok = false;
  std::vector<std::uint8_t> bytes;
};
Reference referenceFixup(int member, std::vector<std::uint8_t> bytes, bool toFile) {
  std::span<std::uint8_t> record(bytes);
  schema::RecordPlan plan;
  // Files 0 and 44 to 48 of the sweep have no plan and no text part, so their bytes pass through
  // unchanged and count as a success.
  const bool planned = member >= 1 && member <= schema::kLastPlannedMember;
  // The plan is selected while the record is still wholly in its source layout, because the place
  // of the "prcat" flag bit depends on the direction: 80 in host layout, 01 in file layout.
  if (planned && !schema::selectRecordPlan(member, record, toFile, plan)) return {};
  const int text = schema::textStart(member);
  if (toFile) {
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    const std::uint32_t lineFeeds = schema::countCarriageReturns(record, text);
    // The count is taken before growing, since insertLineFeeds needs the new size to be exactly
    // the old length plus that count. Resizing may move the vector's storage, so `record` must not
    // be used from here on; the calls below take `bytes` instead.
    bytes.resize(length + lineFeeds);
    // In "cmnt" the bit-field word ends at byte 31, ahead of the text at 34, so the LFs inserted
    // next do not shift it.
    if (planned) schema::convertBitFields(bytes, plan, true);
    if (lineFeeds > 0) schema::insertLineFeeds(bytes, length, text);
    if (planned && schema::isMultiKindFile(member)) schema::swapTailNumbers(bytes, plan);
    return {true, bytes};
  }
  if (planned) schema::convertBitFields(record, plan, false);
  // The removal closes up the text in place before the resize cuts off the stale tail. A file
  // without text has start -1 and must skip this step.
  if (text >= 0) bytes.resize(bytes.size() - schema::removeLineFeeds(record, text));
  if (planned && schema::isMultiKindFile(member)) {
    // Takes a new span because `record` still has the length from before the LFs were removed.
    schema::swapTailNumbers(std::span<std::uint8_t>(bytes), plan);
  }
  return {true, bytes};
}

}  // namespace

// Every member, kinds from the plans' rows and others, lengths on both
// sides of each plan's reach: the plan a file's records share, made once,
// converts as a plan selected for each record does, and refuses the same.
TEST(DMAlterRec, APlanMadeOncePerFileConvertsAsEachRecordsOwnPlan) {
  // Fixed lengths around the kind at bytes 12-13 and the flag at byte 16, plus some longer ones.
  // The loops below add lengths at the ends of the rows: the "prtax" kind 37 numbers end at 76,
  // giving 75 and 76.
  std::vector<std::uint32_t> lengths = {1, 11, 12, 13, 14, 16, 17, 40, 200, 832, 1500};
  for (const schema::SwapRunRow& row : schema::allSwapRunRows()) {
    lengths.push_back(row.end() - 1);
    lengths.push_back(row.end());
  }
  // One byte short of the area's end: the "items" area of 4 bytes at 112 gives 115. The next loop
  // does the same for the 4-byte words, so 96 gives 99.
  for (const schema::BitAreaRow& row : schema::allBitAreaRows()) lengths.push_back(row.start + row.length - 1u);
  for (const schema::MultiBitFieldRow& row : schema::allMultiBitFieldRows()) lengths.push_back(row.word + 3u);
  std::sort(lengths.begin(), lengths.end());
  // unique drops only neighbouring duplicates, so the list has to be sorted first.
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  std::uint32_t seed = 12345;
  // A linear congruential generator whose arithmetic wraps at 32 bits. The fixed seed makes a
  // failure repeatable, and bits 16-23 are taken because the lowest bits of such a generator
  // repeat after short periods.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int member = 0; member <= 48; ++member) {
    for (const std::uint32_t length : lengths) {
      // Kinds 2 and 5 have rows of their own in file 1. 0x8001 is negative when read as signed, so
      // it matches only the rows for every kind.
      for (const std::uint16_t kind : {std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{5}, std::uint16_t{0x8001}}) {
        std::vector<std::uint8_t> bytes(length);
        for (std::uint8_t& b : bytes) b = next();
        // Line ends among the texts, and the record kind where it fits.
        for (std::size_t at = 25; at < bytes.size(); at += 7) bytes[at] = at % 2 == 0 ? 0x0D : 0x0A;
        if (length >= 14) codec::store_be16(bytes.data() + 12, kind);
        for (const bool toFile : {false, true}) {
          SCOPED_TRACE("member " + std::to_string(member) + " length " + std::to_string(length) + " kind " +
                       std::to_string(kind) + (toFile ? " -> file" : " -> host"));
          const Reference expected = referenceFixup(member, bytes, toFile);
          if (!toFile) {
            std::vector<std::uint8_t> host = bytes;
            // Passed in as the record's length and read back as the converted one, which is
            // smaller when LFs were removed.
            auto size = static_cast<std::uint32_t>(host.size());
            const DMError result =
                DMAlterRecToHost(static_cast<std::int16_t>(member), 7, host.data(), &size);
            // ASSERT ends the whole sweep at the first mismatch, and the trace above names the
            // member, length, kind and direction.
            ASSERT_EQ(result.fErrorCode == 0, expected.ok);
            // The held record's conversion, which a member that changes
            // nothing toward host layout answers without the full walk.
            RecordHandle record(bytes);
            RECCTL slot = slotFor(record.get(), member);
            // Compares the whole error, not just its code; slotFor gives the slot record ID 7, the
            // same ID as passed to DMAlterRecToHost.
            ASSERT_EQ(DMAlterRec(&slot, false), result);
            if (!expected.ok) {
              EXPECT_EQ(host, bytes);
              EXPECT_EQ(record.bytes(), bytes);
              EXPECT_EQ(slot.fSize, 0xDEADu);
              continue;
            }
            // The buffer keeps its old length through the call, so the stale bytes past `size` are
            // cut before comparing.
            host.resize(size);
            ASSERT_EQ(host, expected.bytes);
            ASSERT_EQ(record.bytes(), expected.bytes);
            ASSERT_EQ(slot.fSize, expected.bytes.size());
          } else {
            // Toward file layout the record may grow by an LF per CR, so it is converted through
            // its handle rather than in a buffer of fixed size.
            RecordHandle record(bytes);
            RECCTL slot = slotFor(record.get(), member);
            ASSERT_EQ(DMAlterRec(&slot, true).fErrorCode == 0, expected.ok);
            if (!expected.ok) {
              EXPECT_EQ(record.bytes(), bytes);
              continue;
            }
            ASSERT_EQ(record.bytes(), expected.bytes);
            ASSERT_EQ(slot.fSize, expected.bytes.size());
          }
        }
      }
    }
  }
}
