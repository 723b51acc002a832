// Request round trips on loopback through the data server's connections
// (framing, dispatch, reply) against a bare echo of the same bytes served
// by the same loop, so that the ratio shows what the server's own path
// costs over the system's. One client, one request in flight at a time, as
// the clients work.
//
//   request_round_trip_bench [Google Benchmark flags]
//
// The ping is request 109 answered true by a handler of this program; the
// server's own handlers come with the request-handler issue.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bench/data_manager_session.h"
#include "bench/ratio_report.h"
#include "datamanager/dm_global.h"
#include "datamanager/event_loop.h"
#include "datamanager/request_dispatch.h"
#include "datamanager/server_listener.h"
#include "datamanager/service_advertiser.h"
#include "foundation/all_users_defaults.h"
#include "message/message.h"
#include "testing/loopback.h"

namespace {

constexpr std::int32_t kPingID = 109;

class PingHandlers : public ServerRequestHandlers {
 public:
  bool HandleRequest(std::uint32_t id, DM_GLOBAL*, CMessage& message) override {
    if (id != kPingID) return false;
    message.Empty();
    message.Add(true);
    return true;
  }
};

// A listening socket on the loop that writes back whatever it reads.
class EchoServer {
 public:
  explicit EchoServer(EventLoop& loop) : loop_(loop) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    loop_.Watch(listener_, EPOLLIN, [this](std::uint32_t) { Accept(); });
  }
  ~EchoServer() {
    for (const auto& [fd, watch] : connections_) {
      loop_.Unwatch(watch);
      close(fd);
    }
    close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void Accept() {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    connections_[fd] = loop_.Watch(fd, EPOLLIN, [this, fd](std::uint32_t) { Echo(fd); });
  }
  void Echo(int fd) {
    std::uint8_t piece[65536];
    const ssize_t n = recv(fd, piece, sizeof piece, 0);
    if (n <= 0) {
      loop_.Unwatch(connections_[fd]);
      connections_.erase(fd);
      close(fd);
      return;
    }
    // Loopback takes a few bytes at once; the client waits for them all.
    send(fd, piece, static_cast<std::size_t>(n), MSG_NOSIGNAL);
  }

  EventLoop& loop_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::map<int, EventLoop::WatchId> connections_;
};

std::uint16_t gServerPort = 0;
std::uint16_t gEchoPort = 0;

int connectTo(std::uint16_t port) {
  const int fd = testing_support::connectLoopback(port);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool readFully(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The ping request and its reply's length: {109, 0, 12} and {109, 1, 17}.
void RoundTrips(benchmark::State& state, std::uint16_t port, std::size_t replyLength) {
  const int fd = connectTo(port);
  if (fd < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  const CMessage ping(kPingID);
  std::vector<std::uint8_t> reply(replyLength);
  for (auto _ : state) {
    if (send(fd, ping.GetBuffer(), ping.GetLength(), MSG_NOSIGNAL) != static_cast<ssize_t>(ping.GetLength()) ||
        !readFully(fd, reply.data(), reply.size())) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

void BM_Echo(benchmark::State& state) { RoundTrips(state, gEchoPort, CMessage::kHeaderSize); }
void BM_Server(benchmark::State& state) { RoundTrips(state, gServerPort, 17); }

BENCHMARK(BM_Echo)->Name(bench::benchmark_name("ping", "echo"))->UseRealTime();
BENCHMARK(BM_Server)->Name(bench::benchmark_name("ping", "server"))->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::TemporaryDataRoot root;
  if (!root.ok()) return 1;

  EventLoop loop;
  PingHandlers handlers;
  dmSetServerDM(&handlers);
  dmSetServiceAdvertiserFactory(nullptr);  // nothing is advertised from a benchmark
  AllUsersDefaults::standardUserDefaults().setObjectForKey(PropertyValue::Integer(0), "Port");
  DM_GLOBAL::sRunLoop = &loop;
  int status = 1;
  {
    const bench::DataManagerSession session;  // opens the listening socket
    EchoServer echo(loop);
    if (session.handle() != 0 && DM_GLOBAL::sServerSocket != nullptr && echo.port() != 0) {
      gServerPort = DM_GLOBAL::sServerSocket->Port();
      gEchoPort = echo.port();
      // The loop's thread is the only one that touches the server's state
      // until it is joined; this one only drives the clients.
      std::thread server([&loop] { loop.Run(); });
      bench::RateCollector rates(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                       : benchmark::ConsoleReporter::OO_Tabular);
      benchmark::RunSpecifiedBenchmarks(&rates);
      loop.RequestStop();
      server.join();
      bench::print_ratio_report(std::cout, rates, {"ping"}, {"echo"}, "server");
      status = 0;
    }
  }
  DM_GLOBAL::sRunLoop = nullptr;
  benchmark::Shutdown();
  return status;
}
