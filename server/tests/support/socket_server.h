// The server's handlers on an in-process loop with real loopback clients:
// LoopServerTest with the server folders made and the list builds
// installed, and a client call that waits for one whole reply.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/byte_order.h"
#include "lists/builders/list_builds.h"
#include "message/message.h"
#include "server/handlers/server_dm.h"
#include "server/net/server_net.h"
#include "serverfolders/server_folders.h"
#include "testing/server/loop_server.h"

class SocketServerTest : public LoopServerTest {
 protected:
  using Bytes = std::vector<std::uint8_t>;

  void SetUp() override {
    LoopServerTest::SetUp();
    ASSERT_NE(InitServer(), nullptr);
    ASSERT_NE(startServer(), 0u);
    ASSERT_NE(ServerNet::sServerSocket, nullptr);
    InstallListBuilds();
  }

  // Sends the request and waits for its whole reply, which it takes off
  // what the client has received; the reply's bytes (empty on time-out or
  // when the server closed first).
  Bytes call(TestClient& c, const CMessage& request) {
    const std::uint8_t* p = request.GetBuffer();
    std::size_t sent = 0;
    while (sent < request.GetLength()) {
      const std::size_t w = c.WriteSome(p + sent, request.GetLength() - sent);
      sent += w;
      if (w == 0) pumpFor(std::chrono::milliseconds(1), {&c});
    }
    auto whole = [&c] {
      return c.received.size() >= 12 && c.received.size() >= codec::load_be32(c.received.data() + 8);
    };
    if (!pumpUntil([&] { return whole() || c.closed; }, {&c}) || !whole()) return {};
    const std::size_t n = codec::load_be32(c.received.data() + 8);
    Bytes reply(c.received.begin(), c.received.begin() + static_cast<std::ptrdiff_t>(n));
    c.received.erase(c.received.begin(), c.received.begin() + static_cast<std::ptrdiff_t>(n));
    return reply;
  }
  // The reply as a message, its cursor on the first element.
  CMessage callMessage(TestClient& c, const CMessage& request) {
    const Bytes reply = call(c, request);
    return CMessage(reply.data(), reply.size());
  }
  // The first element of the reply read as a bool.
  bool callBool(TestClient& c, const CMessage& request) {
    const CMessage reply = callMessage(c, request);
    bool b = false;
    reply.GetAt(0, b);
    return b;
  }
};
