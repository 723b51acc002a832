// Connections of the listening socket on an in-process loop: framing of
// requests that arrive in pieces or together, dispatch by ID, the ends of a
// connection, and what one hostile client can and cannot do to the others.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "server/net/server_net.h"
#include "testing/hex_bytes.h"
#include "testing/server/loop_server.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const CMessage& m) { return Bytes(m.GetBuffer(), m.GetBuffer() + m.GetLength()); }

// A request with the ID and, when given, one raw element of `payload` bytes
// of `fill`.
Bytes request(std::int32_t id, std::size_t payload = 0, std::uint8_t fill = 0x5A) {
  CMessage m(id);
  if (payload > 0) {
    const std::vector<std::uint8_t> data(payload, fill);
    m.Add(data.data(), static_cast<std::uint32_t>(payload));
  }
  return bytesOf(m);
}

using testing_support::hexBytes;

// The replies of the request table's connection handlers: {id, 1 element,
// 17 bytes}, bool true (type 5, four bytes).
const Bytes kTrueReply109 = hexBytes("0000006D 00000001 00000011 05 00000001");
const Bytes kTrueReply113 = hexBytes("00000071 00000001 00000011 05 00000001");
const Bytes kTrueReply114 = hexBytes("00000072 00000001 00000011 05 00000001");
const Bytes kTrueReply110 = hexBytes("0000006E 00000001 00000011 05 00000001");
// The reply to an ID without a handler: ID -2, no element, length 12.
const Bytes kNoHandlerReply = hexBytes("FFFFFFFE 00000000 0000000C");

class ServerConnectionTest : public LoopServerTest {
 protected:
  void SetUp() override {
    LoopServerTest::SetUp();
    ASSERT_NE(startServer(), 0u);
    ASSERT_NE(ServerNet::sServerSocket, nullptr);
  }
  // Writes all bytes, pumping the loop whenever the socket is full.
  void writeAll(TestClient& c, const Bytes& bytes, std::size_t piece = SIZE_MAX) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const std::size_t n = std::min(piece, bytes.size() - sent);
      const std::size_t w = c.WriteSome(bytes.data() + sent, n);
      sent += w;
      if (w < n) pumpFor(std::chrono::milliseconds(1), {&c});
    }
  }
  // The connection of the one client connected.
  static const ServerConnection* onlyConnection() {
    return ServerNet::sServerSocket->Find(ServerNet::m_globalsMap.begin()->first);
  }
  bool receive(TestClient& c, std::size_t n) {
    return pumpUntil([&] { return c.received.size() >= n || c.closed; }, {&c}) && c.received.size() >= n;
  }
};

TEST_F(ServerConnectionTest, RequestsInPiecesOrTogetherAreEachAnsweredOnce) {
  auto c = connect();
  // Three pieces: the header split inside the length word, then the rest.
  const Bytes req = request(109, 40);
  writeAll(*c, Bytes(req.begin(), req.begin() + 10));
  pumpFor(std::chrono::milliseconds(20), {c.get()});
  writeAll(*c, Bytes(req.begin() + 10, req.begin() + 30));
  pumpFor(std::chrono::milliseconds(20), {c.get()});
  EXPECT_TRUE(c->received.empty()) << "answered before the request was whole";
  writeAll(*c, Bytes(req.begin() + 30, req.end()));
  ASSERT_TRUE(receive(*c, kTrueReply109.size()));
  EXPECT_EQ(c->received, kTrueReply109);

  // Two requests in one write: both answered, in order.
  c->received.clear();
  Bytes two = request(109);
  const Bytes second = request(114);
  two.insert(two.end(), second.begin(), second.end());
  writeAll(*c, two);
  ASSERT_TRUE(receive(*c, 2 * kTrueReply109.size()));
  Bytes expected = kTrueReply109;
  expected.insert(expected.end(), kTrueReply114.begin(), kTrueReply114.end());
  EXPECT_EQ(c->received, expected);
  // 114 ends the connection once its reply is out.
  EXPECT_TRUE(pumpUntil([&] { return c->closed; }, {c.get()}));
  EXPECT_EQ(ServerNet::GetClientCount(), 0);
}

