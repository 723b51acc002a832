// The server stays available to its other users while clients misbehave,
// over real loopback connections: one peer address's idle and stalled
// connections, peers that announce huge requests and send them slowly,
// and begins that wait for the transaction slot. Clients of 127.0.0.2
// play the hostile peer (Linux routes the whole 127/8 net to loopback).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "message/message.h"
#include "server/net/server_connection.h"
#include "server/net/server_listener.h"
#include "server/net/server_net.h"
#include "server/net/server_settings.h"
#include "server/tests/support/socket_server.h"
#include "testing/server/company_file_requests.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kHostile[] = "127.0.0.2";

std::vector<std::uint8_t> bytesOf(const CMessage& m) {
  return std::vector<std::uint8_t>(m.GetBuffer(), m.GetBuffer() + m.GetLength());
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks wait in the sanitizer's quarantine, resident, before they go
// back; they are not the server's.
extern "C" void __sanitizer_purge_allocator();
void purgeFreed() { __sanitizer_purge_allocator(); }
#else
void purgeFreed() {}
#endif

// An abortive close: the peer learns at once, even while its receive
// window is shut (an orderly close's end of stream would wait behind the
// bytes the server has not read).
void abort(TestClient& c) {
  const linger off{1, 0};
  setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  c.Close();
}

// The process's resident bytes now.
std::size_t residentBytes() {
  purgeFreed();
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first whole reply the client holds: its ID, or 0 while none is whole.
std::int32_t frontReplyID(const TestClient& c) {
  if (c.received.size() < 12 || c.received.size() < codec::load_be32(c.received.data() + 8)) return 0;
  return static_cast<std::int32_t>(codec::load_be32(c.received.data()));
}
void dropFrontReply(TestClient& c) {
  c.received.erase(c.received.begin(), c.received.begin() + codec::load_be32(c.received.data() + 8));
}

class Availability : public SocketServerTest {
 protected:
  void SetUp() override {
    SocketServerTest::SetUp();
    CMessage create = companyFileCreateRequest("Books.TAV");
    auto maker = connect();
    ASSERT_TRUE(callBool(*maker, create));
    maker->Close();
    ASSERT_TRUE(pumpUntil([] { return ServerNet::m_globalsMap.empty(); }, {}));
  }

  // A ping's round trip in seconds; a large value when no reply came.
  double pingSeconds(TestClient& c) {
    const auto start = Clock::now();
    const CMessage reply = callMessage(c, CMessage(109));
    return reply.GetID() == 109 ? secondsSince(start) : 99.0;
  }
  void writeAll(TestClient& c, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const std::size_t w = c.WriteSome(bytes.data() + sent, bytes.size() - sent);
      sent += w;
      if (w == 0) fLoop.RunOnce(1);
    }
  }
};

TEST_F(Availability, OnePeersIdleAndStalledConnectionsLeaveTheOthersServed) {
  ServerSettings settings;
  // Long enough that the steps before the time-out are done by then on a
  // loaded machine.
  settings.request_timeout_ms = 1500;
  SetServerSettings(settings);
  const std::uint32_t perPeer = settings.max_connections_per_peer;

  testing::internal::CaptureStderr();
  // Half a header each, then nothing; then connections that send nothing.
  std::vector<std::unique_ptr<TestClient>> stalled;
  std::vector<std::unique_ptr<TestClient>> silent;
  const std::uint8_t half[6] = {0, 0, 0, 109, 0, 0};
  const auto sentAt = Clock::now();
  for (int i = 0; i < 100; ++i) {
    stalled.push_back(std::make_unique<TestClient>(port(), kHostile));
    ASSERT_GE(stalled.back()->fd, 0) << "no connection from " << kHostile;
    ASSERT_EQ(stalled.back()->WriteSome(half, sizeof half), sizeof half);
  }
  for (int i = 0; i < 100; ++i) {
    silent.push_back(std::make_unique<TestClient>(port(), kHostile));
    ASSERT_GE(silent.back()->fd, 0);
  }
  std::vector<TestClient*> hostile;
  for (auto& c : stalled) hostile.push_back(c.get());
  for (auto& c : silent) hostile.push_back(c.get());
  std::vector<double> endedAfter(stalled.size(), -1.0);
  auto noteEnds = [&] {
    for (std::size_t i = 0; i < stalled.size(); ++i) {
      stalled[i]->Poll();
      if (stalled[i]->closed && endedAfter[i] < 0) endedAfter[i] = secondsSince(sentAt);
    }
    return static_cast<std::size_t>(std::count(endedAfter.begin(), endedAfter.end(), -1.0));
  };
  // The server takes the first of them, up to the peer's limit, and
  // closes the others at once, every silent one included.
  auto allSilentClosed = [&] {
    return std::all_of(silent.begin(), silent.end(), [](const auto& c) { return c->closed; });
  };
  ASSERT_TRUE(pumpUntil([&] { return noteEnds() == perPeer && allSilentClosed(); }, hostile));

  // Another address is served at once, company files included.
  const auto start = Clock::now();
  auto good = connect();
  EXPECT_LT(pingSeconds(*good), 1.0);
  EXPECT_LT(secondsSince(start), 1.0);
  EXPECT_TRUE(callBool(*good, companyFileOpenRequest("Books.TAV", false)));
  EXPECT_LE(ServerNet::GetClientCount(), static_cast<std::int16_t>(perPeer + 1));

  // The stalled connections the server took end after the time-out.
  std::vector<bool> taken(stalled.size());
  for (std::size_t i = 0; i < stalled.size(); ++i) taken[i] = endedAfter[i] < 0;
  const auto deadline = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < deadline && noteEnds() > 0) {
    fLoop.RunOnce(5);
    EXPECT_LT(pingSeconds(*good), 1.0);
  }
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    if (!taken[i]) continue;
    ASSERT_GE(endedAfter[i], 0.0) << "a stalled connection was never ended";
    EXPECT_GE(endedAfter[i], 1.5);
    EXPECT_LT(endedAfter[i], 6.0);
  }
  EXPECT_EQ(ServerNet::GetClientCount(), 1);
  EXPECT_TRUE(stalled.front()->received.empty());

  // Once the peer's connections are gone, it is served again.
  TestClient again(port(), kHostile);
  EXPECT_TRUE(pumpUntil([] { return ServerNet::GetClientCount() == 2; }, {&again}));
  EXPECT_LT(pingSeconds(again), 1.0);

  // One line for the peer's refusals as they began, one with their count
  // once its connections went below the limit.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(log, "connection from 127.0.0.2 refused"), 1u) << log;
  EXPECT_EQ(countOf(log, "connections from 127.0.0.2: " + std::to_string(200 - perPeer - 1) + " more refused"), 1u)
      << log;
  EXPECT_EQ(countOf(log, "no byte of its request"), perPeer) << log;
}

