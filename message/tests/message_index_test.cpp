/*
 * Exercises access to elements by position: reads, ranges, replacement and appending a whole
 * message. Most tests start from the same three elements, whose offsets are the basis of the
 * expected ranges. Reads by index leave the cursor alone, while GetNext moves it. SetAt and Add
 * keep the header's count and length right, whereas AddTypeID and ReplaceBytes change only the
 * bytes and need SetElements and SetStreamSize afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "message/message.h"
#include "testing/hex_bytes.h"
#include "testing/message/message_bytes.h"

using message_testing::BytesOf;
using testing_support::hexBytes;

namespace {

// int 5, string "ab", short 7: elements at 12 (5 bytes), 17 (8), 25 (3).
CMessage ThreeElements() {
  CMessage m(9);
  m.Add(5);
  m.Add(CKVString("ab"));
  m.Add(static_cast<short>(7));
  return m;
}

TEST(MessageIndex, ReadsByIndexWithoutMovingTheCursor) {
  CMessage m = ThreeElements();
  short s = 0;
  CKVString text;
  int i = 0;
  m.GetAt(2, s);
  m.GetAt(1, text);
  m.GetAt(0, i);
  EXPECT_EQ(s, 7);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(i, 5);
  EXPECT_EQ(m.GetCurrentIndex(), 0);

  // Type 0 is the answer for an index with no element.
  EXPECT_EQ(m.GetElementTypeAt(1), 12);
  EXPECT_EQ(m.GetElementTypeAt(3), 0);
  EXPECT_EQ(m.GetElementTypeAt(-1), 0);
  EXPECT_TRUE(m.IsValidGetIndex(2));
  EXPECT_FALSE(m.IsValidGetIndex(3));
  // An index to set may equal the count, which appends; an index to get may not.
  EXPECT_TRUE(m.IsValidSetIndex(3));
  EXPECT_FALSE(m.IsValidSetIndex(-1));

  m.SetCurrentIndex(2);
  m.GetNext(s);
  EXPECT_EQ(s, 7);
  m.SetCurrentIndex(1);
  m.SetCurrentIndex(5);  // outside: stays on 1
  m.GetNext(text);
  EXPECT_EQ(text, "ab");
}

TEST(MessageIndex, RangesOfElementsAndTheirParts) {
  CMessage m = ThreeElements();
  struct Case {
    std::int32_t index;
    MessageRange range;
    std::uint8_t type;
  };
  Case const cases[] = {
      {0, {12, 5}, 7}, {1, {17, 8}, 12}, {2, {25, 3}, 4}, {3, {12, 0}, 0}, {-1, {12, 0}, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.index);
    MessageRange range;
    // Starts at a value that no case expects, so a type left unwritten is noticed.
    std::uint8_t type = 99;
    m.GetRangeAndType(c.index, range, type);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(type, c.type);
  }
  MessageRange const string_range{17, 8};
  EXPECT_EQ(m.GetRangeOfType(string_range), (MessageRange{17, 1}));
  EXPECT_EQ(m.GetRangeOfSize(string_range), (MessageRange{18, 4}));
  // The string's data range includes its prefix byte: 02 61 62 is 3 bytes. The short has no size
  // word, so its size range is empty and sits where its data starts.
  EXPECT_EQ(m.GetRangeOfData(string_range), (MessageRange{22, 3}));
  MessageRange const short_range{25, 3};
  EXPECT_EQ(m.GetRangeOfSize(short_range), (MessageRange{26, 0}));
  EXPECT_EQ(m.GetRangeOfData(short_range), (MessageRange{26, 2}));

  m.SetCurrentIndex(1);
  EXPECT_EQ(m.GetCurrentRange(), string_range);
  m.SetCurrentIndex(2);
  short s = 0;
  m.GetNext(s);
  // Past the last element the current range is the same empty one that a bad index gives.
  EXPECT_EQ(m.GetCurrentRange(), (MessageRange{12, 0}));

  std::uint8_t data[3] = {};
  EXPECT_TRUE(m.GetBufferData(m.GetRangeOfData(string_range), data));
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 3), hexBytes("02 6162"));
  // The message is 28 bytes long and this range would end at 29.
  EXPECT_FALSE(m.GetBufferData({26, 3}, data));
  EXPECT_FALSE(m.GetBufferData({12, 1}, nullptr));
}

TEST(MessageIndex, SetAtPastTheEndFillsWithZeroCharacters) {
  CMessage m(1);
  m.Add(static_cast<unsigned char>(0xAA));
  // Indexes 1 and 2 get a filler of 2 bytes each: 12 + 2 + 4 + 3 = 21, or 15 in hex.
  ASSERT_TRUE(m.SetAt(3, static_cast<short>(0x1234)));
  EXPECT_EQ(BytesOf(m), hexBytes("00000001 00000004 00000015 01AA 0200 0200 04 1234"));
  EXPECT_TRUE(m.IsValid());

  CMessage long_at(1);
  ASSERT_TRUE(long_at.SetLongAt(1, -1));
  EXPECT_EQ(BytesOf(long_at), hexBytes("00000001 00000002 00000013 0200 09 FFFFFFFF"));
  EXPECT_FALSE(long_at.SetAt(-1, 5));
}

TEST(MessageIndex, SetAtInsideReplacesTheElement) {
  CMessage m = ThreeElements();
  short s = 0;
  m.SetCurrentIndex(2);
  // The new string element has 9 bytes instead of 8, so the short moves from offset 25 to 26 and
  // the length becomes 29, or 1D.
  ASSERT_TRUE(m.SetAt(1, CKVString("xyz")));
  EXPECT_EQ(BytesOf(m), hexBytes("00000009 00000003 0000001D 07 00000005 0C 00000004 03 78797A 04 0007"));
  // The cursor stays on its index, now at the element's new offset.
  m.GetNext(s);
  EXPECT_EQ(s, 7);
  ASSERT_TRUE(m.SetAt(0, static_cast<unsigned char>(1)));
  EXPECT_EQ(BytesOf(m), hexBytes("00000009 00000003 0000001A 01 01 0C 00000004 03 78797A 04 0007"));
}

TEST(MessageIndex, TypeByteAndPatchedBytesLeaveTheHeaderToTheCaller) {
  CMessage m(4);
  ASSERT_TRUE(m.AddTypeID(MessageElementType::kLong));
  // GetLength counts the bytes held, 13 by now, though the length word still says 12. An empty
  // range there appends.
  ASSERT_TRUE(m.ReplaceBytes(MessageRange{m.GetLength(), 0}, std::int32_t{0x01020304}));
  EXPECT_EQ(BytesOf(m), hexBytes("00000004 00000000 0000000C 09 01020304"));
  EXPECT_FALSE(m.IsValid());
  m.SetElements(1);
  m.SetStreamSize();
  EXPECT_TRUE(m.IsValid());
  std::int32_t l = 0;
  m.GetNextLong(l);
  EXPECT_EQ(l, 0x01020304);

  // Replacing a range with bytes of another length moves what follows; the
  // length word still says 17 of the 15 bytes now held.
  ASSERT_TRUE(m.ReplaceBytes(MessageRange{13, 4}, CKVString("ab")));
  EXPECT_EQ(BytesOf(m), hexBytes("00000004 00000001 00000011 09 6162"));
  // With 15 bytes held, a range may neither end nor start beyond 15; an empty range at exactly 15
  // appends.
  EXPECT_FALSE(m.ReplaceBytes(MessageRange{14, 2}, '\0'));
  EXPECT_FALSE(m.ReplaceBytes(MessageRange{16, 0}, '\0'));
  EXPECT_TRUE(m.ReplaceBytes(MessageRange{15, 0}, '!'));
  EXPECT_EQ(m.GetLength(), 16u);
}

TEST(MessageIndex, AddingAMessageAppendsItsElements) {
  CMessage m(2);
  m.Add(true);
  CMessage other = ThreeElements();
  // Only the elements are taken over, not the other header: 12 + 5 + 16 = 33, or 21 in hex.
  ASSERT_TRUE(m.Add(other));
  EXPECT_EQ(BytesOf(m), hexBytes("00000002 00000004 00000021 05 00000001 07 00000005 0C 00000003 02 6162 04 0007"));
  // Source and target are one message here, so the three elements must be added once, even though
  // the buffer and count grow.
  ASSERT_TRUE(other.Add(other));
  EXPECT_EQ(other.GetElements(), 6);
  EXPECT_TRUE(other.IsValid());
  short s = 0;
  other.GetAt(5, s);
  EXPECT_EQ(s, 7);
}

}  // namespace
