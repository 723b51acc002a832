// The first state's start of the listening socket: the "Port" preference,
// the start-up note, and the service advertising (a fake one, and the
// system's daemon where one runs).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/data_manager.h"
#include "server/net/server_net.h"
#include "testing/server/loop_server.h"

namespace {

// Tests that expect a live server go through startServer(). Those that expect a refusal call
// DMInitialize themselves, because the reason is only in the record they pass in.
class ServerStartTest : public LoopServerTest {
 protected:
  // The text of the start-up note, empty when none was written.
  std::string note() const {
    // The whole data root is walked, so the lookup holds whichever folder the note is put in.
    // read() takes a path relative to the root, hence the conversion.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot)) {
      if (entry.path().filename() == kServerNoteName) return read(std::filesystem::relative(entry.path(), mRoot));
    }
    return "";
  }
};

TEST_F(ServerStartTest, PortZeroListensOnTheChosenPortAndAdvertisesIt) {
  ASSERT_NE(startServer(), 0u);
  ASSERT_NE(ServerNet::sServerSocket, nullptr);
  EXPECT_NE(port(), 0);
  // The first state is also left as the current one when the start returns.
  EXPECT_EQ(firstDMGVar, DMGVar);
  ASSERT_EQ(fAdvertiser.calls.size(), 1u);
  // The registration carries the number the socket really got, so it can only be made once the
  // socket is bound.
  EXPECT_EQ(fAdvertiser.calls[0], "register _zentrovalis13._tcp " + std::to_string(port()));
  EXPECT_EQ(note(), "");
}

TEST_F(ServerStartTest, ABadPortWritesTheNoteAndFailsTheStart) {
  // Two integers either side of 0 to 65535, and a text that is no number. The range has to be
  // checked before narrowing to 16 bits, where 70000 would become 4464 and -1 would become 65535,
  // both usable ports.
  const std::pair<const char*, PropertyValue> cases[] = {
      {"70000", PropertyValue::Integer(70000)},
      {"-1", PropertyValue::Integer(-1)},
      {"\"abc\"", PropertyValue::String("abc")},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    setPort(value);
    DMINIT_STRUCT init = startupRecord();
    // A failed start returns handle 0 and puts its reason in the record's kResult.
    EXPECT_EQ(GetDataManager().DMInitialize(0, &init), 0u);
    EXPECT_EQ(init.Get16(DMINIT_STRUCT::kResult), kDMBadPort);
    EXPECT_EQ(note(), kPortOutOfRangeNote);
    EXPECT_EQ(ServerNet::sServerSocket, nullptr);
    // Nothing of the failed state may remain: the port is read for the first state, so the next
    // case is only tested if its start counts as the first again.
    EXPECT_EQ(DM_GLOBAL::CountLive(), 0u);
    EXPECT_EQ(firstDMGVar, nullptr);
  }
}

TEST_F(ServerStartTest, APortInUseWritesTheNoteAndFailsTheStart) {
  // Another program listens on the port already.
  const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays zero, so the kernel picks a free port. getsockname then reads it back in
  // network order, and ntohs turns it into the number to store as the preference.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(other, 1), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&a), &length), 0);
  setPort(PropertyValue::Integer(ntohs(a.sin_port)));

  DMINIT_STRUCT init = startupRecord();
  EXPECT_EQ(GetDataManager().DMInitialize(0, &init), 0u);
  // The port is within range here, so the start gets past that check and fails on opening the
  // socket, with a code and a note of its own.
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kResult), kDMListenFailed);
  EXPECT_EQ(note(), kPortFailedNote);
  EXPECT_EQ(ServerNet::sServerSocket, nullptr);
  EXPECT_EQ(DM_GLOBAL::CountLive(), 0u);
  close(other);
}