TEST_F(Availability, ConnectionsOfOnePeerBeyondItsLimitAreClosedAtOnce) {
  ServerSettings settings;
  settings.max_connections_per_peer = 2;
  SetServerSettings(settings);
  // Loopback counts as any other address: 127.0.0.1's third is refused too.
  for (const char* from : {"127.0.0.1", kHostile}) {
    SCOPED_TRACE(from);
    TestClient a(port(), from);
    TestClient b(port(), from);
    TestClient c(port(), from);
    EXPECT_TRUE(pumpUntil([&] { return c.closed; }, {&a, &b, &c}));
    EXPECT_FALSE(a.closed);
    EXPECT_FALSE(b.closed);
    EXPECT_LT(pingSeconds(b), 1.0);
    a.Close();
    b.Close();
    EXPECT_TRUE(pumpUntil([] { return ServerNet::GetClientCount() == 0; }, {}));
  }
}

TEST_F(Availability, RequestBytesStayWithinTheBudgetAndOthersAreServed) {
  // A smaller budget than the default proves the same bound, quicker.
  constexpr std::uint64_t kBudget = 32u << 20;
  ServerSettings settings;
  settings.max_buffered_bytes = kBudget;
  // Shorter than the phases below: a connection the server stops reading
  // for want of room is waiting on the server, not stalled, and stays.
  settings.request_timeout_ms = 1000;
  SetServerSettings(settings);
  const std::size_t residentBefore = residentBytes();

  // Four peers announce 1 GiB each and send as fast as the server takes.
  constexpr std::size_t kAnnounced = std::size_t{1} << 30;
  constexpr std::size_t kToSend = std::size_t{256} << 20;
  std::vector<std::unique_ptr<TestClient>> heavy;
  std::vector<std::size_t> sent;
  std::vector<std::uint8_t> header(12);
  codec::store_be32(header.data(), 109);
  codec::store_be32(header.data() + 4, 1);
  codec::store_be32(header.data() + 8, static_cast<std::uint32_t>(kAnnounced));
  for (int i = 0; i < 4; ++i) {
    heavy.push_back(std::make_unique<TestClient>(port(), kHostile));
    ASSERT_GE(heavy.back()->fd, 0);
    writeAll(*heavy.back(), header);
    sent.push_back(header.size());
  }
  const std::vector<std::uint8_t> chunk(1u << 20, 0x5A);
  std::uint64_t mostHeld = 0;
  std::size_t mostResident = residentBefore;
  auto lastProgress = Clock::now();
  auto lastSample = Clock::now();
  // The server has stopped taking bytes once none went out for this long.
  // Loopback under the memory pressure of a busy machine can stall a sender
  // for a retransmission time-out (200 ms and more), so the quiet is longer.
  constexpr auto kQuiet = milliseconds(1500);
  // Each phase has its own deadline: on a loaded machine the first can use
  // most of its time, and the second must still run to see the room given back.
  auto until = Clock::now() + std::chrono::seconds(10);
  auto feed = [&] {
    bool progress = false;
    for (std::size_t i = 0; i < heavy.size(); ++i) {
      if (heavy[i]->fd < 0 || sent[i] >= kToSend) continue;
      const std::size_t w = heavy[i]->WriteSome(chunk.data(), std::min(chunk.size(), kToSend - sent[i]));
      sent[i] += w;
      progress = progress || w > 0;
    }
    fLoop.RunOnce(0);
    mostHeld = std::max(mostHeld, ServerNet::sServerSocket->Budget().Held());
    if (Clock::now() - lastSample > milliseconds(20)) {
      mostResident = std::max(mostResident, residentBytes());
      lastSample = Clock::now();
    }
    if (progress) lastProgress = Clock::now();
  };
  // Until the server stops taking their bytes.
  while (Clock::now() < until && Clock::now() - lastProgress < kQuiet) feed();
  const std::uint64_t bound = kBudget + 5 * ServerConnection::kFreeRequestBytes;
  EXPECT_LE(mostHeld, bound);
  EXPECT_GE(ServerNet::sServerSocket->Budget().Held(), kBudget - ServerConnection::kFreeRequestBytes);
  for (const std::size_t n : sent) EXPECT_LT(n, kToSend / 2);

  // Meanwhile a well-behaved client is served, company file and all.
  auto good = connect();
  EXPECT_LT(pingSeconds(*good), 1.0);
  EXPECT_TRUE(callBool(*good, companyFileOpenRequest("Books.TAV", false)));
  EXPECT_LT(pingSeconds(*good), 1.0);

  // One of them gone: the others take the room it gave back, from what the
  // system already buffered for them or from what they send next.
  abort(*heavy[0]);
  until = Clock::now() + std::chrono::seconds(10);
  lastProgress = Clock::now();
  while (Clock::now() < until && Clock::now() - lastProgress < kQuiet) feed();
  EXPECT_LE(mostHeld, bound);
  EXPECT_GE(ServerNet::sServerSocket->Budget().Held(), kBudget - ServerConnection::kFreeRequestBytes);

  const std::size_t grown = mostResident - residentBefore;
  std::printf("[ measure ] most held %llu bytes (budget %llu), resident growth %.1f MiB (bound %.1f MiB)\n",
              static_cast<unsigned long long>(mostHeld), static_cast<unsigned long long>(kBudget),
              static_cast<double>(grown) / (1 << 20), static_cast<double>(kBudget + (100u << 20)) / (1 << 20));
  EXPECT_LE(grown, kBudget + (std::size_t{100} << 20));

  // All gone: nothing is held.
  for (auto& c : heavy) abort(*c);
  EXPECT_TRUE(pumpUntil([] { return ServerNet::GetClientCount() == 1; }, {}));
  EXPECT_EQ(ServerNet::sServerSocket->Budget().Held(), 0u);
}

