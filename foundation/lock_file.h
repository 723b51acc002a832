// A lock file: a File with up to 64 numbered lock slots in a lock table of
// base + 64 bytes (slot n is table byte base + n), each slot counted per
// holder, and an embedded access marker opened before and closed after the
// file itself. The connections of one company file share one table, so a
// slot held by one of them is locked against all others of this process.
#pragma once

#include <cstdint>

#include "foundation/access_file.h"
#include "foundation/file.h"

class LockFile : public File {
 public:
  static constexpr int16_t kMaxSlots = 64;
  static constexpr uint8_t kMaxHolds = 255;

  // Keeps count when it is 0 to 64 and base is at least 1 (byte 0 of a
  // table counts its sharers), else no slots; makes and attaches a table of
  // base + 64 bytes. Without memory for it every lock operation fails.
  LockFile(int16_t base, int16_t count);
  // Closes as Close() does, then releases the table.
  ~LockFile() override;

  // Opens the access marker in the same mode (refused: kFsRefused), then
  // the file; a failed file open closes the marker again.
  int16_t Open(char const* path, bool shared) override;
  // The marker once, then up to retries + 1 attempts of the file (one for a
  // negative count), 0.1 s apart.
  int16_t OpenWithRetry(char const* path, bool shared, int16_t retries) override;
  // Releases every held slot, closes the file and the marker; the file's
  // close result.
  int16_t Close() override;
  // Turns this object's exclusive open into a shared one with no moment in
  // which the file is unheld: the marker still says 'E' while the file's
  // lock changes, which keeps every other opener out, and says 'S' only
  // afterwards. kFsRefused when not open; on any other failure the hold is
  // no longer sure and the caller closes.
  int16_t MakeShared();

  // Slot operations; slot n is valid for 0 <= n < count. Lock takes the
  // table byte on the first hold, Unlock frees it on the last release.
  bool Lock(int16_t slot);
  bool Unlock(int16_t slot);
  bool IsLockedBySelf(int16_t slot) const;
  bool IsMultiLocked(int16_t slot) const;
  // True for an invalid slot or one that another object holds (probed by
  // taking and releasing its byte).
  bool IsLockedByOther(int16_t slot);
  // Up to retries + 1 attempts of Lock, 0.1 s apart; false at once for a
  // negative count.
  bool LockWithRetry(int16_t slot, int16_t retries);
  int32_t CountLocks() const;
  // Releases every held slot; true when no release failed.
  bool ClearAllLocks();

 protected:
  AccessFile mAccessFile;

 private:
  bool valid(int16_t slot) const { return slot >= 0 && slot < mCount; }
  uint32_t byte_of(int16_t slot) const { return static_cast<uint32_t>(mBase + slot); }

  int16_t mBase;
  int16_t mCount;
  uint8_t mHolds[kMaxSlots] = {};
};
