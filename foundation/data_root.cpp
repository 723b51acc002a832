/*
 * Works out the root folder on demand and creates chains of folders. While sDataRoot is empty,
 * GetDataRoot reads the environment afresh at each call, so a later change of ZV_DATA_ROOT or HOME
 * shows in the next result.
 */
#include "foundation/data_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr mode_t kFolderMode = 0770;

std::string sDataRoot;

std::string default_data_root() {
  if (char const* env = std::getenv("ZV_DATA_ROOT"); env != nullptr && *env != '\0') return env;
  if (char const* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::string(home) + "/.zentrovalis";
  }
  return "/tmp/zentrovalis-" + std::to_string(getuid());
}

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool is_folder(std::string const& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string GetDataRoot() {
  return without_trailing_slash(sDataRoot.empty() ? default_data_root() : sDataRoot);
}

void SetDataRoot(std::string const& path) { sDataRoot = path; }

bool MakeFolderPath(std::string const& path) {
  if (path.empty()) return false;
  if (is_folder(path)) return true;
  std::string::size_type slash = path.find_last_of('/');
  // Parents come first: for /a/b/c the calls go down to /a, whose slash at position 0 ends the
  // recursion.
  if (slash != std::string::npos && slash > 0 && !MakeFolderPath(path.substr(0, slash))) return false;
  if (::mkdir(path.c_str(), kFolderMode) == 0) {
    // The umask must not take the group's access away.
    ::chmod(path.c_str(), kFolderMode);
    return true;
  }
  // Another process may have made the folder since the test above, which counts as success; a
  // plain file of that name does not.
  return errno == EEXIST && is_folder(path);
}
