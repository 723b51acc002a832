// Request round trips on loopback through the data server's connections
// (framing, dispatch, reply) against a bare echo of the same bytes served
// by the same loop, so that the ratio shows what the server's own path
// costs over the system's. One client, one request in flight at a time, as
// the clients work.
//
//   request_round_trip_bench [Google Benchmark flags]
//
// Served by the server's own request handlers (ServerDM):
//   ping    request 109 answered true;
//   record  the read of one card (request 15) and its release with the
//           client's copy (request 22), against an echo of the same two
//           requests; a release that failed would leave the use count to
//           climb to its cap of 255 and the reads to fail;
//   busy    16 connections at once: 15 hold the company file and read, the
//           16th asks for the company files on offer (2) and pings (109).
//           Opens are refused once 16 connections exist, the requester
//           counted, so the setup connection has gone by then.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bench/data_manager_session.h"
#include "bench/ratio_report.h"
#include "datamanager/state/dm_global.h"
#include "foundation/all_users_defaults.h"
#include "foundation/handles.h"
#include "message/message.h"
#include "server/handlers/request_ids.h"
#include "server/handlers/server_dm.h"
#include "server/net/event_loop.h"
#include "server/net/server_listener.h"
#include "server/net/server_net.h"
#include "server/net/service_advertiser.h"
#include "serverfolders/server_folders.h"
#include "testing/loopback.h"
#include "testing/server/company_file_requests.h"

