/*
 * Pins the byte-order functions to literal byte sequences, so the expected results do not depend
 * on the processor running the test. Loads, stores and floats are compared with values written out
 * by hand. The in-place reversal is checked on short runs first, and reverse_each is then held
 * against reverse_bytes as its reference.
 */
#include "codec/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::array<std::uint8_t, 8>;

TEST(ByteOrder, LoadsReadTheDocumentedByteOrder) {
  const Bytes b{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(codec::load_be16(b.data()), 0x0123u);
  EXPECT_EQ(codec::load_le16(b.data()), 0x2301u);
  EXPECT_EQ(codec::load_be32(b.data()), 0x01234567u);
  EXPECT_EQ(codec::load_le32(b.data()), 0x67452301u);
  EXPECT_EQ(codec::load_be64(b.data()), 0x0123456789ABCDEFull);
  EXPECT_EQ(codec::load_le64(b.data()), 0xEFCDAB8967452301ull);
}

TEST(ByteOrder, StoresWriteTheDocumentedBytes) {
  struct Case {
    int width;
    bool big;
    std::uint64_t value;
    Bytes expected;
  };
  const Case cases[] = {
      {2, true, 0xBEEF, {0xBE, 0xEF}},
      {2, false, 0xBEEF, {0xEF, 0xBE}},
      {4, true, 0xDEADBEEF, {0xDE, 0xAD, 0xBE, 0xEF}},
      {4, false, 0xDEADBEEF, {0xEF, 0xBE, 0xAD, 0xDE}},
      {8, true, 0x0102030405060708, {1, 2, 3, 4, 5, 6, 7, 8}},
      {8, false, 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    // Zeroed because expected is zero past the width too: a 2-byte store that also wrote a nonzero
    // third byte would fail.
    Bytes out{};
    switch (c.width) {
      case 2: c.big ? codec::store_be16(out.data(), static_cast<std::uint16_t>(c.value))
                    : codec::store_le16(out.data(), static_cast<std::uint16_t>(c.value)); break;
      case 4: c.big ? codec::store_be32(out.data(), static_cast<std::uint32_t>(c.value))
                    : codec::store_le32(out.data(), static_cast<std::uint32_t>(c.value)); break;
      default: c.big ? codec::store_be64(out.data(), c.value) : codec::store_le64(out.data(), c.value);
    }
    EXPECT_EQ(out, c.expected) << "width " << c.width << (c.big ? " be" : " le");
  }
}

TEST(ByteOrder, FloatsTravelAsIeeeBitPatterns) {
  Bytes out{};
  codec::store_be_f64(out.data(), 1.0);
  // 1.0 has sign 0, biased exponent 1023 (0x3FF) and a zero fraction.
  EXPECT_EQ(out, (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(codec::load_be_f64(out.data()), 1.0);
  codec::store_le_f32(out.data(), -2.0f);
  EXPECT_EQ(out[0], 0x00);
  // -2.0f is 0xC0000000, so its only nonzero byte comes last in little-endian order.
  EXPECT_EQ(out[3], 0xC0);
  EXPECT_EQ(codec::load_le_f32(out.data()), -2.0f);
}

TEST(ByteOrder, ReverseBytesHandlesOddEvenAndEmptyRuns) {
  Bytes b{1, 2, 3, 4, 5, 6, 7, 8};
  codec::reverse_bytes(b.data(), 3);
  EXPECT_EQ(b, (Bytes{3, 2, 1, 4, 5, 6, 7, 8}));
  // Works on the result of the 3-byte run, so the 3, 2, 1 at the front ends up as 1, 2, 3 at the
  // back.
  codec::reverse_bytes(b.data(), 8);
  EXPECT_EQ(b, (Bytes{8, 7, 6, 5, 4, 1, 2, 3}));
  codec::reverse_bytes(b.data(), 0);
  codec::reverse_bytes(b.data(), 1);
  EXPECT_EQ(b[0], 8);
}

// Each field reversed at once gives what reversing its bytes one by one
// gives, for the widths of numbers and others, and nothing past the fields.
TEST(ByteOrder, ReverseEachReversesEveryFieldAsReverseBytesDoes) {
  struct Case {
    std::size_t width;
    std::size_t count;
  };
  // Widths 2, 4 and 8 have loops of their own and the others fall to reverse_bytes; width 0 and
  // count 0 must change nothing.
  for (const Case c : {Case{2, 5}, Case{4, 3}, Case{8, 2}, Case{3, 4}, Case{1, 6}, Case{0, 3}, Case{8, 0}}) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", count " << c.count);
    std::vector<std::uint8_t> each(40), one_by_one(40);
    for (std::size_t i = 0; i < each.size(); ++i) each[i] = one_by_one[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Starting at byte 1 puts the first field at an odd offset and leaves byte 0, like the bytes
    // past the last field, to show stray writes.
    codec::reverse_each(each.data() + 1, c.width, c.count);
    for (std::size_t f = 0; f < c.count; ++f) codec::reverse_bytes(one_by_one.data() + 1 + f * c.width, c.width);
    EXPECT_EQ(each, one_by_one);
  }
}

}  // namespace
