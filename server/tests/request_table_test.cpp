/*
 * Pins which request IDs have a handler and what their replies look like on the wire. One test
 * sends the same three elements under each ID of a range and sorts the answers into echoed,
 * handled and unhandled. Another compares whole replies with bytes written out in hex, and the
 * last follows one failure through the two error requests. The expected IDs are kept here, apart
 * from the server's table, so a handler added or removed there has to be matched here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/tests/support/handler_fixture.h"

namespace {

using message_testing::BytesOf;

// The IDs with a handler, written out from the protocol's table.
std::set<std::int32_t> handledIDs() {
  std::set<std::int32_t> ids;
  // Both ends are included: range(11, 12) adds two IDs, and 10 stays out.
  auto range = [&ids](int first, int last) {
    for (int id = first; id <= last; ++id) ids.insert(id);
  };
  range(1, 9);
  range(11, 12);
  range(15, 36);
  range(40, 81);
  range(91, 93);
  range(109, 114);
  range(117, 121);
  return ids;
}
// Requests answered with their own bytes. Each must also be in handledIDs(), because the test
// looks there first and would otherwise expect the reply for a missing handler.
const std::set<std::int32_t> kEchoIDs = {6, 7, 8, 24, 25, 30, 76};

using RequestTable = HandlerTest;

TEST_F(RequestTable, EveryIdIsHandledEchoedOrAnsweredWithoutHandler) {
  const std::set<std::int32_t> handled = handledIDs();
  // 9 + 2 + 22 + 42 + 3 + 6 + 5 from the ranges above; a changed range must change this sum too.
  ASSERT_EQ(handled.size(), 89u);
  // IDs outside the table on both sides; -2 is also the ID that the reply for a missing handler
  // carries.
  std::vector<std::int32_t> ids = {-1, 200, 122, -2};
  for (int id = 0; id <= 121; ++id) ids.push_back(id);
  for (const std::int32_t id : ids) {
    SCOPED_TRACE("request " + std::to_string(id));
    CMessage request(id);
    request.Add(short{7});
    request.AddLong(9);
    request.Add(CKVString("x"));
    const std::vector<std::uint8_t> sent = BytesOf(request);
    const std::vector<std::uint8_t> answer = reply(request);
    // The cast turns negative IDs into large unsigned ones, -1 into 0xFFFFFFFF, which must find no
    // handler either.
    EXPECT_EQ(ServerDM::HasHandler(static_cast<std::uint32_t>(id)), handled.count(id) == 1);
    if (handled.count(id) == 0) {
      // ID -2, no elements and length 12, a bare header: none of the three elements sent comes
      // back.
      EXPECT_EQ(answer, hex("FFFFFFFE 00000000 0000000C"));
    } else if (kEchoIDs.count(id) == 1) {
      EXPECT_EQ(answer, sent);
    } else {
      const CMessage m(answer.data(), answer.size());
      EXPECT_EQ(m.GetID(), id);
      // A reply without elements is just the 12-byte header, as for request 2 on an empty folder;
      // it is accepted here beside the messages IsValid() passes.
      EXPECT_TRUE(m.IsValid() || (m.GetLength() == 12 && m.GetElements() == 0));
      // Keeps an ID that starts echoing from passing unnoticed, since an echo has the right ID and
      // a sound layout.
      EXPECT_NE(answer, sent);
    }
  }
}

// Replies byte for byte, on a fresh connection with no company file open:
// the ones the protocol fixes, and failure replies that keep their layout.
TEST_F(RequestTable, GoldenReplies) {
  // Two hex digits a byte, so offsets and sizes are doubled. The 374 bytes are the 0x176 in the
  // reply to request 5, whose total 0x187 is 391: 12 of header, 1 of type, 4 of length and the
  // data.
  std::string version(374 * 2, '0');
  // Each replacement is as long as the digits it covers, 16 for bytes 2 to 9 and 14 for bytes 10
  // to 16, so the block keeps its size.
  version.replace(2 * 2, 16, "000D000000800004");
  version.replace(10 * 2, 14, "31332E302E3400");
  struct Case {
    const char* what;
    std::string request;
    std::string expected;
  };
  // In order: 45 and 91 first see the connection's error as it started.
  const Case cases[] = {
      {"45 fresh", "0000002D 00000000 0000000C", "0000002D 00000001 0000001D 0F 0000000C 000000000000000000000000"},
      {"91 fresh", "0000005B 00000000 0000000C", "0000005B 00000001 0000000F 04 0000"},
      {"109 ignores its elements", "0000006D 00000001 0000000F 04 0007", "0000006D 00000001 00000011 05 00000001"},
      {"113", "00000071 00000000 0000000C", "00000071 00000001 00000011 05 00000001"},
      {"2 on an empty folder", "00000002 00000000 0000000C", "00000002 00000000 0000000C"},
      {"5", "00000005 00000000 0000000C", "00000005 00000001 00000187 0F 00000176" + version},
      {"15 with ID 0", "0000000F 00000002 00000014 04 000B 09 00000000", "0000000F 00000001 00000011 0E 00000000"},
      {"16 nothing open, wantPos", "00000010 00000003 00000017 04 000B 04 0002 05 00000001",
       "00000010 00000002 00000016 0E 00000000 09 00000000"},
      {"66 4-byte key, length 10",
       "00000042 00000006 00000026 04 000B 04 0002 03 0000 0D 00000004 41424344 04 000A 05 00000000",
       "00000042 00000002 00000020 05 00000000 0D 0000000A 41424344 000000000000"},
      {"23 wantID", "00000017 00000003 00000017 04 000B 04 0001 05 00000001",
       "00000017 00000002 00000016 05 00000000 09 00000000"},
      {"23 without wantID", "00000017 00000003 00000017 04 000B 04 0001 05 00000000",
       "00000017 00000001 00000011 05 00000000"},
      {"34 fails with 512 zero bytes", "00000022 00000002 00000012 04 000B 04 0002",
       "00000022 00000002 00000216 05 00000000 0F 00000200" + std::string(1024, '0')},
      {"63", "0000003F 00000000 0000000C", "0000003F 00000001 00000011 05 00000001"},
      {"55 nothing open", "00000037 00000000 0000000C", "00000037 00000001 00000029 0F 00000018" + std::string(48, '0')},
      // Lists 1 and 0 over no company file: empty lists; then the sort
      // order (none) for 117, and the error.
      {"117 an empty list", "00000075 00000001 00000011 09 00000001",
       "00000075 00000004 00000020 05 00000001 0E 00000000 07 00000000 07 00000000"},
      {"118 an empty list", "00000076 00000001 00000011 09 00000001",
       "00000076 00000003 0000001B 05 00000001 0E 00000000 07 00000000"},
      {"6 echoes", "00000006 00000003 0000001B 04 0001 09 00000002 0C 00000002 0178",
       "00000006 00000003 0000001B 04 0001 09 00000002 0C 00000002 0178"},
      {"10 no handler", "0000000A 00000001 0000000F 04 0001", "FFFFFFFE 00000000 0000000C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reply(c.request.c_str()), hex(c.expected));
  }
}

// 91 answers the code of the step that failed last, once; 45 keeps it.
TEST_F(RequestTable, ErrorRequestsReportTheLastFailure) {
  reply("00000021 00000001 0000000F 04 000B");  // 33 on a connection without a company file
  const std::vector<std::uint8_t> last = reply("0000002D 00000000 0000000C");
  ASSERT_EQ(last.size(), 29u);
  // The data starts at byte 17, after the header (12), the type (1) and the length (4). The code
  // is its first two bytes, high byte first, and the cast restores the sign: FF9B becomes -101.
  const auto code = static_cast<std::int16_t>(last[17] << 8 | last[18]);
  EXPECT_LT(code, 0);
  const std::vector<std::uint8_t> first = reply("0000005B 00000000 0000000C");
  ASSERT_EQ(first.size(), 15u);
  // A short has no length word, so its value follows the type at byte 13.
  EXPECT_EQ(static_cast<std::int16_t>(first[13] << 8 | first[14]), code);
  EXPECT_EQ(reply("0000005B 00000000 0000000C"), hex("0000005B 00000001 0000000F 04 0000"));
  // Compared whole with the earlier reply: reading the code through 91, even twice, must leave
  // what 45 reports untouched.
  EXPECT_EQ(reply("0000002D 00000000 0000000C"), last);
}

}  // namespace
