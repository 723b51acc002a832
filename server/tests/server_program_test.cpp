// The built program, started as its own process on a temporary data root and
// driven from outside: its log line, its socket, its readiness message, its
// signals and the preferences it leaves.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "datamanager/state/dm_global.h"
#include "foundation/all_users_defaults.h"
#include "message/message.h"
#include "server/shell/app_shell.h"
#include "server/shell/instance_lock.h"
#include "testing/foundation/temp_data_root.h"
#include "testing/hex_bytes.h"
#include "testing/loopback.h"
#include "testing/server/company_file_requests.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// One run of the program; standard error collected through a pipe.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    fPid = fork();
    if (fPid == 0) {
      dup2(err[1], STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(ZV_SERVER_PROGRAM)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(ZV_SERVER_PROGRAM, argv.data(), envp.data());
      _exit(127);
    }
    close(err[1]);
    fErr = err[0];
  }
  ~ServerProcess() {
    if (fPid > 0 && !fStatus) {
      kill(fPid, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
    if (fErr >= 0) close(fErr);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t Pid() const { return fPid; }
  const std::string& Err() const { return fText; }

  // Reads standard error until pattern's first group appears; empty on
  // timeout or end of output.
  std::string WaitFor(const std::regex& pattern, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = Clock::now() + limit;
    for (;;) {
      std::smatch m;
      if (std::regex_search(fText, m, pattern)) return m.size() > 1 ? m[1].str() : m[0].str();
      if (!ReadSome(end)) return "";
    }
  }
  // The exit status; none when the program has not ended in time.
  std::optional<int> Wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = Clock::now() + limit;
    while (!fStatus && Clock::now() < end) {
      int status = 0;
      const pid_t r = waitpid(fPid, &status, WNOHANG);
      if (r == fPid) {
        fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        ReadSome(Clock::now() + std::chrono::milliseconds(20));
      }
    }
    while (fStatus && ReadSome(Clock::now() + std::chrono::milliseconds(50))) {
    }
    return fStatus;
  }

 private:
  bool ReadSome(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || fErr < 0) return false;
    pollfd p{fErr, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char piece[4096];
    const ssize_t n = read(fErr, piece, sizeof piece);
    if (n <= 0) return false;
    fText.append(piece, static_cast<std::size_t>(n));
    return true;
  }

  pid_t fPid = -1;
  int fErr = -1;
  std::string fText;
  std::optional<int> fStatus;
};

// A datagram socket standing in for the service manager's NOTIFY_SOCKET.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : fPath(path) {
    fFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~NotifySocket() { close(fFd); }
  // The next message, empty when none comes in time.
  std::string Receive(int timeout_ms = 30000) {
    pollfd p{fFd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return "";
    char buffer[512];
    const ssize_t n = recv(fFd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
  int fFd = -1;
};

const std::regex kPortLine("serving the data root .* on port ([0-9]+)");

class ServerProgramTest : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fIdentifier = GetMainBundleIdentifier();
    SetMainBundleIdentifier(kServerBundleIdentifier);
  }
  void TearDown() override {
    SetMainBundleIdentifier(fIdentifier);
    TempDataRoot::TearDown();
  }

  std::vector<std::string> args(std::vector<std::string> more = {}) const {
    std::vector<std::string> a{"--data-root", mRoot};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  static std::vector<std::string> env(std::vector<std::string> more = {}) {
    more.push_back("PATH=/usr/bin:/bin");
    return more;
  }
  static std::optional<std::string> pref(const char* key) { return AllUsersDefaults().stringForKey(key); }
  static void setPref(const char* key, PropertyValue value) {
    AllUsersDefaults defaults;
    defaults.setObjectForKey(std::move(value), key);
    ASSERT_TRUE(defaults.synchronize());
  }
  std::string note() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot)) {
      if (entry.path().filename() == "Zentrovalis DM Message") {
        return read(std::filesystem::relative(entry.path(), mRoot));
      }
    }
    return "";
  }

  std::string fIdentifier;
};

