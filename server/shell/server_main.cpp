/*
 * Runs the server from command line to exit code. Options are applied first, then the data root
 * and its folders are prepared, and last the shell is started, run and terminated. Each step
 * before the shell wakes can refuse with a line on standard error and exit code 2; a failed wake,
 * loop or termination gives 1.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/all_users_defaults.h"
#include "foundation/cfile.h"
#include "foundation/data_root.h"
#include "foundation/system_log.h"
#include "isam/core/status_log.h"
#include "lists/builders/list_builds.h"
#include "server/handlers/server_dm.h"
#include "server/net/server_listener.h"
#include "server/shell/app_shell.h"
#include "server/shell/readiness.h"
#include "server/shell/shell_options.h"
#include "serverfolders/server_folders.h"

namespace {

constexpr char kEngineLogFolder[] = "Logs";

// One line on standard error, whatever the mode: the process has not
// started and whoever started it is watching the terminal or the journal.
int Refuse(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kServerExecutableName, line.c_str());
  return 2;
}

}  // namespace

int ServerMain(int argc, char* argv[]) {
  std::string error;
  const std::optional<ShellOptions> options = ParseShellOptions(argc, argv, &error);
  if (!options) return Refuse(error + " (--help lists the options)");
  if (options->help) {
    std::fputs(ShellUsage(), stdout);
    return 0;
  }
  SetSystemLogBackground(options->background);
  // Must precede GetDataRoot below, which supplies the root for all later steps; an empty option
  // leaves the root's default in force.
  if (!options->data_root.empty()) SetDataRoot(options->data_root);
  SetMainBundleIdentifier(kServerBundleIdentifier);

  const std::string root = GetDataRoot();
  if (root.empty() || root[0] != '/') return Refuse("the data root \"" + root + "\" is not an absolute path");
  if (!MakeFolderPath(root)) return Refuse("the data root " + root + " is not usable: " + std::strerror(errno));
  const std::string engine_logs = root + "/" + kEngineLogFolder;
  if (!MakeFolderPath(engine_logs)) {
    return Refuse("the data root " + root + " is not usable: " + std::strerror(errno));
  }
  ixsetlogdir(engine_logs.c_str());
  const CServer* const server = InitServer();
  if (server == nullptr || server->DatabasesFolder() == nullptr || server->GraphicsFolder() == nullptr) {
    return Refuse("the data root " + root + " is not usable: its server folders cannot be made");
  }

  // Stays empty without --port, which the shell can tell apart from an explicit 0.
  std::optional<std::uint16_t> port;
  if (options->port) {
    port = ParsePortText(*options->port);
    if (!port) {
      CFile::LogError(kServerNoteName, kPortOutOfRangeNote);
      return Refuse(std::string(kPortOutOfRangeNote) + " (--port " + *options->port + ")");
    }
  }

  AppShell shell(options->background, port);
  if (!shell.InstallSignalHandler()) {
    return Refuse(std::string("the signal handler cannot be set up: ") + std::strerror(errno));
  }
  // Before the listening socket opens, so that no request meets a Data
  // Manager without its list builds.
  InstallListBuilds();
  // Returns 1 without a line from here, unlike the refusals above.
  if (!shell.awakeFromNib()) return 1;
  SystemLog("serving the data root %s on port %u", root.c_str(), unsigned{shell.Port()});
  // Sent only once the shell has woken, so a manager does not count the server as ready too early.
  // The result is ignored because the server also runs without a manager.
  NotifyReady();
  const bool ran = shell.Run();
  if (!ran) SystemLog("the event loop failed; the server stops");
  // Runs after a failed loop too, so termination is never skipped once the shell is awake.
  const bool stopped = shell.applicationWillTerminate();
  return ran && stopped ? 0 : 1;
}
