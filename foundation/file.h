// A file addressed by a ':' path, with byte-range locks kept in memory.
//
// The locks live in a byte table that several File objects of one process
// share (GetFileLocks of one, UseFileLocks on the others); no system lock is
// taken for them, so they exclude objects of this process only. Byte 0 of a
// table counts the objects attached to it (at most 255) and is never a lock;
// byte k is the lock of file offset k. A table comes only from NewFileLocks
// (LockFile makes its own) and is freed with its last sharer.
//
// Other processes, and other objects of this one, are kept out by the open
// mode: an exclusive open refuses, and is refused by, any other holder; shared
// opens admit each other. A file that anybody holds cannot be removed.
//
// Results are the codes of fs_codes.h.
#pragma once

#include <cstdint>

class File {
 public:
  File() = default;
  // Closes the file and releases the lock table.
  virtual ~File();
  File(File const&) = delete;
  File& operator=(File const&) = delete;

  // Releases the attached table (freed when this was its last sharer) and
  // attaches table (NULL: none). False, and nothing changed, when table
  // already has 255 sharers.
  virtual bool UseFileLocks(char* table);
  virtual char* GetFileLocks() { return mLocks; }
  virtual char const* GetFileLocks() const { return mLocks; }

  // kFsRefused when already open; the specification's error for a path that
  // is refused or names no file; kFsBusy when the open mode is refused.
  virtual int16_t Open(char const* path, bool shared);
  // Up to retries + 1 attempts of Open (one for a negative count), pausing
  // 0.1 s after every failed one; the last code.
  virtual int16_t OpenWithRetry(char const* path, bool shared, int16_t retries);
  // kFsRefused when not open; the file counts as closed afterwards even when
  // closing reports an error.
  virtual int16_t Close();

  // All or nothing over [offset, offset + length). kFsRefused when not open
  // or without a table; 0 for length 0; kFsParamErr when the range touches
  // byte 0 or leaves the table; kFsRangeOverlap (lock) or kFsRangeNotLocked
  // (unlock) when any byte is already in the wanted state.
  virtual int16_t LockRange(uint32_t offset, uint32_t length);
  virtual int16_t UnlockRange(uint32_t offset, uint32_t length);

  // kFsRefused when not open; kFsParamErr for a file past 4 GB.
  virtual int16_t GetLength(uint32_t* length);
  // Reads exactly *count bytes at offset: *count becomes the bytes read, or
  // 0 with kFsEndOfFile when fewer are there. kFsRefused (count untouched)
  // when not open.
  virtual int16_t ReadBytes(uint32_t offset, void* buffer, uint32_t* count);
  // Writes count bytes at offset; the file grows as needed and never shrinks.
  virtual int16_t WriteBytes(uint32_t offset, void const* buffer, uint32_t count);

  bool IsOpen() const { return mFd >= 0; }

  // True when the path names an existing item.
  static bool Exists(char const* path);
  // Deletes the file: kFsBusy while anybody holds it open.
  static int16_t Remove(char const* path);
  // Creates an empty file with owner and group access and no type or
  // creator; kFsExists when the name is taken.
  static int16_t Create(char const* path);
  // Sets the Finder type, and the creator unless it is 0, of an existing
  // file. Failures are ignored.
  static void SetMacTypeCreator(char const* path, uint32_t type, uint32_t creator);

  // A zero-filled table of size bytes (2 to 65535) with no sharers yet, for
  // UseFileLocks; NULL when memory is short or the size is out of range.
  static char* NewFileLocks(uint32_t size);

 protected:
  int mFd = -1;  // -1 when closed

 private:
  char* mLocks = nullptr;
};
