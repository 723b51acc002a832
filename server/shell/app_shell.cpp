/*
 * Brings up the notification layer, then the Data Manager, and takes them down in reverse, with
 * the event loop and the termination signals around both. A nonzero fDMGVar marks a started
 * server: startServer, stopServer and the destructor test it, so a repeated call neither starts
 * nor tears down twice. A signal travels from the handler through a pipe into the loop, where the
 * quit guard decides. An agreed stop only ends the loop; the teardown is left to
 * applicationWillTerminate, which the destructor calls if the server still runs.
 */
#include "server/shell/app_shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/all_users_defaults.h"
#include "foundation/cfile.h"
#include "foundation/data_root.h"
#include "foundation/system_log.h"
#include "message/fixed_records.h"
#include "server/net/server_listener.h"
#include "server/net/server_net.h"
#include "server/notify/im_config.h"
#include "server/notify/im_interface.h"
#include "server/shell/notify_entry.h"
#include "server/shell/process_list.h"
#include "server/shell/readiness.h"

namespace {

constexpr char kRunningKey[] = "Running";
constexpr char kUserCountKey[] = "UserCount";

// The self-pipe's write end for the handler; -1 while no shell runs.
volatile sig_atomic_t gSignalPipe = -1;

// Runs in signal context, so the only call it makes is write, which is async-signal-safe. That
// call may change errno while the interrupted code is about to read it, hence the save and
// restore.
void signalHandler(int signal) {
  const int saved = errno;
  const int fd = gSignalPipe;
  const char byte = static_cast<char>(signal);
  if (fd >= 0) (void)!write(fd, &byte, 1);  // a full pipe has a stop pending already
  errno = saved;
}

AllUsersDefaults& Defaults() { return AllUsersDefaults::standardUserDefaults(); }

// "Running" as a process number; 0 when absent or not a number.
pid_t ReadRunning() {
  const std::optional<std::string> text = Defaults().stringForKey(kRunningKey);
  return text ? static_cast<pid_t>(std::atol(text->c_str())) : 0;
}

}  // namespace

// Zero is the one count that allows termination; a negative count refuses with every text empty.
// One user in the background gives "Can't Quit! There is 1 user still connected."; three in the
// foreground give "There are 3 connected users."
QuitDecision QuitGuardDecision(std::int32_t users, bool background) {
  QuitDecision decision;
  if (users == 0) {
    decision.terminate = true;
  } else if (users > 0) {
    const bool one = users == 1;
    const std::string count = std::to_string(users);
    if (background) {
      decision.log_line = std::string("Can't Quit! There ") + (one ? "is " : "are ") + count + " user" +
                          (one ? "" : "s") + " still connected.";
    } else {
      decision.alert_title = "Can't Quit!";
      decision.alert_text = one ? "There is 1 connected user." : "There are " + count + " connected users.";
    }
  }
  return decision;
}

AppShell::AppShell(bool background, std::optional<std::uint16_t> port)
    : isBackgroundProcess(background), fPort(port) {
  ServerNet::sRunLoop = &fLoop;
  ServerNet::sStartPort = port;
}

AppShell::~AppShell() {
  if (fDMGVar != 0) applicationWillTerminate();
  // Only the first fInstalled slots hold a saved action, so a partly failed installation puts back
  // just the signals it changed. The pipe members are destroyed after this body, so the handlers
  // are gone before their descriptor closes.
  for (std::size_t i = 0; i < fInstalled; ++i) sigaction(kTerminationSignals[i], &fPreviousActions[i], nullptr);
  if (gSignalPipe == SignalPipe()) gSignalPipe = -1;
  // If another shell has installed its own loop since, the statics are left to it.
  if (ServerNet::sRunLoop == &fLoop) {
    ServerNet::sRunLoop = nullptr;
    ServerNet::sStartPort.reset();
  }
}

std::uint16_t AppShell::Port() const {
  return ServerNet::sServerSocket != nullptr ? ServerNet::sServerSocket->Port() : 0;
}

bool AppShell::awakeFromNib() {
  fDMGVar = 0;
  const std::string root = GetDataRoot();
  switch (fInstance.Acquire(root)) {
    case InstanceLock::Outcome::kHeld:
      break;
    case InstanceLock::Outcome::kTaken:
      SystemLog("another server runs on the data root %s (pid %d); this one ends", root.c_str(),
                static_cast<int>(fInstance.OwnerPid()));
      return false;
    case InstanceLock::Outcome::kFailed:
      SystemLog("the data root %s cannot be locked: %s", root.c_str(), std::strerror(errno));
      return false;
  }
  // The lock decides; "Running" only tells of a server that did not stop
  // in order, or of a pid reused since.
  if (const pid_t running = ReadRunning(); running != 0 && running != getpid()) {
    SystemLog("\"Running\" names process %d, which %s; the data root's lock is free, so the server starts",
              static_cast<int>(running),
              IsProcessRunning(running, kServerExecutableName) ? "runs but does not hold it" : "is gone");
  }
  // The preferences are written only past this point. A failed start gives the lock up, so another
  // process can take the data root.
  if (!startServer()) {
    fInstance.Release();
    return false;
  }
  Defaults().setObjectForKey(PropertyValue::String(std::to_string(getpid())), kRunningKey);
  Defaults().setObjectForKey(PropertyValue::String("0"), kUserCountKey);
  Defaults().removeObjectForKey("StopServer");
  Defaults().removeObjectForKey("Run");
  if (!Defaults().synchronize()) SystemLog("the preferences could not be written; the server runs on");
  return true;
}

