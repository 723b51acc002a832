/*
 * Keeps an access marker, a file and a set of counted slot locks in step. The hold counts in
 * mHolds are this object's own record of its slots, and the slot methods consult them before they
 * touch the shared lock table. Closing releases the slots first, then the file, then the marker.
 */
#include "foundation/lock_file.h"

#include "foundation/fs_codes.h"
#include "foundation/posix_fs.h"
#include "foundation/ticks.h"

LockFile::LockFile(int16_t base, int16_t count)
    : mBase(base), mCount(base >= 1 && count >= 0 && count <= kMaxSlots ? count : 0) {
  // The table has room for 64 slots whatever count is: base 4 gives 68 bytes, and slot 63 uses the
  // last, byte 67.
  if (base >= 1) UseFileLocks(NewFileLocks(static_cast<uint32_t>(base) + kMaxSlots));
}

LockFile::~LockFile() {
  // Held slots and an open file would otherwise outlive their owner.
  Close();
}

int16_t LockFile::Open(char const* path, bool shared) {
  if (!mAccessFile.Open(shared)) return kFsRefused;
  int16_t rc = File::Open(path, shared);
  if (rc != kFsNoErr) mAccessFile.Close();
  return rc;
}

int16_t LockFile::OpenWithRetry(char const* path, bool shared, int16_t retries) {
  if (!mAccessFile.Open(shared)) return kFsRefused;
  int16_t rc = File::OpenWithRetry(path, shared, retries);
  if (rc != kFsNoErr) mAccessFile.Close();
  return rc;
}

int16_t LockFile::Close() {
  ClearAllLocks();
  int16_t rc = File::Close();
  mAccessFile.Close();
  return rc;
}

int16_t LockFile::MakeShared() {
  if (!IsOpen() || !mAccessFile.IsOpen()) return kFsRefused;
  if (int16_t rc = foundation::ShareLocked(mFd); rc != kFsNoErr) return rc;
  return mAccessFile.MarkShared() ? kFsNoErr : kFsIOErr;
}

bool LockFile::Lock(int16_t slot) {
  // A further hold at 255 would wrap the 8-bit count to 0 and make a held slot look free.
  if (!valid(slot) || mHolds[slot] == kMaxHolds) return false;
  if (mHolds[slot] == 0 && LockRange(byte_of(slot), 1) != kFsNoErr) return false;
  ++mHolds[slot];
  return true;
}

bool LockFile::Unlock(int16_t slot) {
  if (!valid(slot) || mHolds[slot] == 0) return false;
  // If the byte can't be freed the count stays at 1, so the slot still counts as held.
  if (mHolds[slot] == 1 && UnlockRange(byte_of(slot), 1) != kFsNoErr) return false;
  --mHolds[slot];
  return true;
}

bool LockFile::IsLockedBySelf(int16_t slot) const { return valid(slot) && mHolds[slot] > 0; }

bool LockFile::IsMultiLocked(int16_t slot) const { return valid(slot) && mHolds[slot] > 1; }

bool LockFile::IsLockedByOther(int16_t slot) {
  if (!valid(slot)) return true;
  // Own holds must be answered before the probe, whose UnlockRange would give up a byte this
  // object still needs.
  if (mHolds[slot] > 0) return false;
  if (LockRange(byte_of(slot), 1) != kFsNoErr) return true;
  UnlockRange(byte_of(slot), 1);
  return false;
}

bool LockFile::LockWithRetry(int16_t slot, int16_t retries) {
  if (retries < 0) return false;
  // An int counter can pass retries even at 32767, where a 16-bit one would overflow.
  for (int attempt = 0; attempt <= retries; ++attempt) {
    if (Lock(slot)) return true;
    muPauseTenths(1);
  }
  return false;
}

// Adds up holds, not slots: one slot locked three times counts as 3.
int32_t LockFile::CountLocks() const {
  int32_t total = 0;
  for (int16_t slot = 0; slot < mCount; ++slot) total += mHolds[slot];
  return total;
}

bool LockFile::ClearAllLocks() {
  bool all = true;
  for (int16_t slot = 0; slot < mCount; ++slot) {
    if (mHolds[slot] == 0) continue;
    if (UnlockRange(byte_of(slot), 1) != kFsNoErr) all = false;
    // The count is cleared even after a failed release, unlike in Unlock.
    mHolds[slot] = 0;
  }
  return all;
}
