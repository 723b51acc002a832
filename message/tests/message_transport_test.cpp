/*
 * Exercises CMessage's sending and receiving over local socket pairs, with the test playing both
 * peers. Replies are either built by a second CMessage or written raw as hex: three big-endian
 * 32-bit words (ID, element count, total length including these 12 bytes), then the elements.
 * Tests that receive run in a fixture that first installs small time-outs and a length cap, and
 * their expected durations and refusals depend on those values. A peer that must act while the
 * client waits runs in a thread, joined before its socket pair is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "message/message.h"
#include "message/receive_settings.h"
#include "testing/hex_bytes.h"

using testing_support::hexBytes;

namespace {

// A connected pair of stream sockets, closed on every path out.
class SocketPair {
 public:
  // Uses EXPECT because gtest's fatal assertions return from the function, which a constructor
  // does not allow.
  SocketPair() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client_ = fds[0];
    server_ = fds[1];
  }
  ~SocketPair() {
    CloseServer();
    if (client_ >= 0) close(client_);
  }
  SocketPair(SocketPair const&) = delete;
  SocketPair& operator=(SocketPair const&) = delete;

  int client() const { return client_; }
  int server() const { return server_; }
  // Resetting to -1 keeps the destructor's later call from closing the same descriptor number
  // twice. Bytes already written stay readable at the client end, followed by end of file.
  void CloseServer() {
    if (server_ >= 0) close(server_);
    server_ = -1;
  }
  void ServerWrites(char const* hex) {
    std::vector<std::uint8_t> const bytes = hexBytes(hex);
    ASSERT_EQ(write(server_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int client_ = -1;
  int server_ = -1;
};

class MessageTransport : public testing::Test {
 protected:
  // Three distinct values let TimeOutsByRequestID tell the classes apart.
  void SetUp() override {
    ReceiveSettings settings;
    settings.short_timeout = 0.05;
    settings.medium_timeout = 0.2;
    settings.long_timeout = 5;
    settings.max_message_length = 1000;
    SetReceiveSettings(settings);
  }
};

TEST_F(MessageTransport, RequestAndReplyRoundTripOverASocketPair) {
  SocketPair pair;
  // The peer answers the way the server does: the request's message read,
  // emptied and refilled.
  std::thread server([&pair] {
    CMessage request(0);
    // The ID selects the time-out, so it is set before Receive; ID 0 would get the short one.
    request.SetID(33);
    ASSERT_TRUE(request.Receive(pair.server()));
    short member_file = 0;
    request.GetNext(member_file);
    request.Empty();
    request.AddLong(member_file * 10);
    request.Add(CKVString("done"));
    ASSERT_TRUE(request.Send(pair.server()));
  });
  CMessage m(33);
  m.Add(static_cast<short>(11));
  bool const answered = m.SendAndReceive(pair.client(), pair.client());
  // Joined before any assertion can return: destroying a thread that is still joinable ends the
  // process.
  server.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(m.IsValid());
  EXPECT_EQ(m.GetID(), 33);
  std::int32_t count = 0;
  CKVString text;
  m.GetNextLong(count);
  m.GetNext(text);
  EXPECT_EQ(count, 110);
  EXPECT_EQ(text, "done");
}

TEST_F(MessageTransport, ReceiveGivesUpWhenNoReplyComesInTime) {
  SocketPair pair;
  CMessage m(110);  // a medium time-out: 0.2 s here
  m.Add(1);
  auto const start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.Receive(pair.client()));
  auto const waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 10 ms for timer rounding; the upper one rules out the 5 s long
  // time-out.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::seconds(3));
  // Emptied, the request's ID kept.
  EXPECT_EQ(m.GetID(), 110);
  EXPECT_EQ(m.GetLength(), 12u);
  EXPECT_EQ(m.GetElements(), 0);

  // The time-out restarts after each read: a header that stops half-way
  // still ends in a time-out, not a hang.
  pair.ServerWrites("0000006E 0000");
  EXPECT_FALSE(m.Receive(pair.client()));
}

TEST_F(MessageTransport, RepliesThatEndOrLieAboutTheirLength) {
  struct Case {
    char const* name;
    char const* hex;
    bool received;
  };
  // The cap is 1000, so 0x3E9 = 1001 is one too many. Length 0x0F promises 3 body bytes, but only
  // 2 arrive before the close.
  Case const cases[] = {
      {"header alone, then closed", "0000006E 00000000 0000000C", true},
      {"length word below 12", "0000006E 00000000 0000000B", false},
      {"length word 0", "0000006E 00000000 00000000", false},
      {"length word above the cap", "0000006E 00000001 000003E9 04", false},
      {"closed inside the body", "0000006E 00000001 0000000F 04 00", false},
      {"closed inside the header", "0000006E 00000000", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    pair.ServerWrites(c.hex);
    pair.CloseServer();
    CMessage m(110);
    auto const start = std::chrono::steady_clock::now();
    // The bound lies below the 0.2 s time-out of ID 110, so waiting it out would fail here.
    EXPECT_EQ(m.Receive(pair.client()), c.received);
    // Refusals come from what was read, not from waiting out a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(m.GetLength(), 12u);
    EXPECT_EQ(m.GetElements(), 0);
  }
}

TEST_F(MessageTransport, ABodyArrivingInPiecesIsCollected) {
  SocketPair pair;
  std::thread server([&pair] {
    // Length 0x14 = 20: 12 header bytes, 3 for the short, 5 for the long. The cuts fall inside
    // both elements, and each 20 ms pause is shorter than even the short time-out.
    pair.ServerWrites("00000005 00000002 00000014 04");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pair.ServerWrites("000B 09 0000");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pair.ServerWrites("00FA");
  });
  CMessage m(5);
  bool const received = m.Receive(pair.client());
  server.join();
  ASSERT_TRUE(received);
  short s = 0;
  std::int32_t l = 0;
  m.GetNext(s);
  m.GetNextLong(l);
  EXPECT_EQ(s, 11);
  EXPECT_EQ(l, 250);
}

TEST_F(MessageTransport, TimeOutsByRequestID) {
  struct Case {
    std::int32_t id;
    double seconds;
  };
  Case const cases[] = {{0, 0.05},   {109, 0.05}, {113, 0.05}, {114, 0.05}, {120, 0.05},
                        {121, 0.05}, {111, 5},    {112, 5},    {117, 5},    {118, 5},
                        {110, 0.2},  {1, 0.2},    {-2, 0.2}};
  for (Case const& c : cases) {
    EXPECT_EQ(CMessage(c.id).GetRecieveMessageTimeout(), c.seconds) << c.id;
  }
}

TEST(MessageSend, SendWritesEveryByteAndFailsOnAClosedPeer) {
  SocketPair pair;
  CMessage m(-2);
  ASSERT_TRUE(m.Send(pair.client()));
  std::uint8_t got[12] = {};
  ASSERT_EQ(read(pair.server(), got, sizeof got), 12);
  // ID -2 is FFFFFFFE in two's complement; an empty message is just its 12-byte header.
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 12), hexBytes("FFFFFFFE 00000000 0000000C"));
  pair.CloseServer();
  // No SIGPIPE: the send just fails.
  EXPECT_FALSE(m.Send(pair.client()));
}

}  // namespace
