/*
 * Fixes the wire format of messages by comparing them with bytes written out by hand. An element
 * is a type byte, a size word for the types of varying length, and the data; appending one also
 * updates the count and length in the header. Writers are checked through BytesOf, while readers
 * start from FromHex, so a mistake made alike on both sides cannot hide. GetNext and GetNextLong
 * share one cursor, so the order of reads matters. Later tests cover what IsValid and
 * IsMessageBuffered accept and how header changes show in the bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/c_pointer.h"
#include "foundation/handles.h"
#include "message/message.h"
#include "testing/hex_bytes.h"
#include "testing/message/message_bytes.h"

using message_testing::BytesOf;
using message_testing::FromHex;
using testing_support::hexBytes;

namespace {

// The write function wraps one call, so that writers with different argument types fit in one
// table; it passes on the writer's own result.
struct ElementCase {
  char const* name;
  std::function<bool(CMessage&)> write;
  char const* element_hex;  // the element after the header
};

TEST(MessageFormat, EachWriterAppendsTheExactElementAndUpdatesTheHeader) {
  static char const kThree[] = {'\x01', '\x02', '\x03'};
  // The C++ type of the argument picks the type byte, hence the casts: 'a' gives 02, an unsigned
  // char 01. The long forms have methods of their own and differ from the int forms only in that
  // byte. A string's size word counts its length prefix too, so "abc" has 3 + 1 = 4, while a
  // block's counts the data alone.
  ElementCase const cases[] = {
      {"unsigned char", [](CMessage& m) { return m.Add(static_cast<unsigned char>(0xAB)); }, "01 AB"},
      {"char", [](CMessage& m) { return m.Add('a'); }, "02 61"},
      {"unsigned short", [](CMessage& m) { return m.Add(static_cast<unsigned short>(0xBEEF)); }, "03 BEEF"},
      {"short", [](CMessage& m) { return m.Add(static_cast<short>(-2)); }, "04 FFFE"},
      {"bool true", [](CMessage& m) { return m.Add(true); }, "05 00000001"},
      {"bool false", [](CMessage& m) { return m.Add(false); }, "05 00000000"},
      {"unsigned int", [](CMessage& m) { return m.Add(0x01020304u); }, "06 01020304"},
      {"int", [](CMessage& m) { return m.Add(-1); }, "07 FFFFFFFF"},
      {"unsigned long", [](CMessage& m) { return m.AddULong(0x80000000u); }, "08 80000000"},
      {"long", [](CMessage& m) { return m.AddLong(250); }, "09 000000FA"},
      {"float", [](CMessage& m) { return m.Add(1.0f); }, "0A 3F800000"},
      {"double", [](CMessage& m) { return m.Add(-2.0); }, "0B C000000000000000"},
      {"string", [](CMessage& m) { return m.Add(CKVString("abc")); }, "0C 00000004 03 616263"},
      {"empty string", [](CMessage& m) { return m.Add(CKVString()); }, "0C 00000001 00"},
      {"file path", [](CMessage& m) { return m.Add(FileSpec("HD:A")); }, "0C 00000005 04 48443A41"},
      {"block", [](CMessage& m) { return m.Add(CPointer(kThree, 3)); }, "0D 00000003 010203"},
      {"empty block", [](CMessage& m) { return m.Add(CPointer()); }, "0D 00000000"},
      {"handle",
       [](CMessage& m) {
         // Only the first byte is set below, so the expected 00 relies on muAllocHandle giving
         // zeroed memory.
         char** h = muAllocHandle(2);
         (*h)[0] = 0x7F;
         bool const added = m.Add(h);
         // Disposed of before the message is examined, which holds only if Add copied the bytes.
         muDisposeHandle(h);
         return added;
       },
       "0E 00000002 7F00"},
      {"null handle", [](CMessage& m) { return m.Add(static_cast<char**>(nullptr)); }, "0E 00000000"},
      {"raw bytes", [](CMessage& m) { return m.Add(static_cast<void const*>(kThree), 2); }, "0F 00000002 0102"},
      {"null raw bytes", [](CMessage& m) { return m.Add(static_cast<void const*>(nullptr), 0); }, "0F 00000000"},
  };
  for (ElementCase const& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage m(7);
    ASSERT_TRUE(c.write(m));
    std::vector<std::uint8_t> const element = hexBytes(c.element_hex);
    std::vector<std::uint8_t> expected = hexBytes("00000007 00000001");
    // The length word covers the header as well: an int element of 5 bytes gives 12 + 5 = 17, or
    // 00000011.
    std::uint32_t const length = 12 + static_cast<std::uint32_t>(element.size());
    for (int shift : {24, 16, 8, 0}) expected.push_back(static_cast<std::uint8_t>(length >> shift));
    expected.insert(expected.end(), element.begin(), element.end());
    EXPECT_EQ(BytesOf(m), expected);
    EXPECT_TRUE(m.IsValid());
  }
}

TEST(MessageFormat, RequestAndReplyImages) {
  CMessage request(33);
  request.Add(static_cast<short>(11));
  EXPECT_EQ(BytesOf(request), hexBytes("00000021 00000001 0000000F 04 000B"));

  // The reply is built in the request's own message: emptied, ID kept.
  request.Empty();
  request.AddLong(250);
  EXPECT_EQ(BytesOf(request), hexBytes("00000021 00000001 00000011 09 000000FA"));

  request.Empty();
  EXPECT_EQ(BytesOf(request), hexBytes("00000021 00000000 0000000C"));
  EXPECT_TRUE(request.IsValid());

  // A negative ID makes a valid message; among the cases in these tests, the ID that is refused is
  // 0.
  CMessage no_handler(-2);
  EXPECT_EQ(BytesOf(no_handler), hexBytes("FFFFFFFE 00000000 0000000C"));
  EXPECT_TRUE(no_handler.IsValid());
}

TEST(MessageFormat, StringLengthFormsAtTheirBoundaries) {
  struct Case {
    int length;
    std::uint32_t size_word;
    char const* prefix_hex;
  };
  // Up to 254 the length takes one byte. FF announces a 16-bit length, used up to 65533, and FF
  // FFFF a 32-bit one, used from 65534 on. The size word is prefix plus text: 254 + 1 = 255, 255 +
  // 3 = 258, 65533 + 3 = 65536 and 65534 + 7 = 65541.
  Case const cases[] = {
      {254, 255, "FE"},
      {255, 258, "FF 00FF"},
      {65533, 65536, "FF FFFD"},
      {65534, 65541, "FF FFFF 0000FFFE"},
      {65535, 65542, "FF FFFF 0000FFFF"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(static_cast<std::size_t>(c.length), 'x');
    // Distinct end characters show a prefix of the wrong width, which would shift the text by some
    // bytes; a run of equal letters would hide it.
    text[0] = 'a';
    text.back() = 'z';
    CMessage m(1);
    ASSERT_TRUE(m.Add(CKVString(text.data(), c.length)));
    std::vector<std::uint8_t> const bytes = BytesOf(m);
    std::vector<std::uint8_t> const prefix = hexBytes(c.prefix_hex);
    // The 5 is the type byte and the size word, so the prefix starts at offset 17.
    ASSERT_EQ(bytes.size(), 12 + 5 + c.size_word);
    EXPECT_EQ(bytes[12], 0x0C);
    EXPECT_EQ(codec::load_be32(&bytes[13]), c.size_word);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 17, bytes.begin() + 17 + prefix.size()), prefix);
    EXPECT_EQ(bytes[17 + prefix.size()], 'a');
    EXPECT_EQ(bytes.back(), 'z');

    CKVString read;
    m.GetNext(read);
    EXPECT_EQ(read.GetSizeOfString(), c.length);
    EXPECT_EQ(std::string(static_cast<char const*>(read), read.GetSizeOfString()), text);
  }
}

TEST(MessageFormat, ReadersDecodeEachPrefixFormAsWritten) {
  // "ab" in the one-byte, 16-bit and 32-bit forms: a writer picks the form
  // by length, a reader takes whichever it finds.
  CMessage m = FromHex(
      "00000001 00000003 0000002C"
      "0C 00000003 02 6162"
      "0C 00000005 FF 0002 6162"
      "0C 00000009 FF FFFF 00000002 6162");
  // The elements take 8, 10 and 14 bytes, and 12 + 32 = 44 is the 2C in the length word.
  ASSERT_TRUE(m.IsValid());
  for (int i = 0; i < 3; ++i) {
    CKVString s;
    m.GetNext(s);
    EXPECT_EQ(s, "ab") << i;
  }
  EXPECT_FALSE(m.CanGetNext());
}

TEST(MessageFormat, FilePathsTravelAsStringsAndSetTheSpecification) {
  CMessage m = FromHex(
      "00000001 00000002 0000001B"
      "0C 00000005 04 48443A41"
      "07 00000001");
  ASSERT_TRUE(m.IsValid());
  FileSpec at;
  // Reading by index leaves the cursor alone, so the GetNext below still finds element 0.
  m.GetAt(0, at);
  EXPECT_STREQ(at, "HD:A");
  FileSpec next;
  m.GetNext(next);
  EXPECT_STREQ(next, "HD:A");
  // A non-string element gives the empty path and still moves the cursor.
  FileSpec none("HD:B");
  m.GetNext(none);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_FALSE(m.CanGetNext());
}

TEST(MessageFormat, ValidityAndBuffering) {
  struct Case {
    char const* name;
    char const* hex;
    bool valid;
    bool buffered;
  };
  // Buffered means at least 12 bytes are held and the length word equals their number. Valid also
  // needs an ID other than 0 and a count that suits the body: a body with count 0 is refused, yet
  // a header alone may claim three. Elements are not parsed, so a lone 00 passes with count 1. In
  // the two length cases 12 + 3 = 15 bytes are held, against words of 16 and 14.
  Case const cases[] = {
      {"empty reply", "00000005 00000000 0000000C", true, true},
      {"ID 0", "00000000 00000000 0000000C", false, true},
      {"header claims three elements", "00000005 00000003 0000000C", true, true},
      {"13 bytes, count 0", "00000005 00000000 0000000D 00", false, true},
      {"13 bytes, count 1", "00000005 00000001 0000000D 00", true, true},
      {"length word above the bytes held", "00000005 00000001 00000010 04000B", false, false},
      {"length word below the bytes held", "00000005 00000001 0000000E 04000B", false, false},
      {"11 bytes", "00000005 00000000 000000", false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage m = FromHex(c.hex);
    EXPECT_EQ(m.IsValid(), c.valid);
    EXPECT_EQ(m.IsMessageBuffered(), c.buffered);
  }

  // Null with no bytes still yields a full header; its ID of 0 is what makes it invalid.
  CMessage none(nullptr, 0);
  EXPECT_EQ(BytesOf(none), hexBytes("00000000 00000000 0000000C"));
  EXPECT_FALSE(none.IsValid());
}

TEST(MessageFormat, AMessageArrivingInPiecesIsValidOnlyWithItsLastByte) {
  std::vector<std::uint8_t> const whole = hexBytes("00000021 00000002 00000014 04 000B 09 000000FA");
  CMessage m(nullptr, 0);
  // Each pass hands over all bytes so far, because Assign replaces the contents and does not
  // append. From 12 bytes on the length word can be read, but it says 20 and at most 19 are held.
  for (std::size_t held = 1; held < whole.size(); ++held) {
    SCOPED_TRACE(held);
    m.Assign(whole.data(), held);
    EXPECT_FALSE(m.IsMessageBuffered());
    EXPECT_FALSE(m.IsValid());
  }
  m.Assign(whole.data(), whole.size());
  EXPECT_TRUE(m.IsValid());
  EXPECT_EQ(m.GetID(), 33);
  EXPECT_EQ(m.GetElements(), 2);
  short s = 0;
  std::int32_t l = 0;
  m.GetNext(s);
  m.GetNextLong(l);
  EXPECT_EQ(s, 11);
  EXPECT_EQ(l, 250);
}

// Assign copies into the block held when it has room, so bytes that lie in
// that block (the message's own, whole or its first part) are read before
// they are replaced, never after they are freed.
TEST(MessageFormat, AMessageAssignedItsOwnBytesKeepsThem) {
  std::vector<std::uint8_t> const whole = hexBytes("00000021 00000002 00000014 04 000B 09 000000FA");
  CMessage m(whole.data(), whole.size());
  m.Assign(m.GetBuffer(), m.GetLength());
  EXPECT_EQ(BytesOf(m), whole);
  EXPECT_TRUE(m.IsValid());
  // The header that is kept still states 20 bytes and two elements, so the count reads 2 although
  // the body is gone.
  m.Assign(m.GetBuffer(), CMessage::kHeaderSize);
  EXPECT_EQ(BytesOf(m), std::vector<std::uint8_t>(whole.begin(), whole.begin() + CMessage::kHeaderSize));
  EXPECT_EQ(m.GetID(), 33);
  EXPECT_EQ(m.GetElements(), 2);
  EXPECT_FALSE(m.IsMessageBuffered());
}

TEST(MessageFormat, HeaderOperationsKeepFieldsAndHeaderInStep) {
  CMessage m(nullptr, 0);
  m.SetID(45);
  EXPECT_EQ(BytesOf(m), hexBytes("0000002D 00000000 0000000C"));
  m.Add(static_cast<unsigned char>(1));
  // Changes the count alone. One element is held, so the length stays 12 + 2 = 14, or 0E.
  m.SetElements(3);
  m.SetID(-2);
  EXPECT_EQ(BytesOf(m), hexBytes("FFFFFFFE 00000003 0000000E 01 01"));
  EXPECT_EQ(m.GetID(), -2);
  EXPECT_EQ(m.GetElements(), 3);

  CMessage copy(m);
  EXPECT_EQ(BytesOf(copy), BytesOf(m));
  EXPECT_EQ(copy.GetID(), -2);

  // Appending to a received message whose count is the largest one.
  CMessage received = FromHex("00000001 7FFFFFFF 0000000C");
  // Add succeeds even here: the count goes from 7FFFFFFF to 80000000, which reads as negative, and
  // it is IsValid that then refuses the message.
  ASSERT_TRUE(received.Add('a'));
  EXPECT_EQ(BytesOf(received), hexBytes("00000001 80000000 0000000E 02 61"));
  EXPECT_FALSE(received.IsValid());
}

}  // namespace