TEST_F(ServerStartTest, PortIsReadOnceForTheFirstState) {
  ASSERT_NE(startServer(), 0u);
  const std::uint16_t first = port();
  // A value edited while the server runs changes nothing until the next start.
  setPort(PropertyValue::Integer(70000));
  // Had this second start read the preference, 70000 would have failed it and written the note. A
  // handle, the same port and no note show that it shares the first state's socket.
  DMINIT_STRUCT init = startupRecord();
  const DMHandle second = GetDataManager().DMInitialize(1, &init);
  EXPECT_NE(second, 0u);
  EXPECT_EQ(port(), first);
  EXPECT_EQ(note(), "");
  // EXPECT_NE lets the test go on after a failure, so the handle is checked again before it is
  // closed.
  if (second != 0) GetDataManager().DMExit(second);
}

TEST_F(ServerStartTest, TheAdvertiserIsRenamedOnCollisionAndWithdrawnOnFailure) {
  ASSERT_NE(startServer(), 0u);
  ASSERT_TRUE(fAdvertiser.sink);
  // The events are fed in by hand, in the order a daemon could report them. Being established
  // causes no call, a collision causes the rename, and a failure withdraws the service and clears
  // sNetService.
  fAdvertiser.sink(ServiceEvent::kEstablished);
  fAdvertiser.sink(ServiceEvent::kCollision);
  fAdvertiser.sink(ServiceEvent::kFailure);
  EXPECT_EQ(ServerNet::sNetService, nullptr);
  ASSERT_NE(ServerNet::sServerSocket, nullptr) << "the socket stays when advertising fails";
  const std::vector<std::string> expected = {"register _zentrovalis13._tcp " + std::to_string(port()), "rename",
                                             "withdraw"};
  EXPECT_EQ(fAdvertiser.calls, expected);
}

TEST_F(ServerStartTest, AnAdvertiserThatCannotStartLeavesTheServerRunning) {
  // Set before the start, which is when the advertiser is asked to register.
  fAdvertiser.refuse = true;
  ASSERT_NE(startServer(), 0u);
  EXPECT_NE(ServerNet::sServerSocket, nullptr);
  EXPECT_EQ(ServerNet::sNetService, nullptr);
  EXPECT_EQ(ServerNet::ServerSocketCreate(0).fErrorCode, 0) << "a socket is open already";
}

TEST_F(ServerStartTest, TheSystemDaemonPublishesTheService) {
  // Replaces the factory before the start, so that the advertiser is made for the real daemon.
  dmSetServiceAdvertiserFactory([](EventLoop& loop) { return dmMakeAvahiAdvertiser(loop); });
  ASSERT_NE(startServer(), 0u);
  if (ServerNet::sNetService == nullptr) {
    GTEST_SKIP() << "no Avahi daemon answers on the system D-Bus (scripts/test starts one where it can)";
  }
  const std::string wanted = ";IPv4;";
  const std::string portField = ";" + std::to_string(port()) + ";";
  bool found = false;
  for (int attempt = 0; attempt < 10 && !found; ++attempt) {
    // The advertiser works on this loop, so it is pumped before each browse; reading from the pipe
    // blocks the thread.
    pumpFor(std::chrono::milliseconds(500), {});
    FILE* browse = popen("avahi-browse -rpt _zentrovalis13._tcp 2>/dev/null", "r");
    ASSERT_NE(browse, nullptr);
    char line[1024];
    while (fgets(line, sizeof line, browse) != nullptr) {
      const std::string l = line;
      // Resolved entries begin with "=;" and separate their fields by semicolons. With a semicolon
      // on both sides, port 5000 cannot match inside 50001.
      if (l.rfind("=;", 0) == 0 && l.find(wanted) != std::string::npos && l.find(portField) != std::string::npos) {
        found = true;
      }
    }
    pclose(browse);
  }
  EXPECT_TRUE(found) << "avahi-browse did not list the service on port " << port();
  ASSERT_NE(ServerNet::sNetService, nullptr);
}

}  // namespace