Bytes exchange(int fd, const Bytes& request, std::size_t reply_size) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  Bytes reply(reply_size);
  std::size_t got = 0;
  while (got < reply_size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = recv(fd, reply.data() + got, reply_size - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  reply.resize(got);
  return reply;
}

// A client connection to the program; each call sends a request and
// waits (at most 20 s) for its whole reply.
class Client {
 public:
  explicit Client(std::uint16_t port) : fFd(testing_support::connectLoopback(port)) {
    const timeval limit{20, 0};
    if (fFd >= 0) setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() {
    if (fFd >= 0) close(fFd);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fFd >= 0; }
  Bytes call(const CMessage& request) const {
    return testing_support::roundTrip(fFd, Bytes(request.GetBuffer(), request.GetBuffer() + request.GetLength()));
  }

 private:
  int fFd;
};

std::string hexOf(std::int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X ", static_cast<unsigned>(id));
  return text;
}

// Request 31 for "Books.TAV". Its field names are sized by a current
// state, which this process has only for the call.
CMessage booksCreateRequest() {
  DM_GLOBAL sizing;
  DM_GLOBAL* const previous = DMGVar;
  DMGVar = &sizing;
  CMessage request = companyFileCreateRequest("Books.TAV");
  DMGVar = previous;
  return request;
}

const std::string kTrue = "00000001 00000011 05 00000001";

// The lock files anywhere under the data root, relative to it: a company
// file still open (or left as a crash leaves it) keeps them.
std::vector<std::string> lockFilesUnder(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".flk") found.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The whole life: readiness once the port accepts, "Running" while it runs,
// a request answered, a second copy refused, SIGTERM with nobody connected
// stopping it with status 0 and the preferences of a stopped server.
TEST_F(ServerProgramTest, StartsServesAndStopsInOrder) {
  NotifySocket manager(mRoot + "/notify");
  ServerProcess server(args({"--port", "0"}), env({"NOTIFY_SOCKET=" + manager.Path()}));
  EXPECT_EQ(manager.Receive(), "READY=1");
  const std::string port_text = server.WaitFor(kPortLine);
  ASSERT_FALSE(port_text.empty()) << server.Err();
  const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
  EXPECT_EQ(server.Err().find(kCheckInFailedLine), std::string::npos);
  EXPECT_EQ(pref("Running"), std::to_string(server.Pid()));
  EXPECT_EQ(pref("UserCount"), "0");
  EXPECT_EQ(read(kPidFileName), std::to_string(server.Pid()) + "\n");

  {
    const int client = testing_support::connectLoopback(port);
    ASSERT_GE(client, 0);
    // The handlers are in: a ping is answered true, an ID without a
    // handler with ID -2, no element, length 12.
    const CMessage ping(109);
    const Bytes pingBytes(ping.GetBuffer(), ping.GetBuffer() + ping.GetLength());
    EXPECT_EQ(exchange(client, pingBytes, 17), testing_support::hexBytes("0000006D 00000001 00000011 05 00000001"));
    const CMessage unknown(10);
    const Bytes unknownBytes(unknown.GetBuffer(), unknown.GetBuffer() + unknown.GetLength());
    EXPECT_EQ(exchange(client, unknownBytes, 12), testing_support::hexBytes("FFFFFFFE 00000000 0000000C"));
    close(client);
  }

  {
    ServerProcess second(args({"--port", "0"}), env());
    EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 1);
    EXPECT_NE(second.Err().find("another server runs on the data root " + mRoot + " (pid " +
                                std::to_string(server.Pid()) + ")"),
              std::string::npos)
        << second.Err();
  }
  EXPECT_EQ(pref("Running"), std::to_string(server.Pid()));

  ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
  EXPECT_EQ(manager.Receive(), "STOPPING=1");
  EXPECT_EQ(server.Wait(), 0) << server.Err();
  EXPECT_EQ(pref("Running"), "0");
  EXPECT_EQ(pref("UserCount"), std::nullopt);
}

// The program driven as a client drives it: ping, make a company file, open
// it, write a card in a transaction and read it back, close, and quit by
// request 110, after which the program has ended as a stop ends it.
TEST_F(ServerProgramTest, ServesACompanyFileFromPingToQuit) {
  ServerProcess server(args({"--port", "0"}), env());
  const std::string port_text = server.WaitFor(kPortLine);
  ASSERT_FALSE(port_text.empty()) << server.Err();
  const Client client(static_cast<std::uint16_t>(std::stoi(port_text)));
  ASSERT_TRUE(client.connected());

  const CMessage release = withCardCopy(requestOf(22, {11}, {1}), 1, true);
  struct Step {
    const char* what;
    CMessage request;
    std::string reply;  // after the ID
  };
  const Step steps[] = {
      {"109 ping", CMessage(109), kTrue},
      {"31 creates", booksCreateRequest(), kTrue},
      {"2 offers it", CMessage(2), "00000001 0000001B 0C 0000000A 09 426F6F6B732E544156"},
      {"9 opens", companyFileEditRequest("Books.TAV"), kTrue},
      {"49 begins", CMessage(49), kTrue},
      {"23 a new card", withElement(requestOf(23, {11, 0x0203}), true), "00000002 00000016 05 00000001 09 00000001"},
      {"15 reads it", requestOf(15, {11}, {1}), "00000001 000001D1 " + cardRecordHex(1, 0, false)},
      {"22 writes the client's copy", release, kTrue},
      {"51 commits", CMessage(51), kTrue},
      // The write stamped it once.
      {"15 reads it back", requestOf(15, {11}, {1}), "00000001 000001D1 " + cardRecordHex(1, 1, true)},
      {"22 gives it back", release, kTrue},
      {"33 counts it", requestOf(33, {11}), "00000001 00000011 09 00000001"},
      {"12 closes", withElement(CMessage(12), true), kTrue},
      {"121 nothing open", CMessage(121), "00000001 00000011 05 00000000"},
      {"110 quits", CMessage(110), kTrue},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(client.call(step.request), testing_support::hexBytes(hexOf(step.request.GetID()) + step.reply));
  }
  EXPECT_EQ(server.Wait(), 0) << server.Err();
  EXPECT_EQ(pref("Running"), "0");
  EXPECT_EQ(pref("UserCount"), std::nullopt);
  EXPECT_TRUE(exists("Zentrovalis VX/Databases/Books.TAV"));
  EXPECT_TRUE(lockFilesUnder(mRoot).empty()) << lockFilesUnder(mRoot).front();
}

// SIGTERM while a user has a company file open, a transaction under way:
// refused with the alert's texts, the server still answering both that
// user and a newcomer; a second SIGTERM ends the user as a disconnect does
// (the transaction undone, the lock file gone) and the program exits 0.
// Started again, the company file opens without the card.
TEST_F(ServerProgramTest, ASecondTerminationClosesTheUsersCompanyFileAndExits) {
  NotifySocket manager(mRoot + "/notify");
  {
    ServerProcess server(args({"--port", "0"}), env({"NOTIFY_SOCKET=" + manager.Path()}));
    ASSERT_EQ(manager.Receive(), "READY=1");
    const std::string port_text = server.WaitFor(kPortLine);
    ASSERT_FALSE(port_text.empty()) << server.Err();
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    const Client user(port);
    ASSERT_EQ(user.call(booksCreateRequest()), testing_support::hexBytes("0000001F " + kTrue));
    ASSERT_EQ(user.call(companyFileEditRequest("Books.TAV")), testing_support::hexBytes("00000009 " + kTrue));
    ASSERT_EQ(user.call(CMessage(49)), testing_support::hexBytes("00000031 " + kTrue));
    ASSERT_EQ(user.call(withElement(requestOf(23, {11, 0x0203}), false)), testing_support::hexBytes("00000017 " + kTrue));
    ASSERT_EQ(user.call(requestOf(15, {11}, {1})).size(), 17u + 448);
    ASSERT_EQ(user.call(withCardCopy(requestOf(22, {11}, {1}), 1, true)), testing_support::hexBytes("00000016 " + kTrue));
    // The company file's lock file and its user's two access markers.
    const std::vector<std::string> held = {"Zentrovalis VX/Databases/Access01.flk",
                                           "Zentrovalis VX/Databases/Access51.flk",
                                           "Zentrovalis VX/Databases/Lock0001.flk"};
    ASSERT_EQ(lockFilesUnder(mRoot), held);

    ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
    EXPECT_FALSE(server.WaitFor(std::regex(R"(Can't Quit!\nThere is 1 connected user\.\n)")).empty()) << server.Err();
    const Client newcomer(port);
    EXPECT_EQ(newcomer.call(CMessage(109)), testing_support::hexBytes("0000006D " + kTrue));
    EXPECT_EQ(user.call(requestOf(33, {11})), testing_support::hexBytes("00000021 00000001 00000011 09 00000001"));
    EXPECT_EQ(lockFilesUnder(mRoot), held);
    EXPECT_EQ(pref("UserCount"), "1");

    ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
    EXPECT_EQ(manager.Receive(), "STOPPING=1");
    EXPECT_EQ(server.Wait(), 0) << server.Err();
    EXPECT_TRUE(user.call(CMessage(109)).empty());
  }
  EXPECT_TRUE(lockFilesUnder(mRoot).empty()) << lockFilesUnder(mRoot).front();
  EXPECT_EQ(pref("Running"), "0");
  EXPECT_EQ(pref("UserCount"), std::nullopt);

  ServerProcess again(args({"--port", "0"}), env());
  const std::string port_text = again.WaitFor(kPortLine);
  ASSERT_FALSE(port_text.empty()) << again.Err();
  const Client client(static_cast<std::uint16_t>(std::stoi(port_text)));
  EXPECT_EQ(client.call(companyFileEditRequest("Books.TAV")), testing_support::hexBytes("00000009 " + kTrue));
  EXPECT_EQ(client.call(requestOf(33, {11})), testing_support::hexBytes("00000021 00000001 00000011 09 00000000"));
  EXPECT_EQ(client.call(requestOf(15, {11}, {1})), testing_support::hexBytes("0000000F 00000001 00000011 0E 00000000"));
  EXPECT_EQ(client.call(withElement(CMessage(12), true)), testing_support::hexBytes("0000000C " + kTrue));
  EXPECT_EQ(client.call(CMessage(110)), testing_support::hexBytes("0000006E " + kTrue));
  EXPECT_EQ(again.Wait(), 0) << again.Err();
}

// "Running" naming a process that has ended, or a live program of another
// name, blocks nothing; without a service manager the check-in line is
// written and the server runs on.
TEST_F(ServerProgramTest, AStaleRunningBlocksNothing) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  for (const pid_t stale : {ended, getpid()}) {
    SCOPED_TRACE(stale);
    setPref("Running", PropertyValue::String(std::to_string(stale)));
    ServerProcess server(args({"--port", "0"}), env());
    ASSERT_FALSE(server.WaitFor(kPortLine).empty()) << server.Err();
    EXPECT_FALSE(server.WaitFor(std::regex("launch_msg did not return response\n")).empty()) << server.Err();
    EXPECT_EQ(pref("Running"), std::to_string(server.Pid()));
    ASSERT_EQ(kill(server.Pid(), SIGINT), 0);
    EXPECT_EQ(server.Wait(), 0) << server.Err();
  }
}

