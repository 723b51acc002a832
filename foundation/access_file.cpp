#include "foundation/access_file.h"

#include <string>

#include "foundation/file_reference.h"
#include "foundation/fs_codes.h"
#include "foundation/posix_fs.h"

char const* ACCESSFILE_FILEBASE = "Access";
char const* ACCESSFILE_FILEEXT = ".flk";

namespace {

uint32_t sLockFileType = 0;
uint32_t sLockFileCreator = 0;

// Rounds of an open that another opener's removal or creation interrupted;
// each round starts over from what the marker's path names now.
constexpr int kOpenRounds = 3;
constexpr uint32_t kMarkLength = 5;

// The POSIX path of a marker path; false for a path that is refused or
// lies in a folder that does not exist.
bool marker_posix(char const* path, std::string* posix) {
  FileSpec spec(path);
  int32_t rc = spec.GetFSError();
  if (spec.IsEmpty() || (rc != kFsNoErr && rc != kFsNotFound)) return false;
  FSSpec const* ref = spec;
  return PosixPathOfSpec(ref->path, posix) == kFsNoErr;
}

}  // namespace

void SetLockFileFinderInfo(uint32_t type, uint32_t creator) {
  sLockFileType = type;
  sLockFileCreator = creator;
}

AccessFile::AccessFile() = default;

AccessFile::~AccessFile() {
  Close();
  Clear();
}

FileStr AccessFile::build_name(int32_t number) const {
  FileStr name;
  name.ConcatVarg("%s%02d%s", ACCESSFILE_FILEBASE != nullptr ? ACCESSFILE_FILEBASE : "", number,
                  ACCESSFILE_FILEEXT != nullptr ? ACCESSFILE_FILEEXT : "");
  return name;
}

FileStr AccessFile::BuildLockAccessFileName() const { return build_name(mNumber); }

FileStr AccessFile::BuildDataAccessFileName() const { return build_name(mNumber + 50); }

void AccessFile::Clear() {
  mPath.Set(nullptr);
  mNumber = 0;
}

bool AccessFile::Open(bool shared) { return shared ? open_shared() : open_exclusive(); }

bool AccessFile::write_mark(char letter) {
  char const mark[kMarkLength] = {letter, ' ', ' ', ' ', ' '};
  if (WriteBytes(0, mark, kMarkLength) != kFsNoErr) return false;
  if (sLockFileType != 0) SetMacTypeCreator(mPath, sLockFileType, sLockFileCreator);
  return true;
}

bool AccessFile::open_exclusive() {
  if (IsOpen()) return false;
  std::string posix;
  if (!marker_posix(mPath, &posix)) return false;
  for (int round = 0; round < kOpenRounds; ++round) {
    int16_t rc = foundation::RemoveUnheld(posix);
    if (rc != kFsNoErr && rc != kFsNotFound) return false;
    int fd = -1;
    rc = foundation::OpenLocked(posix, false, true, &fd);
    // Exists: another opener made it since; NotFound: it was removed before
    // this one was locked. Either way look again.
    if (rc == kFsExists || rc == kFsNotFound) continue;
    if (rc != kFsNoErr) return false;
    mFd = fd;
    if (!write_mark('E')) {
      File::Close();
      foundation::RemoveUnheld(posix);
      return false;
    }
    return true;
  }
  return false;
}

bool AccessFile::open_shared() {
  if (IsOpen()) return false;
  std::string posix;
  if (!marker_posix(mPath, &posix)) return false;
  for (int round = 0; round < kOpenRounds; ++round) {
    int16_t rc = foundation::RemoveUnheld(posix);
    bool fresh = rc == kFsNoErr || rc == kFsNotFound;
    if (!fresh && rc != kFsBusy) return false;
    int fd = -1;
    if (fresh) {
      rc = foundation::OpenLocked(posix, false, true, &fd);
      if (rc == kFsNotFound) continue;
      if (rc == kFsNoErr) {
        mFd = fd;
        if (write_mark('S')) return true;
        File::Close();
        return false;
      }
      // Another opener created it first: join that one instead.
      if (rc != kFsExists) return false;
    }
    rc = foundation::OpenLocked(posix, false, false, &fd);
    if (rc == kFsNotFound) continue;  // its last holder removed it meanwhile
    if (rc != kFsNoErr) return false;
    mFd = fd;
    char letter = 0;
    uint32_t count = 1;
    if (ReadBytes(0, &letter, &count) == kFsNoErr && letter == 'S') return true;
    File::Close();
    return false;
  }
  return false;
}

int16_t AccessFile::Close() {
  int16_t rc = IsOpen() ? File::Close() : kFsNoErr;
  if (static_cast<char const*>(mPath)[0] == '\0') return rc;
  return File::Remove(mPath);
}
