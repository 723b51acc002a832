// A server on an in-process loop for tests: a temporary data root, the loop
// installed as ServerNet::sRunLoop, a fake service advertiser, the server's
// request table, and non-blocking loopback clients that the test drives
// while it pumps the loop on its own thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datamanager/state/dm_global.h"
#include "foundation/all_users_defaults.h"
#include "message/message.h"
#include "server/net/event_loop.h"
#include "server/net/server_listener.h"
#include "server/net/server_net.h"
#include "server/net/server_settings.h"
#include "server/net/service_advertiser.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/foundation/temp_data_root.h"
#include "testing/loopback.h"

// What the fake advertiser was asked, in order: "register <type> <port>",
// "rename", "withdraw"; and the sink to report events with.
struct FakeAdvertiserLog {
  std::vector<std::string> calls;
  ServiceAdvertiser::EventSink sink;
  bool refuse = false;  // Register fails, as without a daemon
};

class FakeAdvertiser : public ServiceAdvertiser {
 public:
  explicit FakeAdvertiser(FakeAdvertiserLog& log) : fLog(log) {}
  bool Register(const std::string& type, std::uint16_t port, EventSink sink) override {
    fLog.calls.push_back("register " + type + " " + std::to_string(port));
    if (fLog.refuse) return false;
    fLog.sink = std::move(sink);
    return true;
  }
  void Rename() override {
    fLog.calls.push_back("rename");
    fName += " #2";
  }
  void Withdraw() override {
    if (fLog.sink) fLog.calls.push_back("withdraw");
    fLog.sink = nullptr;
  }
  std::string Name() const override { return fName; }

 private:
  FakeAdvertiserLog& fLog;
  std::string fName = "host";
};

// A loopback client whose socket is non-blocking; what arrives is collected
// by Poll, which the fixture's pump calls.
struct TestClient {
  int fd;
  std::vector<std::uint8_t> received;
  bool closed = false;  // the server closed the connection

  explicit TestClient(std::uint16_t port, const char* from = nullptr)
      : fd(testing_support::connectLoopback(port, from)) {
    if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Writes as much as the socket takes now; the number of bytes written.
  std::size_t WriteSome(const std::uint8_t* p, std::size_t n) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    return w > 0 ? static_cast<std::size_t>(w) : 0;
  }
  void Poll() {
    if (fd < 0 || closed) return;
    std::uint8_t piece[65536];
    for (;;) {
      const ssize_t n = recv(fd, piece, sizeof piece, 0);
      if (n > 0) {
        received.insert(received.end(), piece, piece + n);
      } else {
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
        return;
      }
    }
  }
};

class LoopServerTest : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fStates.SetUp();
    ServerNet::sRunLoop = &fLoop;
    fPreviousFactory = dmSetServiceAdvertiserFactory(
        [this](EventLoop&) { return std::unique_ptr<ServiceAdvertiser>(new FakeAdvertiser(fAdvertiser)); });
    SetServerSettings(ServerSettings{});
    setPort(PropertyValue::Integer(0));
  }
  void TearDown() override {
    fStates.TearDown();
    EXPECT_EQ(ServerNet::sServerSocket, nullptr);
    EXPECT_TRUE(ServerNet::m_globalsMap.empty());
    ServerNet::sRunLoop = nullptr;
    dmSetServiceAdvertiserFactory(fPreviousFactory);
    SetServerSettings(ServerSettings{});
    AllUsersDefaults::standardUserDefaults().removeObjectForKey("Port");
    TempDataRoot::TearDown();
  }

  static void setPort(std::optional<PropertyValue> value) {
    AllUsersDefaults::standardUserDefaults().setObjectForKey(std::move(value), "Port");
  }
  // Starts the first state, which opens the listening socket.
  DMHandle startServer() { return fStates.begin(); }
  static std::uint16_t port() { return ServerNet::sServerSocket->Port(); }
  // A new client, once the server holds its connection.
  std::unique_ptr<TestClient> connect() {
    auto c = std::make_unique<TestClient>(port());
    EXPECT_GE(c->fd, 0);
    const std::size_t before = ServerNet::m_globalsMap.size();
    EXPECT_TRUE(pumpUntil([&] { return ServerNet::m_globalsMap.size() > before; }, {}));
    return c;
  }

  // Runs the loop, polling the clients, until done() or five seconds pass.
  bool pumpUntil(const std::function<bool()>& done, std::vector<TestClient*> clients) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      fLoop.RunOnce(5);
      for (TestClient* c : clients) c->Poll();
    }
    return true;
  }
  // Runs the loop for a while, for what must not happen.
  void pumpFor(std::chrono::milliseconds span, std::vector<TestClient*> clients) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      fLoop.RunOnce(5);
      for (TestClient* c : clients) c->Poll();
    }
  }

  EventLoop fLoop;
  FakeAdvertiserLog fAdvertiser;
  DMStateHolder fStates;
  ServiceAdvertiserFactory fPreviousFactory;
};
