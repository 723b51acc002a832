// The reassembly buffer's framing by the length word, on hand-written bytes.
#include "server/net/message_framing.h"

#include <gtest/gtest.h>

#include "message/message.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;
using Status = MessageFramer::Status;

// A failed ASSERT here ends this helper, not the test that called it.
void append(MessageFramer& f, const std::vector<std::uint8_t>& bytes) {
  ASSERT_TRUE(f.AppendToMessageBuffer(bytes.data(), bytes.size()));
}

TEST(MessageFramingTest, TheLengthWordSaysWhereARequestEnds) {
  struct Case {
    const char* what;
    const char* bytes;
    Status status;
  };
  // The third word is the total length, header included, so 12 is the smallest valid value. A bad
  // length is reported as soon as the header is in, without waiting for a body. The cap of 256 is
  // itself allowed: 0x100 waits for more bytes and 0x101 is refused.
  const Case cases[] = {
      {"nothing", "", Status::kNeedMore},
      {"half a header", "0000006D 000000", Status::kNeedMore},
      {"header only", "0000006D 00000000 0000000C", Status::kComplete},
      {"length 11", "0000006D 00000000 0000000B", Status::kBadLength},
      {"length 0", "0000006D 00000000 00000000", Status::kBadLength},
      {"length at the cap", "0000006D 00000001 00000100", Status::kNeedMore},
      {"length past the cap", "0000006D 00000001 00000101", Status::kBadLength},
      {"a byte short", "0000006D 00000001 0000000E 05", Status::kNeedMore},
      {"exactly", "0000006D 00000001 0000000E 0501", Status::kComplete},
      {"and more", "0000006D 00000001 0000000E 0501 0000", Status::kComplete},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MessageFramer f(256);
    append(f, hexBytes(k.bytes));
    EXPECT_EQ(f.Check(), k.status);
  }
}

TEST(MessageFramingTest, RequestsAreTakenOneByOneAndTheRestWaits) {
  MessageFramer f(1u << 30);
  // Two requests and the first 5 bytes of a third, as one piece.
  append(f, hexBytes("0000006D 00000001 0000000E 0501"
                     "00000072 00000000 0000000C"
                     "00000071 00"));
  CMessage m;
  ASSERT_TRUE(f.TakeMessage(m));
  EXPECT_EQ(m.GetID(), 109);
  EXPECT_EQ(m.GetLength(), 14u);
  EXPECT_TRUE(m.IsValid());
  ASSERT_TRUE(f.TakeMessage(m));
  EXPECT_EQ(m.GetID(), 114);
  EXPECT_EQ(m.GetLength(), 12u);
  EXPECT_EQ(f.Check(), Status::kNeedMore);
  EXPECT_FALSE(f.TakeMessage(m));
  // A failed take leaves the partial request in the buffer. The 9 bytes appended next complete it,
  // 5 + 9 = 14, as its length word says.
  EXPECT_EQ(f.GetMessageBuffer().size(), 5u);
  append(f, hexBytes("000001 0000000E 0501"));
  ASSERT_TRUE(f.TakeMessage(m));
  EXPECT_EQ(m.GetID(), 113);
  EXPECT_TRUE(f.GetMessageBuffer().empty());
}

TEST(MessageFramingTest, APieceThatLooksLikeARequestInsideALongerOneIsNotTaken) {
  MessageFramer f(1u << 30);
  // The header claims 30 bytes; the 12 after it form a valid request by themselves.
  append(f, hexBytes("0000006D 00000001 0000001E"));
  append(f, hexBytes("00000071 00000000 0000000C"));
  // The buffer has 24 of the 30 bytes claimed. The length word at the front alone decides, so the
  // valid header at byte 12 is treated as contents.
  EXPECT_EQ(f.Check(), Status::kNeedMore);
  append(f, hexBytes("0000 0000 0000"));
  CMessage m;
  ASSERT_TRUE(f.TakeMessage(m));
  EXPECT_EQ(m.GetID(), 109);
  EXPECT_EQ(m.GetLength(), 30u);
  EXPECT_TRUE(f.GetMessageBuffer().empty());
}

TEST(MessageFramingTest, AHugeLengthWordAllocatesNothing) {
  // The cap is the largest 32-bit value, so the length FFFFFFFF is accepted and waited for. The
  // buffer must then hold the 13 bytes received, not the size claimed.
  MessageFramer f(0xFFFFFFFFu);
  append(f, hexBytes("0000006D 00000001 FFFFFFFF 05"));
  EXPECT_EQ(f.Check(), Status::kNeedMore);
  EXPECT_EQ(f.GetMessageBuffer().size(), 13u);
  f.ClearMessageBuffer();
  EXPECT_TRUE(f.GetMessageBuffer().empty());
}

}  // namespace
