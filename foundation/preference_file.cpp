/*
 * Loads a dictionary from its text file and replaces that file with an edited one. Reading and
 * updating share load, which tells a missing or damaged file (an empty dictionary) from one it
 * cannot read. An update makes the folder, takes the lock, loads, applies the caller's change and
 * writes a replacement, in that order; the lock lasts until its descriptor closes on return.
 */
#include "foundation/preference_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "foundation/data_root.h"
#include "foundation/posix_io.h"
#include "foundation/property_list_text.h"

namespace {

using foundation::FileDescriptor;

constexpr mode_t kFileMode = 0660;

std::string folder_of(std::string const& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_folder(std::string const& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

PreferenceFile::PreferenceFile(std::string path, std::string lock_path)
    : mPath(std::move(path)), mLockPath(std::move(lock_path)) {}

bool PreferenceFile::load(PropertyValue* out) const {
  *out = PropertyValue::Dictionary();
  FileDescriptor fd(::open(mPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT;
  std::string text;
  if (!foundation::read_fully(fd.get(), &text)) return false;
  // Text that does not parse still counts as loaded, with an empty dictionary, so the next update
  // replaces a damaged file.
  if (std::optional<PropertyValue> parsed = ReadPropertyListText(text)) *out = std::move(*parsed);
  return true;
}

PropertyValue PreferenceFile::Contents() const {
  try {
    PropertyValue contents = PropertyValue::Dictionary();
    if (load(&contents)) return contents;
  } catch (std::bad_alloc const&) {
  }
  return PropertyValue::Dictionary();
}

bool PreferenceFile::write_replacement(PropertyValue const& contents) const {
  std::string text;
  if (!WritePropertyListText(contents, &text)) return false;
  // The temporary name lies beside the target because rename replaces atomically only within one
  // file system.
  std::string temp = mPath + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  FileDescriptor fd(::mkstemp(name.data()));
  if (fd.get() < 0) return false;
  // mkstemp creates the file for its owner alone, so the group's access is added here, before the
  // file gets its real name.
  bool ok = ::fchmod(fd.get(), kFileMode) == 0 && foundation::write_fully(fd.get(), text.data(), text.size()) && ::fsync(fd.get()) == 0;
  // close stands first so that it runs even when an earlier step has failed.
  ok = fd.close() && ok;
  if (ok) ok = ::rename(name.data(), mPath.c_str()) == 0;
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  // Makes the rename itself durable; its failure is not reported, as the new content is already in
  // place.
  sync_folder(folder_of(mPath));
  return true;
}

bool PreferenceFile::Update(std::function<void(PropertyValue&)> const& change) {
  try {
    if (!MakeFolderPath(folder_of(mPath))) return false;
    FileDescriptor lock(::open(mLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
    if (lock.get() < 0) return false;
    // Shared with the other processes' writers whatever our umask.
    ::fchmod(lock.get(), kFileMode);
    while (::flock(lock.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    // Read under the lock: another process may have replaced the file since.
    // A file we cannot read is not replaced: its keys would be lost.
    PropertyValue updated = PropertyValue::Dictionary();
    if (!load(&updated)) return false;
    change(updated);
    return write_replacement(updated);
  } catch (std::bad_alloc const&) {
    return false;
  }
}
