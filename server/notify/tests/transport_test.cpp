// The TCP transport over the loopback: a real listener, real connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "codec/byte_order.h"
#include "server/notify/im_node.h"
#include "server/notify/im_notify_mactcp.h"
#include "server/notify/im_transport_settings.h"
#include "server/notify/receiver.h"
#include "server/notify/socket_io.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;
using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

// Binds fd to a free loopback port; the address bound.
sockaddr_in BindLoopback(int fd) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(kLoopback);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  return address;
}

// A socket connected to the loopback port, or -1.
int ConnectTo(std::uint16_t port) {
  int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(kLoopback);
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    close(fd);
    return -1;
  }
  socket_io::SetTimeouts(fd, 10s);
  return fd;
}

// Takes what the endpoint received, waiting up to 10 s for the first byte:
// a worker queues after its reply, so a peer that does not wait for the
// reply must wait here.
std::vector<std::vector<std::uint8_t>> TakeMessages(IMNotifyMacTCP& endpoint, std::size_t expected) {
  std::vector<std::vector<std::uint8_t>> messages;
  auto const give_up = std::chrono::steady_clock::now() + 10s;
  while (messages.size() < expected && std::chrono::steady_clock::now() < give_up) {
    endpoint.IMMacTCPResetListen();
    std::uint8_t buffer[kIMMaxMessageLength];
    std::int32_t length = 0;
    while (endpoint.IsMessageWaiting() && !endpoint.GetMessage(buffer, sizeof buffer, length).IsError()) {
      messages.emplace_back(buffer, buffer + length);
    }
    if (messages.size() < expected) std::this_thread::sleep_for(10ms);
  }
  return messages;
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(endpoint.Initialize(8).IsError());
    std::uint8_t id[16] = {};
    ASSERT_EQ(endpoint.GetNetworkID(id, sizeof id), 6);
    port = codec::load_be16(id + 4);
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    endpoint.Release();
    imSetTransportSettings(IMTransportSettings{});
  }

  IMNotifyMacTCP endpoint;
  std::uint16_t port = 0;
};

TEST_F(TransportTest, AMessageSentIsAcknowledgedAndQueued) {
  IMNodeTCP self(7, "Anna", kLoopback, port);
  std::vector<std::uint8_t> const message = hexBytes("5441564F 01 00 0008 2A000000 0100 9F18");
  ASSERT_FALSE(endpoint.SendMessage(self, message.data(), static_cast<std::int32_t>(message.size())).IsError());
  auto const received = TakeMessages(endpoint, 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], message);
}

TEST_F(TransportTest, TheListenerAnswersAckInItsWireFormat) {
  int const fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> const request = hexBytes("0004 48454C4F");  // "HELO"
  ASSERT_EQ(socket_io::SendAll(fd, request.data(), request.size()), 0);
  std::uint8_t reply[6];
  ASSERT_EQ(socket_io::ReceiveAll(fd, reply, sizeof reply, std::chrono::steady_clock::now() + 10s), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 6), hexBytes("0004 41434B21"));
  close(fd);
  auto const received = TakeMessages(endpoint, 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(IMNotify::IsProtoMessage(kIMProtoHello, received[0].data(), 4));
}

TEST_F(TransportTest, AnOverlongMessageIsAcknowledgedButNotQueued) {
  int const fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> request(2 + 2000, 0x55);
  codec::store_be16(request.data(), 2000);
  ASSERT_EQ(socket_io::SendAll(fd, request.data(), request.size()), 0);
  std::uint8_t reply[6];
  ASSERT_EQ(socket_io::ReceiveAll(fd, reply, sizeof reply, std::chrono::steady_clock::now() + 10s), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 6), hexBytes("0004 41434B21"));
  close(fd);

  // A later message is the first one queued.
  IMNodeTCP self(7, "Anna", kLoopback, port);
  std::uint8_t const marker[] = {1, 2, 3};
  ASSERT_FALSE(endpoint.SendMessage(self, marker, 3).IsError());
  auto const received = TakeMessages(endpoint, 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::vector<std::uint8_t>(marker, marker + 3));
}

TEST_F(TransportTest, APeerThatClosesBeforeTheAckStillHasItsMessageQueued) {
  int const fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> const request = hexBytes("0003 0A0B0C");
  ASSERT_EQ(socket_io::SendAll(fd, request.data(), request.size()), 0);
  close(fd);
  auto const received = TakeMessages(endpoint, 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], hexBytes("0A0B0C"));
}

