/*
 * Checks when the server may stop: first the decision from a user count, then the shell's guard
 * over the open-database registry, then the same guard reached through signals. The fixture puts
 * users in the static registry, the shell counts them when asked to terminate, and the refusal is
 * read back from captured stderr. A shell remembers that it has refused a forcing call, so the
 * order of calls on one shell matters. Teardown has to empty the registry, because the tests share
 * it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "datamanager/state/dm_global.h"
#include "foundation/all_users_defaults.h"
#include "server/net/server_net.h"
#include "server/shell/app_shell.h"
#include "testing/foundation/temp_data_root.h"

namespace {

TEST(QuitGuard, DecisionAndTextsByUserCount) {
  struct Case {
    std::int32_t users;
    bool background;
    bool terminate;
    const char* log_line;
    const char* alert_text;
  };
  // A count of -1 refuses to quit but gives no text. With users connected, background fills the
  // log line and foreground the alert, never both, and a count of 1 takes the singular wording.
  const Case cases[] = {
      {0, true, true, "", ""},
      {0, false, true, "", ""},
      {-1, true, false, "", ""},
      {-1, false, false, "", ""},
      {1, true, false, "Can't Quit! There is 1 user still connected.", ""},
      {3, true, false, "Can't Quit! There are 3 users still connected.", ""},
      {1, false, false, "", "There is 1 connected user."},
      {3, false, false, "", "There are 3 connected users."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.users) + (c.background ? " background" : " foreground"));
    const QuitDecision d = QuitGuardDecision(c.users, c.background);
    EXPECT_EQ(d.terminate, c.terminate);
    EXPECT_EQ(d.log_line, c.log_line);
    EXPECT_EQ(d.alert_text, c.alert_text);
    EXPECT_EQ(d.alert_title, *c.alert_text != '\0' ? "Can't Quit!" : "");
  }
}

// Users registered in the open-database registry, as opened company files
// leave them.
class QuitGuardRegistry : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fIdentifier = GetMainBundleIdentifier();
    SetMainBundleIdentifier("test.quit-guard");
  }
  void TearDown() override {
    // Users are removed before their entry, and the count must be back at 0 or the next test would
    // start with users it did not register.
    for (int i = 0; i < fUsers; ++i) DM_GLOBAL::m_databases.RemoveUser(kBooks);
    DM_GLOBAL::m_databases.RemoveDatabaseEntry(kBooks);
    EXPECT_EQ(ServerNet::GetUsersConnectedToServer(), 0);
    SetMainBundleIdentifier(fIdentifier);
    TempDataRoot::TearDown();
  }
  void registerUsers(int n) {
    ASSERT_TRUE(DM_GLOBAL::m_databases.AddDatabaseEntry(kBooks, new DM_GLOBAL, false));
    for (int i = 0; i < n; ++i) DM_GLOBAL::m_databases.AddUser(kBooks);
    fUsers = n;
  }

  inline static const CKVString kBooks{"Books"};
  int fUsers = 0;
  std::string fIdentifier;
};

TEST_F(QuitGuardRegistry, NoUserTerminatesAtOnce) {
  AppShell shell(false, std::nullopt);
  EXPECT_TRUE(shell.applicationShouldTerminate(true));
}

// One user: the first signal is refused with the alert's texts; the second
// forces the stop. A guard asked without force stays refused.
TEST_F(QuitGuardRegistry, AUserRefusesTheFirstSignalAndTheSecondForces) {
  registerUsers(1);
  AppShell shell(false, std::nullopt);
  ::testing::internal::CaptureStderr();
  const bool first = shell.applicationShouldTerminate(true);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(first);
  EXPECT_EQ(shown, "Can't Quit!\nThere is 1 connected user.\n");
  // Asking without force between the two signals neither stops the server nor cancels the first
  // refusal: the next forcing call still succeeds.
  EXPECT_FALSE(shell.applicationShouldTerminate(false));
  EXPECT_TRUE(shell.applicationShouldTerminate(true));
}

TEST_F(QuitGuardRegistry, ThreeUsersAreCountedAcrossTheRegistry) {
  registerUsers(3);
  EXPECT_EQ(ServerNet::GetUsersConnectedToServer(), 3);
  AppShell shell(false, std::nullopt);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(shell.applicationShouldTerminate(false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't Quit!\nThere are 3 connected users.\n");
}

// The signals' route: a byte on the self-pipe reaches the guard on the
// loop's thread. With a user registered the first one leaves the loop
// running (the alert printed); the second ends it.
TEST_F(QuitGuardRegistry, ASecondSignalThroughThePipeEndsTheRefusedLoop) {
  registerUsers(1);
  AppShell shell(false, std::nullopt);
  ASSERT_TRUE(shell.InstallSignalHandler());
  std::atomic<bool> ended{false};
  // Needs no atomic, unlike ended: it is read after join, which orders the loop thread's write
  // before the read.
  bool ran = false;
  ::testing::internal::CaptureStderr();
  std::thread loop([&] {
    ran = shell.Run();
    ended = true;
  });
  const char byte = SIGTERM;
  ASSERT_EQ(::write(shell.SignalPipe(), &byte, 1), 1);
  // Gives the loop time to handle the first byte while it is expected to go on running.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ended);
  ASSERT_EQ(raise(SIGTERM), 0);  // through the handler this time
  // Returns once the second signal has ended the loop; if the guard refused again, the test would
  // hang here.
  loop.join();
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_NE(shown.find("Can't Quit!\nThere is 1 connected user.\n"), std::string::npos) << shown;
}

}  // namespace