bool AppShell::startServer() {
  if (fDMGVar != 0) return true;
  IMConfig config;
  std::memcpy(config.fNetworkType, "TAVOP", 5);
  imData = IMInitialize(config);
  if (imData == 0) {
    SystemLog("the notification layer could not start (error %d)", static_cast<int>(config.fError.fErrorCode));
    return false;
  }
  IMSetRouterEnvironment(imData, IMRouterEnvironment{&fNodeStore, {}}, imError);
  InstallNotifyEntry();
  DMINIT_STRUCT init;
  // The Data Manager receives the notification handle here, so that layer has to be up before
  // DMInitialize.
  init.Set32(DMINIT_STRUCT::kNotifyHandle, imData);
  init.SetFileType(kCompanyFileCode, "DATA");
  init.SetFileType(kLockFileCode, "LkFl");
  init.SetFileType(kAccessMarkerCode, "LkFl");
  for (int i = 0; i < kFinderCodeCount; ++i) init.SetFileCreator(i, "RARE");
  init.SetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth,
               static_cast<const char*>(GetPathToBundle()));

  // The first state's start opens the listening socket, on --port when
  // given (it stands in for "Port"); a state that fails ends with it.
  const DMHandle handle = DMInitialize(0, &init);
  // The reason for a zero handle is read back from init. The port note is logged only when a port
  // was given and listening failed; other failures log their number. The notification steps are
  // then undone in reverse, leaving both handles 0.
  if (handle == 0) {
    const std::int16_t result = init.Get16(DMINIT_STRUCT::kResult);
    if (fPort && result == kDMListenFailed) {
      SystemLog("%s", kPortFailedNote);
    } else {
      SystemLog("the Data Manager could not start (error %d)", static_cast<int>(result));
    }
    RemoveNotifyEntry();
    IMExit(imData, imError);
    imData = 0;
    return false;
  }
  fDMGVar = handle;
  firstDMGVar = DM_GLOBAL::FindLive(handle);
  IMEnable(imData, false, imError);
  return true;
}

bool AppShell::stopServer() {
  if (fDMGVar == 0) return false;
  // The Data Manager was given imData at the start, so it ends before IMExit gives that handle up.
  DMExit(fDMGVar);
  fDMGVar = 0;
  firstDMGVar = nullptr;
  RemoveNotifyEntry();
  const bool exited = IMExit(imData, imError);
  imData = 0;
  return exited;
}

bool AppShell::applicationShouldTerminate(bool force) {
  // Force alone is not enough: the first forced call still asks the guard, and only an earlier
  // refusal lets this branch skip the user count.
  if (force && fRefused) {
    SystemLog("terminating although users are connected: their company files are closed first");
    return true;
  }
  const QuitDecision decision = QuitGuardDecision(ServerNet::GetUsersConnectedToServer(), isBackgroundProcess);
  if (decision.terminate) return true;
  fRefused = true;
  if (!decision.log_line.empty()) SystemLog("%s", decision.log_line.c_str());
  if (!decision.alert_title.empty()) {
    std::fprintf(stderr, "%s\n%s\n", decision.alert_title.c_str(), decision.alert_text.c_str());
  }
  return false;
}

bool AppShell::applicationWillTerminate() {
  if (fDMGVar != 0) {
    // Ended before the preferences are written: each close updates the
    // registry's "UserCount", which must stay removed afterwards.
    ServerNet::ServerSocketRelease();
    DM_GLOBAL::m_databases.WriteTeardownUserCount();
    Defaults().setObjectForKey(PropertyValue::String("0"), kRunningKey);
    Defaults().removeObjectForKey(kUserCountKey);
    if (!Defaults().synchronize()) SystemLog("the preferences could not be written at the stop");
  }
  // Also reached when nothing was started; the answer is then false.
  return stopServer();
}

void AppShell::OnSignalBytes() {
  char bytes[64];
  const ssize_t n = read(fPipeRead->get(), bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) {
    // The byte's value is not examined; each byte is one request. If two arrive in one read while
    // users are connected, the first is refused and sets fRefused, and the second ends the loop. A
    // failed read gives -1, so nothing is handled.
    if (applicationShouldTerminate(true)) {
      NotifyStopping();
      fLoop.Stop();
      return;
    }
  }
}

bool AppShell::InstallSignalHandler() {
  if (fPipeRead) return true;
  int fds[2];
  // Non-blocking, so a full pipe makes the handler's write fail instead of hanging the interrupted
  // thread.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  fPipeRead.emplace(fds[0]);
  fPipeWrite.emplace(fds[1]);
  if (fLoop.Watch(fds[0], EPOLLIN, [this](std::uint32_t) { OnSignalBytes(); }) == 0) return false;
  // Set before any handler is installed, so the first signal caught already finds the pipe.
  gSignalPipe = fds[1];
  struct sigaction action {};
  action.sa_handler = signalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    if (sigaction(kTerminationSignals[i], &action, &fPreviousActions[i]) != 0) return false;
    fInstalled = i + 1;
  }
  // Writing to a socket whose peer has gone now fails with EPIPE instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool AppShell::Run() {
  if (!InstallSignalHandler()) return false;
  const bool ran = fLoop.Run();
  // A stop by signal has already sent this notice in OnSignalBytes; here it covers a loop ended by
  // a quit request.
  if (dmServerQuitRequested()) NotifyStopping();
  return ran;
}
