#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/c_pointer.h"
#include "foundation/handles.h"
#include "message/message.h"
#include "testing/hex_bytes.h"
#include "testing/message/message_bytes.h"

using message_testing::FromHex;
using testing_support::hexBytes;

namespace {

TEST(MessageReading, EveryTypeReadsBackInOrder) {
  static char const kBlock[] = {'\x09', '\x08', '\x07'};
  CMessage m(12);
  char** handle = muAllocHandle(4);
  std::memcpy(*handle, "\x01\x02\x03\x04", 4);
  m.Add(static_cast<unsigned char>(200));
  m.Add('c');
  m.Add(static_cast<unsigned short>(65000));
  m.Add(static_cast<short>(-300));
  m.Add(true);
  m.Add(4000000000u);
  m.Add(-70000);
  m.AddULong(3000000000u);
  m.AddLong(-5);
  m.Add(0.5f);
  m.Add(3.25);
  m.Add(CKVString("text"));
  m.Add(CPointer(kBlock, 3));
  m.Add(handle);
  m.Add(static_cast<void const*>(kBlock), 2);
  muDisposeHandle(handle);

  // Read from a copy of the bytes, as the server does with a request.
  CMessage r(m.GetBuffer(), m.GetLength());
  ASSERT_TRUE(r.IsValid());
  unsigned char uc = 0;
  char c = 0;
  unsigned short us = 0;
  short s = 0;
  bool b = false;
  unsigned int ui = 0;
  int i = 0;
  std::uint32_t ul = 0;
  std::int32_t l = 0;
  float f = 0;
  double d = 0;
  CKVString text;
  CPointer block;
  char** h = nullptr;
  char raw[2] = {};
  r.GetNext(uc);
  r.GetNext(c);
  r.GetNext(us);
  r.GetNext(s);
  r.GetNext(b);
  r.GetNext(ui);
  r.GetNext(i);
  r.GetNextULong(ul);
  r.GetNextLong(l);
  r.GetNext(f);
  r.GetNext(d);
  r.GetNext(text);
  r.GetNext(block);
  r.GetNext(h);
  EXPECT_TRUE(r.IsLastCurrentIndex());
  r.GetNext(raw, sizeof raw);
  EXPECT_FALSE(r.CanGetNext());

  EXPECT_EQ(uc, 200);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(us, 65000);
  EXPECT_EQ(s, -300);
  EXPECT_TRUE(b);
  EXPECT_EQ(ui, 4000000000u);
  EXPECT_EQ(i, -70000);
  EXPECT_EQ(ul, 3000000000u);
  EXPECT_EQ(l, -5);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(d, 3.25);
  EXPECT_EQ(text, "text");
  ASSERT_EQ(block.SizeOf(), 3u);
  EXPECT_EQ(std::memcmp(block.GetData(), kBlock, 3), 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(muHandleSize(h), 4);
  EXPECT_EQ(std::memcmp(*h, "\x01\x02\x03\x04", 4), 0);
  muDisposeHandle(h);
  EXPECT_EQ(std::memcmp(raw, kBlock, 2), 0);
}

TEST(MessageReading, PastTheLastElementEveryReaderYieldsNothing) {
  // One short, then reads beyond it; and a header alone that claims three.
  for (char const* hex : {"00000001 00000001 0000000F 04 000B", "00000001 00000003 0000000C"}) {
    SCOPED_TRACE(hex);
    CMessage m = FromHex(hex);
    ASSERT_TRUE(m.IsValid());
    if (m.GetLength() > 12) {
      short s = 0;
      m.GetNext(s);
      EXPECT_EQ(s, 11);
    }
    int i = 7;
    bool b = true;
    double d = 1;
    CKVString text("old");
    CPointer block("x", 1);
    char** h = reinterpret_cast<char**>(&i);
    std::uint8_t destination[4] = {1, 2, 3, 4};
    m.GetNext(i);
    m.GetNext(b);
    m.GetNext(d);
    m.GetNext(text);
    m.GetNext(block);
    m.GetNext(h);
    m.GetNext(destination, sizeof destination);
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(destination, destination + 4), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(m.GetCurrentElementType(), 0);
  }
}

TEST(MessageReading, WrongKindsAreReadLeniently) {
  // A short, an int, a ten-byte raw element, a thirty-byte one, a string.
  CMessage m(3);
  m.Add(static_cast<short>(4));
  m.Add(0x000B0000);
  std::uint8_t ten[10];
  std::uint8_t thirty[30];
  for (int k = 0; k < 30; ++k) {
    if (k < 10) ten[k] = static_cast<std::uint8_t>(0xA0 + k);
    thirty[k] = 0x55;
  }
  m.Add(static_cast<void const*>(ten), 10);
  m.Add(static_cast<void const*>(thirty), 30);
  m.Add(CKVString("s"));

  // A string reader on a fixed type gives empty and still moves on.
  CKVString text("old");
  m.GetNext(text);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(m.GetCurrentIndex(), 1);
  // A fixed reader takes its own width after the type byte.
  short s = 0;
  m.GetNext(s);
  EXPECT_EQ(s, 11);
  // The raw-bytes reader copies a shorter element and leaves the rest.
  std::uint8_t destination[24];
  std::memset(destination, 0xEE, sizeof destination);
  m.GetNext(destination, sizeof destination);
  EXPECT_EQ(std::memcmp(destination, ten, 10), 0);
  EXPECT_EQ(destination[10], 0xEE);
  EXPECT_EQ(destination[23], 0xEE);
  // ... and zero-fills for one too long.
  m.GetNext(destination, sizeof destination);
  EXPECT_EQ(std::vector<std::uint8_t>(destination, destination + 24), std::vector<std::uint8_t>(24, 0));
  // A block reader takes any variable-size element, a string's included.
  CPointer block;
  m.GetNext(block);
  EXPECT_EQ(block.SizeOf(), 2u);
  EXPECT_FALSE(m.CanGetNext());

  // Block and Handle readers on a fixed type give empty and null.
  CMessage fixed(3);
  fixed.Add(5);
  fixed.Add(6);
  char** h = nullptr;
  fixed.GetNext(block);
  fixed.GetNext(h);
  EXPECT_TRUE(block.IsEmpty());
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(fixed.CanGetNext());
}

// Elements whose lengths point outside their element or the message. The
// string reader yields nothing; the short 00 0B behind a bad element that itself
// lies inside the message still reads as 11, while an element that reaches
// past the bytes ends the reading.
TEST(MessageReading, LengthsThatReachOutsideTheirElementOrMessageReadAsNothing) {
  struct Case {
    char const* name;
    char const* hex;
    short next_short;
  };
  Case const cases[] = {
      {"string length beyond its element", "00000001 00000002 00000016 0C 00000002 05 61 04 000B", 11},
      {"32-bit string length near 2^32", "00000001 00000002 0000001B 0C 00000007 FF FFFF FFFFFFFF 04 000B", 11},
      {"16-bit form cut short", "00000001 00000002 00000016 0C 00000002 FF 00 04 000B", 11},
      {"size word near 2^32", "00000001 00000002 00000015 0F FFFFFFFE 00 04 000B", 0},
      {"size word all ones", "00000001 00000002 00000014 0D FFFFFFFF 04 000B", 0},
      {"size word cut off", "00000001 00000002 0000000F 0E 0000", 0},
      {"fixed element cut off", "00000001 00000002 0000000E 07 00", 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage const m = FromHex(c.hex);
    ASSERT_TRUE(m.IsMessageBuffered());
    CKVString text("old");
    CPointer block("x", 1);
    char** h = nullptr;
    int i = 9;
    m.GetAt(0, text);
    EXPECT_TRUE(text.IsEmpty());
    if (c.next_short == 0) {
      // The element itself reaches past the message: no bytes of it at all.
      m.GetAt(0, block);
      m.GetAt(0, h);
      EXPECT_TRUE(block.IsEmpty());
      EXPECT_EQ(h, nullptr);
    }
    if (m.GetElementTypeAt(0) == 7) {
      m.GetAt(0, i);
      EXPECT_EQ(i, 0);
    }

    CMessage reader = m;
    reader.GetNext(text);
    short s = 0;
    reader.GetNext(s);
    EXPECT_EQ(s, c.next_short);
    EXPECT_FALSE(reader.CanGetNext());
  }
}

TEST(MessageReading, ACountFarAboveTheBytesDoesNotKeepAReaderGoing) {
  // Count 2^31 - 1 over three one-byte elements of an unknown type: not a
  // valid message, and still no reader keeps going over it.
  CMessage m = FromHex("00000001 7FFFFFFF 0000000F 00 00 00");
  EXPECT_FALSE(m.IsValid());
  int reads = 0;
  while (m.CanGetNext()) {
    unsigned char byte = 1;
    m.GetNext(byte);
    ASSERT_LT(++reads, 10);
  }
  EXPECT_EQ(reads, 4);
  // Random access ends its walk at the end of the bytes too.
  EXPECT_EQ(m.GetElementTypeAt(0x7FFFFFFE), 0);
  EXPECT_TRUE(m.GetElement(3).IsNull());
  EXPECT_FALSE(m.GetElement(2).IsNull());
}

}  // namespace