TEST_F(ServerConnectionTest, ALargeRequestInManyPiecesIsAnsweredOnce) {
  auto c = connect();
  const Bytes req = request(113, 10u << 20);
  writeAll(*c, req, 4096);
  ASSERT_TRUE(receive(*c, kTrueReply113.size()));
  pumpFor(std::chrono::milliseconds(20), {c.get()});
  EXPECT_EQ(c->received, kTrueReply113);
  const ServerConnection* conn = onlyConnection();
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(conn->Framer().GetMessageBuffer().empty());
}

TEST_F(ServerConnectionTest, RequestsOfAnySizeInTurnOnOneConnectionAreEachEchoedWhole) {
  // Request 7 is answered by itself: a reply that kept bytes of an earlier,
  // longer request, or lost the end of a longer one, differs from it.
  constexpr std::int32_t kEchoID = 7;
  struct Case {
    std::size_t payload;
    std::uint8_t fill;
  };
  const Case cases[] = {{200000, 0x11}, {10, 0x22}, {70000, 0x33}, {0, 0}, {5000, 0x44}, {1, 0x55}, {300, 0x66}};
  auto c = connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.payload);
    const Bytes req = request(kEchoID, k.payload, k.fill);
    c->received.clear();
    writeAll(*c, req, 4096);
    ASSERT_TRUE(receive(*c, req.size()));
    pumpFor(std::chrono::milliseconds(5), {c.get()});
    EXPECT_EQ(c->received, req);
    // A large request's block is not kept for the small ones after it.
    ASSERT_NE(onlyConnection(), nullptr);
    EXPECT_LE(onlyConnection()->KeptMessageBytes(), ServerConnection::kKeptMessageBytes);
  }
}

TEST_F(ServerConnectionTest, IDsWithoutHandlerGetTheEmptyReplyAndTheConnectionStays) {
  auto c = connect();
  for (const std::int32_t id : {10, 122, -5}) {
    SCOPED_TRACE(id);
    c->received.clear();
    writeAll(*c, request(id, 3));
    ASSERT_TRUE(receive(*c, kNoHandlerReply.size()));
    EXPECT_EQ(c->received, kNoHandlerReply);
  }
  c->received.clear();
  writeAll(*c, request(109));
  ASSERT_TRUE(receive(*c, kTrueReply109.size()));
  EXPECT_EQ(c->received, kTrueReply109);
}

TEST_F(ServerConnectionTest, BadFramingEndsOnlyItsOwnConnectionWithoutReply) {
  ServerSettings settings;
  settings.max_request_length = 4096;
  SetServerSettings(settings);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"length 11", hexBytes("0000006D 00000000 0000000B")},
      {"length above the cap", hexBytes("0000006D 00000001 00001001")},
      {"complete but ID 0", hexBytes("00000000 00000000 0000000C")},
      {"complete but no element", hexBytes("0000006D 00000000 0000000D 00")},
  };
  auto other = connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto bad = connect();
    writeAll(*bad, k.bytes);
    other->received.clear();
    writeAll(*other, request(109));
    EXPECT_TRUE(pumpUntil([&] { return bad->closed; }, {bad.get(), other.get()}));
    EXPECT_TRUE(bad->received.empty());
    ASSERT_TRUE(receive(*other, kTrueReply109.size()));
    EXPECT_EQ(other->received, kTrueReply109);
    EXPECT_EQ(ServerNet::GetClientCount(), 1);
  }
}

