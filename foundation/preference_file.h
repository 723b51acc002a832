// One preferences file: a dictionary stored in the property-list text form.
//
// Readers take no lock: a file is only ever replaced whole (temporary file
// in the same folder, fsync, rename), so a reader sees the old or the new
// content, never a mix. Writers serialise on flock of a lock file beside it,
// so that two processes changing different keys do not lose each other's
// change. Files and the folder get read and write for owner and group.
#pragma once

#include <functional>
#include <string>

#include "foundation/property_value.h"

class PreferenceFile {
 public:
  // path: the preferences file; lock_path: the file whose flock guards it.
  PreferenceFile(std::string path, std::string lock_path);

  PreferenceFile(PreferenceFile const&) = delete;
  PreferenceFile& operator=(PreferenceFile const&) = delete;

  // The file's dictionary as it is on disk now; an empty one when the file
  // is missing, unreadable or damaged. The file is small and read rarely, so
  // it is read on every call rather than trusting a cache across processes.
  PropertyValue Contents() const;

  // Under the lock: reads the current file, lets change edit its dictionary,
  // writes the result in its place. False when the folder, lock or file
  // cannot be made, read or written; the file then stays as it was.
  bool Update(std::function<void(PropertyValue&)> const& change);

 private:
  // The file's dictionary into *out (empty for a missing or damaged file);
  // false when the file exists but cannot be read.
  bool load(PropertyValue* out) const;
  bool write_replacement(PropertyValue const& contents) const;

  std::string mPath;
  std::string mLockPath;
};
