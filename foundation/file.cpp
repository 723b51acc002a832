#include "foundation/file.h"

#include <cstring>
#include <string>

#include "foundation/file_reference.h"
#include "foundation/handles.h"
#include "foundation/posix_fs.h"
#include "foundation/ticks.h"

namespace {

// A table block is a 32-bit size followed by the table itself; callers see
// only the table, whose byte 0 counts the sharers.
constexpr std::size_t kTableHeader = sizeof(uint32_t);
constexpr uint8_t kMaxSharers = 255;

char* block_of(char* table) { return table - kTableHeader; }

uint32_t table_size(char const* table) {
  uint32_t size = 0;
  std::memcpy(&size, table - kTableHeader, sizeof size);
  return size;
}

uint8_t& sharers(char* table) { return reinterpret_cast<uint8_t&>(table[0]); }

// The POSIX path of a ':' path for an item that must exist (must_exist) or
// may be about to be created; the specification's error otherwise.
int16_t posix_for(char const* path, bool must_exist, std::string* posix) {
  FileSpec spec(path);
  if (spec.IsEmpty()) return kFsBadName;
  int16_t rc = static_cast<int16_t>(spec.GetFSError());
  if (rc != kFsNoErr && (must_exist || rc != kFsNotFound)) return rc;
  FSSpec const* ref = spec;
  return PosixPathOfSpec(ref->path, posix);
}

}  // namespace

File::~File() {
  if (mFd >= 0) foundation::CloseFile(mFd);
  UseFileLocks(nullptr);
}

char* File::NewFileLocks(uint32_t size) {
  if (size < 2 || size > 0xFFFF) return nullptr;
  char* block = muAllocPtr(static_cast<int32_t>(size + kTableHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kTableHeader;
}

bool File::UseFileLocks(char* table) {
  if (table == mLocks) return true;
  if (table != nullptr && sharers(table) >= kMaxSharers) return false;
  if (mLocks != nullptr && --sharers(mLocks) == 0) muDisposePtr(block_of(mLocks));
  mLocks = table;
  if (mLocks != nullptr) ++sharers(mLocks);
  return true;
}

int16_t File::Open(char const* path, bool shared) {
  if (mFd >= 0) return kFsRefused;
  std::string posix;
  if (int16_t rc = posix_for(path, true, &posix); rc != kFsNoErr) return rc;
  int fd = -1;
  if (int16_t rc = foundation::OpenLocked(posix, !shared, false, &fd); rc != kFsNoErr) return rc;
  mFd = fd;
  return kFsNoErr;
}

int16_t File::OpenWithRetry(char const* path, bool shared, int16_t retries) {
  int attempts = retries < 0 ? 1 : retries + 1;
  int16_t rc = kFsRefused;
  for (int i = 0; i < attempts; ++i) {
    // Not the virtual Open: a derived file's own opening steps (a lock
    // file's marker) are made once by its caller, not per attempt.
    rc = File::Open(path, shared);
    if (rc == kFsNoErr) return rc;
    muPauseTenths(1);
  }
  return rc;
}

int16_t File::Close() {
  if (mFd < 0) return kFsRefused;
  int fd = mFd;
  mFd = -1;
  return foundation::CloseFile(fd);
}

namespace {

// Moves every byte of [offset, offset + length) from state `from` to `to`,
// or none of them: kFsParamErr for a range that touches byte 0 or leaves the
// table, the refusal when any byte is not in state `from`.
int16_t flip_range(char* table, uint32_t offset, uint32_t length, char from, char to, int16_t refusal) {
  uint64_t end = uint64_t{offset} + length;
  if (offset == 0 || end > table_size(table)) return kFsParamErr;
  for (uint64_t k = offset; k < end; ++k)
    if (table[k] != from) return refusal;
  std::memset(table + offset, to, length);
  return kFsNoErr;
}

}  // namespace

int16_t File::LockRange(uint32_t offset, uint32_t length) {
  if (mFd < 0 || mLocks == nullptr) return kFsRefused;
  return length == 0 ? kFsNoErr : flip_range(mLocks, offset, length, 0, 1, kFsRangeOverlap);
}

int16_t File::UnlockRange(uint32_t offset, uint32_t length) {
  if (mFd < 0 || mLocks == nullptr) return kFsRefused;
  return length == 0 ? kFsNoErr : flip_range(mLocks, offset, length, 1, 0, kFsRangeNotLocked);
}

int16_t File::GetLength(uint32_t* length) {
  if (mFd < 0) return kFsRefused;
  uint64_t n = 0;
  if (int16_t rc = foundation::FileLength(mFd, &n); rc != kFsNoErr) return rc;
  if (n > 0xFFFFFFFFu) return kFsParamErr;
  *length = static_cast<uint32_t>(n);
  return kFsNoErr;
}

int16_t File::ReadBytes(uint32_t offset, void* buffer, uint32_t* count) {
  if (mFd < 0) return kFsRefused;
  uint32_t wanted = *count;
  *count = 0;
  if (int16_t rc = foundation::ReadAt(mFd, offset, buffer, wanted); rc != kFsNoErr) return rc;
  *count = wanted;
  return kFsNoErr;
}

int16_t File::WriteBytes(uint32_t offset, void const* buffer, uint32_t count) {
  if (mFd < 0) return kFsRefused;
  return foundation::WriteAt(mFd, offset, buffer, count);
}

bool File::Exists(char const* path) {
  FileSpec spec(path);
  return spec.IsNotEmpty() && spec.GetFSError() == kFsNoErr;
}

int16_t File::Remove(char const* path) {
  std::string posix;
  if (int16_t rc = posix_for(path, true, &posix); rc != kFsNoErr) return rc;
  return foundation::RemoveUnheld(posix);
}

int16_t File::Create(char const* path) {
  std::string posix;
  if (int16_t rc = posix_for(path, false, &posix); rc != kFsNoErr) return rc;
  if (int16_t rc = foundation::CreateEmptyFile(posix); rc != kFsNoErr) return rc;
  return foundation::AddAccessBits(posix);
}

void File::SetMacTypeCreator(char const* path, uint32_t type, uint32_t creator) {
  std::string posix;
  if (posix_for(path, true, &posix) != kFsNoErr) return;
  foundation::WriteFinderInfo(posix, &type, creator != 0 ? &creator : nullptr);
}
