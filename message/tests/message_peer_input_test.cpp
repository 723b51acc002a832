// What a peer's message can make this side do: counts that the bytes cannot
// hold, indexes far past the end, and indexed reads over many elements. The
// work is bounded by counted element steps and bytes, never by wall time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "message/message.h"
#include "message/receive_settings.h"
#include "testing/hex_bytes.h"
#include "testing/message/message_bytes.h"

using message_testing::BytesOf;
using message_testing::FromHex;
using testing_support::hexBytes;

namespace {

// Receives hex as a reply from a peer that then closes.
bool ReceiveFromPeer(char const* hex, CMessage& m) {
  int fds[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  std::vector<std::uint8_t> const bytes = hexBytes(hex);
  bool const written = write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fds[1]);
  bool const received = written && m.Receive(fds[0]);
  close(fds[0]);
  return received;
}

// The receive cap bounds the filler of SetAt; each test starts from the
// defaults and leaves them behind.
class MessagePeerInput : public testing::Test {
 protected:
  void SetUp() override { SetReceiveSettings(ReceiveSettings{}); }
  void TearDown() override { SetReceiveSettings(ReceiveSettings{}); }
  static void SetCap(std::uint32_t cap) {
    ReceiveSettings settings;
    settings.max_message_length = cap;
    SetReceiveSettings(settings);
  }
};

TEST_F(MessagePeerInput, CountsThatTheBytesCannotHoldAreRefusedOnArrival) {
  struct Case {
    char const* name;
    char const* hex;
    bool accepted;
  };
  Case const cases[] = {
      {"count -20,000,000 with one element", "00000005 FECED300 0000000E 0200", false},
      {"count INT_MIN on a header alone", "00000005 80000000 0000000C", false},
      {"count -1 on a header alone", "00000005 FFFFFFFF 0000000C", false},
      {"one element per body byte", "00000005 00000004 00000010 02000200", true},
      {"one more element than body bytes", "00000005 00000005 00000010 02000200", false},
      {"the largest count on two body bytes", "00000005 7FFFFFFF 0000000E 0200", false},
      {"a header alone claiming three", "00000005 00000003 0000000C", true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromHex(c.hex).IsValid(), c.accepted);
    CMessage received(5);
    EXPECT_EQ(ReceiveFromPeer(c.hex, received), c.accepted);
    if (!c.accepted) {
      // Refused as any malformed reply is: emptied, the request's ID kept.
      EXPECT_EQ(BytesOf(received), hexBytes("00000005 00000000 0000000C"));
    }
  }
}

TEST_F(MessagePeerInput, SetAtFarPastTheEndIsRefusedWithTheMessageUnchanged) {
  struct Case {
    char const* name;
    char const* hex;
    std::int32_t index;
    bool past_the_end;
  };
  Case const cases[] = {
      // A negative count is no end to fill from, however near the index.
      {"count -20,000,000, index 0", "00000005 FECED300 0000000E 0200", 0, true},
      {"count INT_MIN, index 0", "00000005 80000000 0000000C", 0, true},
      // 2^31 fillers would be 4 GiB, past the 1 GiB cap.
      {"one element, index INT_MAX", "00000005 00000001 0000000E 0200", INT32_MAX, true},
      {"a header claiming three, index INT_MAX", "00000005 00000003 0000000C", INT32_MAX, true},
      // Inside the count but not inside the bytes; the length word that
      // differs from the bytes held stays as it was too.
      {"a header claiming three, index 1", "00000005 00000003 0000000C", 1, false},
      {"length word off, index 1", "00000005 00000002 00000099 0200", 1, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage m = FromHex(c.hex);
    std::vector<std::uint8_t> const before = BytesOf(m);
    std::int32_t const count = m.GetElements();
    std::uint64_t const steps = CMessage::GetElementSteps();
    EXPECT_FALSE(m.SetAt(c.index, static_cast<short>(7)));
    EXPECT_FALSE(m.SetLongAt(c.index, 7));
    EXPECT_EQ(m.FillupToIndex(c.index), !c.past_the_end);
    EXPECT_EQ(BytesOf(m), before);
    EXPECT_EQ(m.GetElements(), count);
    // A refused fill steps over nothing; a replacement walks what is there.
    EXPECT_LE(CMessage::GetElementSteps() - steps, c.past_the_end ? 0u : 2u * (m.GetLength() - 11u));
  }
}

TEST_F(MessagePeerInput, TheFillerStopsAtTheReceiveCap) {
  SetCap(100);
  // 12 header bytes and 44 fillers of 2 bytes reach the cap exactly; the
  // value set may pass it, as any Add may.
  CMessage m(1);
  ASSERT_TRUE(m.SetAt(44, static_cast<short>(0x0102)));
  EXPECT_EQ(m.GetElements(), 45);
  EXPECT_EQ(m.GetLength(), 103u);
  EXPECT_TRUE(m.IsValid());
  char filler = 'x';
  m.GetAt(43, filler);
  EXPECT_EQ(filler, '\0');
  EXPECT_EQ(m.GetElementTypeAt(43), 2);
  short value = 0;
  m.GetAt(44, value);
  EXPECT_EQ(value, 0x0102);

  CMessage over(1);
  EXPECT_FALSE(over.SetAt(45, static_cast<short>(1)));
  EXPECT_EQ(BytesOf(over), hexBytes("00000001 00000000 0000000C"));
}

// 40,000 elements of varying size, as they would arrive from a peer.
CMessage ManyElements(std::int32_t n) {
  CMessage m(7);
  for (std::int32_t i = 0; i < n; ++i) {
    if (i % 3 == 0) {
      m.Add(i);
    } else if (i % 3 == 1) {
      m.Add(static_cast<short>(i));
    } else {
      m.Add(CKVString(i % 2 == 0 ? "even" : "odd"));
    }
  }
  return CMessage(m.GetBuffer(), m.GetLength());
}

TEST_F(MessagePeerInput, IndexedReadsStepOverEachElementABoundedNumberOfTimes) {
  constexpr std::int32_t kElements = 40000;
  CMessage const m = ManyElements(kElements);
  ASSERT_TRUE(m.IsValid());

  std::uint64_t const before = CMessage::GetElementSteps();
  for (std::int32_t i = 0; i < kElements; ++i) {
    // Read twice: the repeated index costs no step.
    for (int twice = 0; twice < 2; ++twice) {
      if (i % 3 == 0) {
        int v = -1;
        m.GetAt(i, v);
        ASSERT_EQ(v, i);
      } else if (i % 3 == 1) {
        short v = -1;
        m.GetAt(i, v);
        ASSERT_EQ(v, static_cast<short>(i));
      } else {
        CKVString v;
        m.GetAt(i, v);
        ASSERT_EQ(v, i % 2 == 0 ? "even" : "odd");
      }
    }
  }
  EXPECT_LE(CMessage::GetElementSteps() - before, std::uint64_t{kElements});

  // Moving the cursor by index costs the same.
  CMessage cursor = m;
  std::uint64_t const seated = CMessage::GetElementSteps();
  for (std::int32_t i = 0; i < kElements; ++i) cursor.SetCurrentIndex(i);
  EXPECT_LE(CMessage::GetElementSteps() - seated, std::uint64_t{kElements});
  EXPECT_EQ(cursor.GetCurrentElementType(), 7);  // 39,999 is an int

  // A count of one element per body byte while only the first 1000 fit:
  // past them, each read finds no element at once.
  std::vector<std::uint8_t> claimed = hexBytes("00000007 000007D1 00000000");
  for (int i = 0; i < 1000; ++i) {
    claimed.push_back(0x02);
    claimed.push_back(0x00);
  }
  claimed.push_back(0x0C);  // a string without its size word
  claimed[11] = static_cast<std::uint8_t>(claimed.size());
  claimed[10] = static_cast<std::uint8_t>(claimed.size() >> 8);
  CMessage const short_of_elements(claimed.data(), claimed.size());
  ASSERT_TRUE(short_of_elements.IsValid());
  std::uint64_t const walked = CMessage::GetElementSteps();
  for (std::int32_t i = 0; i < short_of_elements.GetElements(); ++i) {
    short_of_elements.GetElementTypeAt(i);
  }
  EXPECT_LE(CMessage::GetElementSteps() - walked, 2u * 2001u);
  EXPECT_EQ(short_of_elements.GetElementTypeAt(999), 2);
  EXPECT_EQ(short_of_elements.GetElementTypeAt(1000), 0);
}

TEST_F(MessagePeerInput, ReplacingElementsInAscendingOrderStaysLinear) {
  constexpr std::int32_t kElements = 20000;
  CMessage m(3);
  for (std::int32_t i = 0; i < kElements; ++i) m.Add(static_cast<unsigned char>(1));
  std::uint64_t const before = CMessage::GetElementSteps();
  for (std::int32_t i = 0; i < kElements; ++i) ASSERT_TRUE(m.SetAt(i, i));
  EXPECT_LE(CMessage::GetElementSteps() - before, std::uint64_t{2} * kElements);
  EXPECT_EQ(m.GetLength(), 12u + 5u * kElements);
  for (std::int32_t i = 0; i < kElements; ++i) {
    int v = -1;
    m.GetNext(v);
    ASSERT_EQ(v, i);
  }
}

// Element index's range found the plain way, from the first element.
MessageRange RangeByWalk(CMessage const& m, std::int32_t index) {
  std::uint64_t offset = CMessage::kHeaderSize;
  for (std::int32_t i = 0;; ++i) {
    CMessageElement const element(m.GetBuffer(), offset, m.GetLength());
    if (!element.IsInside()) return {CMessage::kHeaderSize, 0};
    if (i == index) return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(element.GetSize())};
    offset += element.GetSize();
  }
}

// The element a lookup remembers must never outlive a change of the bytes
// before it: after each edit, every index reads as a fresh message reads it.
TEST_F(MessagePeerInput, LookupsAfterAnEditAgreeWithAFreshWalk) {
  struct Case {
    char const* name;
    std::function<void(CMessage&)> edit;
  };
  Case const cases[] = {
      {"a longer element set before", [](CMessage& m) { m.SetAt(1, CKVString("a longer text")); }},
      {"a shorter element set before", [](CMessage& m) { m.SetAt(2, 'z'); }},
      {"the remembered element replaced", [](CMessage& m) { m.SetAt(4, 1.5); }},
      {"bytes replaced before", [](CMessage& m) { m.ReplaceBytes(MessageRange{13, 4}, CKVString("ab")); }},
      {"emptied and refilled",
       [](CMessage& m) {
         m.Empty();
         for (int i = 0; i < 6; ++i) m.Add(static_cast<short>(i));
       }},
      {"assigned other bytes",
       [](CMessage& m) {
         std::vector<std::uint8_t> const other = hexBytes("00000001 00000006 00000018 0201 0202 0203 0204 0205 0206");
         m.Assign(other.data(), other.size());
       }},
      {"assigned another message",
       [](CMessage& m) {
         CMessage other(2);
         for (int i = 0; i < 6; ++i) other.Add(static_cast<unsigned char>(i));
         m = other;
       }},
      {"appended to", [](CMessage& m) { m.Add(CKVString("more")); }},
      {"received over", [](CMessage& m) {
         ReceiveFromPeer("00000009 00000006 00000018 0201 0202 0203 0204 0205 0206", m);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage m(9);
    m.Add(5);
    m.Add(CKVString("ab"));
    m.Add(static_cast<short>(7));
    m.Add(true);
    m.Add(CKVString("cdef"));
    m.Add(static_cast<unsigned short>(9));
    MessageRange range;
    std::uint8_t type = 0;
    m.GetRangeAndType(4, range, type);
    ASSERT_EQ(type, 12);

    c.edit(m);
    // Ascending after descending, so that both directions meet the edit.
    for (std::int32_t i = m.GetElements() - 1; i >= 0; --i) {
      MessageRange got;
      std::uint8_t type_got = 0;
      m.GetRangeAndType(i, got, type_got);
      EXPECT_EQ(got, RangeByWalk(m, i)) << i;
    }
    for (std::int32_t i = 0; i < m.GetElements(); ++i) {
      MessageRange got;
      std::uint8_t type_got = 0;
      m.GetRangeAndType(i, got, type_got);
      EXPECT_EQ(got, RangeByWalk(m, i)) << i;
      EXPECT_EQ(type_got, got.length > 0 ? m.GetBuffer()[got.location] : 0) << i;
    }
  }
}

}  // namespace
