#include "schema/record_fixup.h"

#include <algorithm>

#include "codec/byte_order.h"

namespace schema {
namespace {

constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;

constexpr std::uint8_t reverseBits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}
static_assert(reverseBits(0x80) == 0x01 && reverseBits(0x6D) == 0xB6 && reverseBits(0x14) == 0x28);

// reverseBits of each of the word's bytes at once: the masks keep every
// byte's bits within the byte.
constexpr std::uint32_t reverseBitsOfEachByte(std::uint32_t w) {
  w = (w & 0xF0F0F0F0u) >> 4 | (w & 0x0F0F0F0Fu) << 4;
  w = (w & 0xCCCCCCCCu) >> 2 | (w & 0x33333333u) << 2;
  return (w & 0xAAAAAAAAu) >> 1 | (w & 0x55555555u) << 1;
}
static_assert(reverseBitsOfEachByte(0x806D1401u) == 0x01B62880u);

// The areas are mostly bit-field words, so they go four bytes at a time.
void reverseAreaBits(std::span<std::uint8_t> record, const RecordPlan& plan) {
  for (const BitAreaRow& area : plan.areas) {
    if (!plan.applies(area.kind)) continue;
    std::uint8_t* b = record.subspan(area.start, area.length).data();
    std::uint8_t* const end = b + area.length;
    for (; end - b >= 4; b += 4) codec::store_le32(b, reverseBitsOfEachByte(codec::load_le32(b)));
    for (; b != end; ++b) *b = reverseBits(*b);
  }
}

// Allocation index n of a word is bit 31 - n of the word read most
// significant byte first, in either layout once the bytes are reversed.
void reverseMultiBitFields(std::span<std::uint8_t> record, const RecordPlan& plan) {
  for (const MultiBitFieldRow& field : plan.fields) {
    if (!plan.applies(field)) continue;
    std::uint8_t* word = record.data() + field.word;
    const std::uint32_t value = codec::load_be32(word);
    const unsigned low = 32u - field.firstBit - field.width;  // value bit of the field's last index
    const std::uint32_t mask = (field.width == 32 ? ~0u : ((1u << field.width) - 1u)) << low;
    std::uint32_t bits = (value & mask) >> low;
    std::uint32_t reversed = 0;
    for (unsigned m = 0; m < field.width; ++m, bits >>= 1) reversed = reversed << 1 | (bits & 1u);
    codec::store_be32(word, (value & ~mask) | reversed << low);
  }
}

}  // namespace

void convertBitFields(std::span<std::uint8_t> record, const RecordPlan& plan, bool toFile) {
  if (toFile) {
    reverseMultiBitFields(record, plan);
    reverseAreaBits(record, plan);
  } else {
    reverseAreaBits(record, plan);
    reverseMultiBitFields(record, plan);
  }
}

void swapTailNumbers(std::span<std::uint8_t> record, const RecordPlan& plan) {
  for (const SwapRunRow& run : plan.swaps) {
    if (!plan.applies(run.kind)) continue;
    codec::reverse_each(record.data() + run.start, run.width, run.count);
  }
}

std::uint32_t countCarriageReturns(std::span<const std::uint8_t> record, int textStart) {
  if (textStart < 0 || static_cast<std::size_t>(textStart) >= record.size()) return 0;
  return static_cast<std::uint32_t>(std::count(record.begin() + textStart, record.end(), kCR));
}

// Walking from the end moves every byte once, however many CRs there are.
void insertLineFeeds(std::span<std::uint8_t> grown, std::uint32_t length, int textStart) {
  if (textStart < 0 || static_cast<std::uint32_t>(textStart) >= length) return;
  std::size_t to = grown.size();
  for (std::size_t from = length; from > static_cast<std::size_t>(textStart) && to > from;) {
    const std::uint8_t b = grown[--from];
    if (b == kCR) grown[--to] = kLF;
    grown[--to] = b;
  }
}

std::uint32_t removeLineFeeds(std::span<std::uint8_t> record, int textStart) {
  if (textStart < 0 || static_cast<std::size_t>(textStart) >= record.size()) return 0;
  const auto text = record.subspan(static_cast<std::size_t>(textStart));
  const auto kept = std::remove(text.begin(), text.end(), kLF);
  return static_cast<std::uint32_t>(text.end() - kept);
}

}  // namespace schema
