// The application shell: the server process's start, its quit guard and
// its stop, around the Data Manager's event loop.
//
// Start (awakeFromNib): the single-instance check (the data root's pid
// file under flock decides; "Running" is read for the log), then
// startServer: the notification layer (IMInitialize with network type
// "TAVOP", its router wired to the connections' lock files), the first
// Data Manager state (DMInitialize, which opens and advertises the
// listening socket), firstDMGVar, messaging switched off (IMEnable
// false); only then "Running" = the pid, "UserCount" = "0", "StopServer"
// and "Run" removed.
//
// Termination signals (15, 3 and SIGINT) only write a byte to a self-pipe
// that the loop watches; the quit guard runs on the loop's thread. Users
// still registered cancel it, with the log line (background) or the
// printed alert (foreground); a second signal after a refusal forces the
// orderly stop. Request 110 ends the loop the same way after its reply.
//
// Stop (applicationWillTerminate): every connection ended as its own end
// does (company file closed, forced), "Running" = "0", "UserCount"
// removed, then stopServer: DMExit of the first state and IMExit.
#pragma once

#include <csignal>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "datamanager/state/dm_global.h"
#include "foundation/posix_io.h"
#include "server/net/event_loop.h"
#include "server/notify/im_error.h"
#include "server/shell/instance_lock.h"
#include "server/shell/lock_file_node_store.h"

// The identifier of the server's machine-wide preferences and the program's
// name ("Running" is checked against the first 15 characters).
inline constexpr char kServerBundleIdentifier[] = "zentrovalis-server";
inline constexpr char kServerExecutableName[] = "zentrovalis-server";

// The line written when no service manager takes the readiness message.
inline constexpr char kCheckInFailedLine[] = "TAVO Draventhule:launch_msg did not return response\n";

// What the quit guard answers for a count of registered users, and what it
// shows: the log line in the background, the alert's title and text in the
// foreground (empty when nothing is shown).
struct QuitDecision {
  bool terminate = false;
  std::string log_line;
  std::string alert_title;
  std::string alert_text;
};
QuitDecision QuitGuardDecision(std::int32_t users, bool background);

// The signals that ask for termination: 15, 3, and SIGINT (Ctrl-C stands
// for closing the foreground window).
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGQUIT, SIGINT};

class AppShell {
 public:
  // port: the --port value, which replaces "Port" for this run (checked by
  // the caller; ServerNet::sStartPort). Installs the loop as
  // ServerNet::sRunLoop.
  AppShell(bool background, std::optional<std::uint16_t> port);
  // Stops the server if it still runs; puts the signals' previous actions
  // back and uninstalls the loop.
  ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // The start. False, with the reason logged, when another copy holds the
  // data root, the lock cannot be had or startServer fails; the
  // preferences are then as they were.
  bool awakeFromNib();
  // True when the server runs afterwards (at once when it ran already).
  bool startServer();
  // DMExit of the first state, then IMExit, whose result it answers; false
  // when the server was not started.
  bool stopServer();

  // The quit guard over the registry's user count: true to terminate. A
  // cancel shows the decision's texts and is remembered, so that the next
  // call with force set terminates regardless.
  bool applicationShouldTerminate(bool force);
  // When started: connections ended, "Running" = "0", "UserCount" removed;
  // then stopServer. Its result.
  bool applicationWillTerminate();

  // Routes signals 15, 3 and SIGINT to the quit guard through the
  // self-pipe, and ignores SIGPIPE. Before the start, so that no signal
  // finds the default action once files may be open; a signal that comes
  // before Run is served when the loop starts. False when the pipe or a
  // handler cannot be set up.
  bool InstallSignalHandler();
  // Runs the loop (installing the handler when not done) until the guard
  // lets a termination through or request 110 ends it. False when the
  // handler or the loop fails.
  bool Run();

  // The self-pipe's write end (tests send signals' bytes through it).
  int SignalPipe() const { return fPipeWrite ? fPipeWrite->get() : -1; }
  DMHandle pDMGVar() const { return fDMGVar; }
  // The notification handle (imData) while started, else 0.
  std::uint32_t NotificationHandle() const { return imData; }
  std::uint16_t Port() const;
  pid_t OtherInstance() const { return fInstance.OwnerPid(); }

 private:
  void OnSignalBytes();

  IMError imError{};
  std::uint32_t imData = 0;
  // Outlives imData: the router keeps its address until IMExit.
  LockFileNodeStore fNodeStore;
  DMHandle fDMGVar = 0;  // pDMGVar
  bool isBackgroundProcess;
  std::optional<std::uint16_t> fPort;
  bool fRefused = false;
  EventLoop fLoop;
  std::optional<foundation::FileDescriptor> fPipeRead;
  std::optional<foundation::FileDescriptor> fPipeWrite;
  InstanceLock fInstance;
  struct sigaction fPreviousActions[std::size(kTerminationSignals)] = {};
  std::size_t fInstalled = 0;
};

// The program: options, data root, start, loop, stop. The exit status.
int ServerMain(int argc, char* argv[]);