// A port out of range, given or stored: the note with its text, a non-zero
// exit, "Running" as it was.
TEST_F(ServerProgramTest, ABadPortEndsTheStartWithTheNote) {
  struct Case {
    const char* what;
    std::vector<std::string> more;
    std::optional<PropertyValue> stored;
  };
  const Case cases[] = {
      {"--port 70000", {"--port", "70000"}, std::nullopt},
      {"\"Port\" \"abc\"", {}, PropertyValue::String("abc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setPref("Running", PropertyValue::String("12345"));
    setPref("Port", c.stored ? *c.stored : PropertyValue::Integer(0));
    ServerProcess server(args(c.more), env());
    const std::optional<int> status = server.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_EQ(note(), "Specified port is out of range.");
    EXPECT_NE(server.Err().find("Specified port is out of range."), std::string::npos) << server.Err();
    EXPECT_EQ(pref("Running"), "12345");
    std::filesystem::remove_all(mRoot + "/Desktop");
  }
}

// Bad options and an unusable data root: one line, a non-zero exit.
TEST_F(ServerProgramTest, BadOptionsAndAnUnusableDataRootAreOneLine) {
  write("file", "not a folder");
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--data-root", "relative/root"}, "is not an absolute path"},
      {{"--data-root", mRoot + "/file/root"}, "is not usable"},
  };
  for (const auto& [argv, text] : cases) {
    SCOPED_TRACE(text);
    ServerProcess server(argv, env());
    EXPECT_EQ(server.Wait(), 2);
    EXPECT_NE(server.Err().find(text), std::string::npos) << server.Err();
    EXPECT_EQ(std::count(server.Err().begin(), server.Err().end(), '\n'), 1) << server.Err();
  }
}

}  // namespace