TEST_F(Availability, BeginsThatWaitForTheSlotHoldNoOneElseUp) {
  std::vector<std::unique_ptr<TestClient>> users;
  for (int i = 0; i < 6; ++i) {
    users.push_back(connect());
    ASSERT_TRUE(callBool(*users.back(), companyFileOpenRequest("Books.TAV", false)));
  }
  TestClient& holder = *users[0];
  TestClient& pinger = *users[4];
  TestClient& late = *users[5];
  std::vector<TestClient*> all;
  for (auto& c : users) all.push_back(c.get());
  ASSERT_TRUE(callBool(holder, CMessage(49)));

  // Three begins at once; the first one's connection sends a ping behind it.
  const auto start = Clock::now();
  for (int i = 1; i <= 3; ++i) writeAll(*users[i], bytesOf(CMessage(49)));
  writeAll(*users[1], bytesOf(CMessage(109)));
  std::vector<double> answered(4, -1.0);
  std::vector<bool> began(4, true);
  double slowestPing = 0;
  int pings = 0;
  auto pingSent = Clock::now();
  writeAll(pinger, bytesOf(CMessage(109)));
  while (secondsSince(start) < 3.0 && std::count(answered.begin() + 1, answered.end(), -1.0) > 0) {
    fLoop.RunOnce(1);
    for (TestClient* c : all) c->Poll();
    if (frontReplyID(pinger) == 109) {
      slowestPing = std::max(slowestPing, secondsSince(pingSent));
      ++pings;
      dropFrontReply(pinger);
      pingSent = Clock::now();
      writeAll(pinger, bytesOf(CMessage(109)));
    }
    for (int i = 1; i <= 3; ++i) {
      if (answered[i] >= 0 || frontReplyID(*users[i]) == 0) continue;
      EXPECT_EQ(frontReplyID(*users[i]), 49);
      answered[i] = secondsSince(start);
      const CMessage reply(users[i]->received.data(), users[i]->received.size());
      bool b = true;
      reply.GetAt(0, b);
      began[i] = b;
      dropFrontReply(*users[i]);
    }
  }
  std::printf("[ measure ] %d pings while three begins waited, slowest %.1f ms; begins answered after %.3f %.3f %.3f s\n",
              pings, slowestPing * 1000, answered[1], answered[2], answered[3]);
  EXPECT_GE(pings, 10);
  EXPECT_LT(slowestPing, 0.050);
  // The ping queued behind the waiting begin was served after it, in order.
  ASSERT_TRUE(pumpUntil([&] { return frontReplyID(*users[1]) != 0; }, {users[1].get()}));
  EXPECT_EQ(frontReplyID(*users[1]), 109);
  dropFrontReply(*users[1]);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(began[i]);
    EXPECT_GE(answered[i], 0.45);
    EXPECT_LT(answered[i], 1.5);
    // -305, as the begin that waited on its thread answered.
    EXPECT_EQ(call(*users[i], CMessage(91)), testing_support::hexBytes("0000005B 00000001 0000000F 04 FECF"));
    EXPECT_FALSE(callBool(*users[i], CMessage(53)));
  }

  // A begin that finds the slot free within its tries succeeds.
  const auto again = Clock::now();
  writeAll(late, bytesOf(CMessage(49)));
  pumpFor(milliseconds(200), all);
  EXPECT_EQ(frontReplyID(late), 0);
  EXPECT_TRUE(callBool(holder, CMessage(51)));
  EXPECT_TRUE(pumpUntil([&] { return frontReplyID(late) != 0; }, {&late}));
  const double took = secondsSince(again);
  const CMessage reply(late.received.data(), late.received.size());
  bool b = false;
  reply.GetAt(0, b);
  EXPECT_TRUE(b);
  // Its tries go on past the 0.2 s before the commit; past the last one it
  // would have failed.
  EXPECT_GE(took, 0.2);
  dropFrontReply(late);
  EXPECT_TRUE(callBool(late, CMessage(53)));

  // A connection that goes while its begin waits takes its retries with it.
  const std::int16_t before = ServerNet::GetClientCount();
  writeAll(*users[2], bytesOf(CMessage(49)));
  pumpFor(milliseconds(150), all);
  abort(*users[2]);
  EXPECT_TRUE(pumpUntil([&] { return ServerNet::GetClientCount() == before - 1; }, {}));
  pumpFor(milliseconds(600), {&pinger});
  EXPECT_LT(pingSeconds(pinger), 0.050);
  EXPECT_TRUE(callBool(late, CMessage(51)));
}

}  // namespace
