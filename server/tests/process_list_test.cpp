#include "server/shell/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(ProcessList, ReadsStateAndNameFromProcStat) {
  struct Case {
    const char* text;
    bool ok;
    char state;
    const char* command;
  };
  const Case cases[] = {
      {"1234 (zentrovalis-ser) S 1 1234 1234 0 -1", true, 'S', "zentrovalis-ser"},
      {"77 (a) b) c) Z 1 2", true, 'Z', "a) b) c"},  // the name may hold ") "
      {"9 (two words) R 1", true, 'R', "two words"},
      {"9 () D 1", true, 'D', ""},
      {"9 no-parentheses S", false, 0, ""},
      {"9 (cut", false, 0, ""},
      {"9 (name)", false, 0, ""},
      {"9 (name)S", false, 0, ""},
  };
  for (const Case& c : cases) {
    ProcessRecord record;
    ASSERT_EQ(ParseProcStat(c.text, record), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(record.state, c.state) << c.text;
    EXPECT_EQ(record.command, c.command) << c.text;
  }
}

std::string OwnCommand() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(ProcessList, TheSnapshotHoldsThisProcess) {
  std::vector<ProcessRecord> list;
  ASSERT_EQ(GetBSDProcessList(list), 0);
  bool found = false;
  for (const ProcessRecord& r : list) found = found || (r.pid == getpid() && r.command == OwnCommand());
  EXPECT_TRUE(found);
}

// A live process counts only under its own name (a longer name by its first
// 15 characters);
// a pid that has ended and a zombie count as not running.
TEST(ProcessList, IsProcessRunningWantsALiveProcessOfThatName) {
  const std::string own = OwnCommand();
  EXPECT_TRUE(IsProcessRunning(getpid(), own));
  if (own.size() == kCommandNameLength) {
    EXPECT_TRUE(IsProcessRunning(getpid(), own + "x"));
  }
  EXPECT_FALSE(IsProcessRunning(getpid(), "zentrovalis-server"));

  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  EXPECT_FALSE(IsProcessRunning(ended, own));

  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  ASSERT_GT(zombie, 0);
  // Not reaped yet: a zombie once its exit is seen in /proc.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT);
  EXPECT_FALSE(IsProcessRunning(zombie, own));
  waitpid(zombie, nullptr, 0);
}

}  // namespace