TEST_F(ServerConnectionTest, AClientGoneMidRequestLeavesNoLiveState) {
  const std::size_t before = DM_GLOBAL::CountLive();
  auto c = connect();
  EXPECT_EQ(DM_GLOBAL::CountLive(), before + 1);
  const Bytes req = request(109, 1000);
  writeAll(*c, Bytes(req.begin(), req.begin() + 500));
  pumpFor(std::chrono::milliseconds(20), {c.get()});
  c->Close();
  EXPECT_TRUE(pumpUntil([] { return ServerNet::m_globalsMap.empty(); }, {}));
  EXPECT_EQ(DM_GLOBAL::CountLive(), before);
  EXPECT_EQ(ServerNet::sServerSocket->ConnectionCount(), 0u);
}

TEST_F(ServerConnectionTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  ServerSettings settings;
  settings.max_connections = 2;
  SetServerSettings(settings);
  auto a = connect();
  auto b = connect();
  TestClient extra(port());
  EXPECT_TRUE(pumpUntil([&] { return extra.closed; }, {&extra}));
  EXPECT_EQ(ServerNet::GetClientCount(), 2);
  writeAll(*b, request(109));
  ASSERT_TRUE(receive(*b, kTrueReply109.size()));
  EXPECT_EQ(ServerNet::ConnectedUsers(), 2u);
}

TEST_F(ServerConnectionTest, ASlowReaderDoesNotHoldBackTheOthers) {
  // A client that never reads: its replies pile up in its queue.
  auto slow = connect();
  auto quick = connect();
  const Bytes req = request(109);
  Bytes many;
  for (int i = 0; i < 200000; ++i) many.insert(many.end(), req.begin(), req.end());
  std::size_t sent = 0;
  for (int round = 0; round < 200 && sent < many.size(); ++round) {
    sent += slow->WriteSome(many.data() + sent, many.size() - sent);
    fLoop.RunOnce(1);
  }
  writeAll(*quick, req);
  ASSERT_TRUE(receive(*quick, kTrueReply109.size()));
  EXPECT_EQ(quick->received, kTrueReply109);
}

TEST_F(ServerConnectionTest, QuitStopsTheLoopOnceItsReplyIsOut) {
  auto c = connect();
  // A request behind the quit (a local peer, no user: granted) in the same
  // write is not served.
  Bytes both = request(110);
  const Bytes after = request(109);
  both.insert(both.end(), after.begin(), after.end());
  writeAll(*c, both);
  EXPECT_TRUE(pumpUntil([&] { return fLoop.IsStopping(); }, {c.get()}));
  EXPECT_TRUE(dmServerQuitRequested());
  c->Poll();
  EXPECT_EQ(c->received, kTrueReply110);
}

}  // namespace

namespace {

// The number of the highest descriptor open now, plus one.
int openDescriptorCeiling() {
  int ceiling = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ceiling = std::max(ceiling, std::stoi(entry.path().filename().string()) + 1);
  }
  return ceiling;
}

TEST_F(ServerConnectionTest, RunningOutOfDescriptorsNeitherEndsTheLoopNorLosesTheConnection) {
  auto first = connect();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor taken but one, which the client's socket takes: none
  // is left for the server's side of it.
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(openDescriptorCeiling() + 4);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  close(fillers.back());
  fillers.pop_back();
  TestClient waiting(port());
  pumpFor(std::chrono::milliseconds(300), {&waiting});
  const bool refusedWhileFull = ServerNet::GetClientCount() == 1 && !waiting.closed;
  for (const int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_GE(waiting.fd, 0);
  EXPECT_TRUE(refusedWhileFull);

  // Descriptors again: the connection that waited in the queue is served.
  EXPECT_TRUE(pumpUntil([] { return ServerNet::GetClientCount() == 2; }, {}));
  const Bytes req = request(109);
  ASSERT_EQ(waiting.WriteSome(req.data(), req.size()), req.size());
  EXPECT_TRUE(pumpUntil([&] { return waiting.received.size() >= kTrueReply109.size(); }, {&waiting}));
  EXPECT_EQ(waiting.received, kTrueReply109);
}

}  // namespace