TEST_F(TransportTest, GetNetworkIDCopiesAtMostTheSixBytesOfTheAddressBlock) {
  std::uint8_t id[16];
  std::memset(id, 0xEE, sizeof id);
  EXPECT_EQ(endpoint.GetNetworkID(id, 4), 4);
  EXPECT_EQ(id[4], 0xEE);
  EXPECT_EQ(endpoint.GetNetworkID(id, 16), 6);
  EXPECT_EQ(codec::load_be16(id + 4), port);
  EXPECT_EQ(id[6], 0xEE);
}

TEST(TransportSender, ARefusedConnectionIsReportedAsAFailedSend) {
  // A port that was just free: bind, read it back, close.
  int const probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in const any = BindLoopback(probe);
  close(probe);

  IMMacTCPSocketClient client;
  IMNodeTCP peer(7, "Anna", kLoopback, ntohs(any.sin_port));
  std::uint8_t const message[] = {1};
  IMError const error = client.SendMessage(peer, message, 1);
  EXPECT_EQ(error.fErrorCode, kIMSystemError);
  EXPECT_EQ(error.fIMFunction, kIMFnNotifyTCPSendMessage);
  EXPECT_EQ(error.fNativeFunction, kIMNativeConnect);
  EXPECT_EQ(error.fNativeErrorCode, ECONNREFUSED);
}

// A listener whose queue is full and that never accepts lets the connect
// hang; the sender gives up after its checks (shortened here to 5 x 100 ms).
TEST(TransportSender, APeerThatDoesNotAcceptIsGivenUpAfterTheConnectionChecks) {
  IMTransportSettings settings;
  settings.check_interval = 100ms;
  imSetTransportSettings(settings);

  int const listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = BindLoopback(listener);
  ASSERT_EQ(listen(listener, 0), 0);
  std::uint16_t const port = ntohs(address.sin_port);
  // Fill the accept queue.
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(100ms);

  IMMacTCPSocketClient client;
  IMNodeTCP peer(7, "Anna", kLoopback, port);
  std::uint8_t const message[] = {1};
  auto const start = std::chrono::steady_clock::now();
  IMError const error = client.SendMessage(peer, message, 1);
  auto const elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error.fErrorCode, kIMSystemError);
  EXPECT_EQ(error.fNativeFunction, kIMNativeConnect);
  EXPECT_EQ(error.fNativeErrorCode, ETIMEDOUT);
  EXPECT_GE(elapsed, 450ms);
  EXPECT_LT(elapsed, 5s);

  for (int fd : fillers) close(fd);
  close(listener);
  imSetTransportSettings(IMTransportSettings{});
}

// A worker gives a connection peer_silence (shortened to 300 ms) for its
// whole message. A peer that stays silent, or that sends its message a byte
// at a time, each within that time, is answered, closed, and nothing of it
// is queued.
TEST(TransportListener, APeerThatDoesNotDeliverItsMessageInTimeIsDropped) {
  struct Case {
    char const* name;
    char const* trickled;  // sent a byte every 100 ms until the answer comes
  };
  for (Case const& c : {Case{"silent", ""}, Case{"trickling", "000A 00010203040506070809"}}) {
    SCOPED_TRACE(c.name);
    IMTransportSettings settings;
    settings.peer_silence = 300ms;
    imSetTransportSettings(settings);
    IMNotifyMacTCP endpoint;
    ASSERT_FALSE(endpoint.Initialize(2).IsError());
    std::uint8_t id[6];
    endpoint.GetNetworkID(id, sizeof id);
    int const fd = ConnectTo(codec::load_be16(id + 4));
    ASSERT_GE(fd, 0);
    // No byte may be left unread when the worker closes, or the close
    // would reset the connection.
    for (std::uint8_t byte : hexBytes(c.trickled)) {
      socket_io::SendAll(fd, &byte, 1);
      std::this_thread::sleep_for(100ms);
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;
    }
    std::uint8_t reply[6];
    ASSERT_EQ(socket_io::ReceiveAll(fd, reply, sizeof reply, std::chrono::steady_clock::now() + 10s), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 6), hexBytes("0004 41434B21"));
    std::uint8_t more = 0;
    EXPECT_EQ(recv(fd, &more, 1, 0), 0);  // closed by the worker
    close(fd);
    endpoint.IMMacTCPResetListen();
    EXPECT_FALSE(endpoint.IsMessageWaiting());
    endpoint.Release();
    EXPECT_FALSE(Receiver::Exists());
    imSetTransportSettings(IMTransportSettings{});
  }
}

}  // namespace