namespace {

constexpr std::int32_t kPingID = 109;

constexpr std::int16_t kCardFile = 11;
constexpr char kCompanyFile[] = "Bench.TAV";
constexpr int kReaders = 15;
constexpr std::int32_t kBeginID = 49;
constexpr std::int32_t kCommitID = 51;
constexpr std::int32_t kLockFileID = 40;
constexpr std::int32_t kUnlockFileID = 41;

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

using Bytes = std::vector<std::uint8_t>;
using testing_support::roundTrip;

Bytes bytesOf(const CMessage& m) { return Bytes(m.GetBuffer(), m.GetBuffer() + m.GetLength()); }

// The first element of a reply read as b.
bool replyBool(const Bytes& reply) {
  const CMessage m(reply.data(), reply.size());
  bool b = false;
  m.GetAt(0, b);
  return b;
}

void RoundTrips(benchmark::State& state, std::uint16_t port) {
  const int fd = connectTo(port);
  if (fd < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  const Bytes ping = bytesOf(CMessage(kPingID));
  for (auto _ : state) {
    if (roundTrip(fd, ping).empty()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

void BM_Echo(benchmark::State& state) { RoundTrips(state, gEchoPort); }
void BM_Server(benchmark::State& state) { RoundTrips(state, gServerPort); }

BENCHMARK(BM_Echo)->Name(bench::benchmark_name("ping", "echo"))->UseRealTime();
BENCHMARK(BM_Server)->Name(bench::benchmark_name("ping", "server"))->UseRealTime();

// ---- the record read ---------------------------------------------------------------

std::int32_t gCardID = 0;
// A release as the record benchmark sends it, for the echo to carry.
Bytes gReleaseBytes;

Bytes openRequest() { return bytesOf(companyFileOpenRequest(kCompanyFile, false)); }

Bytes useRequest() {
  CMessage use(15);
  use.Add(kCardFile);
  use.AddLong(gCardID);
  return bytesOf(use);
}

// The release of the card with the client's copy from the read's reply.
Bytes releaseRequest(const Bytes& useReply) {
  const CMessage reply(useReply.data(), useReply.size());
  char** copy = nullptr;
  reply.GetAt(0, copy);
  CMessage release(22);
  release.Add(kCardFile);
  release.AddLong(gCardID);
  release.Add(copy);
  muDisposeHandle(copy);
  return bytesOf(release);
}

// Makes the company file and one card in it over a connection of its own,
// which ends before the benchmarks start; create is its request 31. The
// card's ID, 0 on failure.
std::int32_t prepareCompanyFile(std::uint16_t port, const CMessage& create) {
  const int fd = connectTo(port);
  if (fd < 0) return 0;
  std::int32_t id = 0;
  // A shared company file changes only under the user file lock (40) and
  // inside a transaction.
  if (replyBool(roundTrip(fd, bytesOf(create))) && replyBool(roundTrip(fd, openRequest())) &&
      replyBool(roundTrip(fd, bytesOf(CMessage(kLockFileID)))) && replyBool(roundTrip(fd, bytesOf(CMessage(kBeginID))))) {
    CMessage card(23);
    card.Add(kCardFile);
    card.Add(short{1});
    card.Add(true);
    const Bytes made = roundTrip(fd, bytesOf(card));
    const CMessage reply(made.data(), made.size());
    std::int32_t newID = 0;
    reply.GetLongAt(1, newID);
    gCardID = newID;
    // The new card is written by the release that ends its hold.
    const Bytes use = roundTrip(fd, useRequest());
    gReleaseBytes = releaseRequest(use);
    if (replyBool(made) && newID != 0 && replyBool(roundTrip(fd, gReleaseBytes)) &&
        replyBool(roundTrip(fd, bytesOf(CMessage(kCommitID)))) &&
        replyBool(roundTrip(fd, bytesOf(CMessage(kUnlockFileID))))) {
      id = newID;
    }
  }
  roundTrip(fd, bytesOf(CMessage(kDisconnectRequestID)));
  close(fd);
  return id;
}

// One read and release per item; a failed one ends the run with an error.
bool readCard(int fd, bool echo) {
  const Bytes use = useRequest();
  const Bytes used = roundTrip(fd, use);
  if (echo) return used == use && roundTrip(fd, gReleaseBytes) == gReleaseBytes;
  const CMessage reply(used.data(), used.size());
  return reply.GetElements() == 1 && reply.GetElement(0).GetDataSize() > 0 && replyBool(roundTrip(fd, releaseRequest(used)));
}

void RecordReads(benchmark::State& state, std::uint16_t port, bool echo) {
  if (gCardID == 0) {
    state.SkipWithError("no company file to read (opening or records not available)");
    return;
  }
  const int fd = connectTo(port);
  if (fd < 0 || (!echo && !replyBool(roundTrip(fd, openRequest())))) {
    state.SkipWithError("cannot open the company file");
    if (fd >= 0) close(fd);
    return;
  }
  for (auto _ : state) {
    if (!readCard(fd, echo)) {
      state.SkipWithError("a read or release failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

void BM_RecordEcho(benchmark::State& state) { RecordReads(state, gEchoPort, true); }
void BM_RecordServer(benchmark::State& state) { RecordReads(state, gServerPort, false); }

BENCHMARK(BM_RecordEcho)->Name(bench::benchmark_name("record", "echo"))->UseRealTime();
BENCHMARK(BM_RecordServer)->Name(bench::benchmark_name("record", "server"))->UseRealTime();

// ---- 16 connections at once -----------------------------------------------------------

// Threads 0 to 14 read cards on company-file connections; thread 15 lists
// the company files and pings. A failed request fails the run. Run once
// (fixed iterations), so that no second set of connections meets the
// first one's closes.
std::atomic<int> gReadersOpen{0};

void BM_Busy(benchmark::State& state) {
  const bool reader = state.thread_index() < kReaders;
  // The earlier benchmarks' connections have ended by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The 16th connection comes once the 15 opens are through.
  while (!reader && gReadersOpen.load() < kReaders) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int fd = connectTo(gServerPort);
  bool ok = fd >= 0 && gCardID != 0;
  if (ok && reader) ok = replyBool(roundTrip(fd, openRequest()));
  if (reader) ++gReadersOpen;
  const Bytes list = bytesOf(CMessage(2));
  const Bytes ping = bytesOf(CMessage(kPingID));
  for (auto _ : state) {
    if (!ok) {
      state.SkipWithError("a request failed");
      break;
    }
    ok = reader ? readCard(fd, false) : roundTrip(fd, list).size() >= CMessage::kHeaderSize && replyBool(roundTrip(fd, ping));
  }
  state.SetItemsProcessed(state.iterations());
  if (fd >= 0) close(fd);
}

BENCHMARK(BM_Busy)->Name("busy/server")->Threads(kReaders + 1)->Iterations(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::TemporaryDataRoot root;
  if (!root.ok()) return 1;

  EventLoop loop;
  if (InitServer() == nullptr) return 1;
  dmSetServiceAdvertiserFactory(nullptr);  // nothing is advertised from a benchmark
  AllUsersDefaults::standardUserDefaults().setObjectForKey(PropertyValue::Integer(0), "Port");
  // The busy phase's 16 clients stand for 16 machines but all come from
  // loopback, past the default cap of connections from one address.
  AllUsersDefaults::standardUserDefaults().setObjectForKey(PropertyValue::Integer(kReaders + 1),
                                                           "MaxConnectionsPerPeer");
  ServerNet::sRunLoop = &loop;
  int status = 1;
  {
    const bench::DataManagerSession session;  // opens the listening socket
    EchoServer echo(loop);
    if (session.handle() != 0 && ServerNet::sServerSocket != nullptr && echo.port() != 0) {
      gServerPort = ServerNet::sServerSocket->Port();
      gEchoPort = echo.port();
      // The loop's thread is the only one that touches the server's state
      // until it is joined; this one only drives the clients.
      // Made before the loop runs: the field names are sized by the current state.
      const CMessage create = companyFileCreateRequest(kCompanyFile);
      std::thread server([&loop] { loop.Run(); });
      if (prepareCompanyFile(gServerPort, create) == 0) {
        std::cerr << "the company file could not be made, opened and given a card: the record benchmarks are skipped\n";
      }
      bench::RateCollector rates(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                       : benchmark::ConsoleReporter::OO_Tabular);
      benchmark::RunSpecifiedBenchmarks(&rates);
      loop.RequestStop();
      server.join();
      bench::print_ratio_report(std::cout, rates, {"ping", "record"}, {"echo"}, "server");
      status = 0;
    }
  }
  ServerNet::sRunLoop = nullptr;
  benchmark::Shutdown();
  return status;
}
