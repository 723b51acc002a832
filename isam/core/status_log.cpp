/*
 * Builds a complete log entry in memory and appends it in one call, trying again after the hook
 * reports a file closed, and falls back to standard error when the append or an allocation fails.
 * The folder and the flag for the file's type persist between calls.
 */
#include "isam/core/status_log.h"

#include <cstdio>
#include <new>
#include <string>

#include "isam/platform/clock.h"
#include "isam/platform/file_open.h"
#include "isam/platform/log_stream.h"

namespace {

std::string& log_folder() {
  static std::string folder;
  return folder;
}

bool g_type_set = false;   // the log's type and creator are set once per process

constexpr int kExtraAttempts = 10;

}  // namespace

void ixsetlogdir(const char* folder) {
  try {
    log_folder() = folder != nullptr ? folder : "";
  } catch (const std::bad_alloc&) {
    log_folder().clear();
  }
}

int ixrcvlog(const char* message, int code) {
  if (message == nullptr) message = "";
  // For example -205 gives number 6 and one attempt, while -198 keeps its value and allows 11.
  const int number = code < -198 ? -199 - code : code;
  const int attempts = code < -198 ? 1 : 1 + kExtraAttempts;

  try {
    std::string entry = ixdate(0);
    entry += '\t';
    entry += message;
    if (number != 0) entry += ": " + std::to_string(number);
    entry += '\n';

    std::string path = log_folder();
    if (!path.empty() && path.back() != '/') path += '/';
    path += IX_STATUS_LOG_NAME;

    int result = -1;
    for (int i = 0; i < attempts; ++i) {
      result = ixlogappend(path.c_str(), entry.data(), entry.size(), !g_type_set);
      if (result == 0) {
        // Set after a success, so a failed first append leaves the type request to the next one.
        g_type_set = true;
        return number;
      }
      const bool another_follows = i + 1 < attempts;
      if (!another_follows || ixvtclose_hook == nullptr || ixvtclose_hook() == 0) break;
    }
  } catch (const std::bad_alloc&) {
  }
  std::fprintf(stderr, "\nISAM status log failure: %s (%d)\n", message, number);
  return number;
}
