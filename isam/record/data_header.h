// Changes to a data file's header counters (deleted-record chain, active
// record count, serial number), each made under the header lock.
//
// Another process sharing the file changes the same counters, so a change
// locks the header, works on a freshly read copy and writes it before the
// lock goes. A file that is not open shared has no other writer meanwhile
// (an exclusive open keeps every other description out, a read-only open
// makes no changes): its header copy is the file's and is not re-read.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/format/file_header.h"

// The lock that guards a file's header (waiting, as for every header): a
// fixed-length file's header record lock, else the index header lock, which
// for a variable-length file also guards its space index. Every change of a
// shared file's header is made on a copy read while it is held.
// Returns: IX_NO_ERROR or the lock's error (IX_LOCKED; IX_UNLOCK_FAILED for
// the release); for a file not open shared or read-only, always IX_NO_ERROR.
int ixlockhdr(wfils& file);
int ixunlockhdr(wfils& file);

// With `take_serial`, adds 1 to the serial counter (header offset 20) and
// returns the new value (0 when the counter wrapped); without it returns 0.
// For a fixed-length data file also adds `delta` to the active record count
// (offset 24). Changes the header copy only.
uint32_t ixdhupd(int32_t delta, bool take_serial, wfils& file);

// One change of a file's header under its header lock. The constructor
// takes the lock (waiting, as for every header) and re-reads the header of a
// shared file; status() tells whether that worked. Until write() succeeds the
// header copy can be changed freely: the destructor puts it back as it was
// when the lock was taken, so a failed change leaves copy and file alike.
// The lock is released by release() or, failing that, by the destructor,
// which keeps the instance error as the failure left it.
class ixhdrchange {
 public:
  explicit ixhdrchange(wfils& file);
  ~ixhdrchange();
  ixhdrchange(const ixhdrchange&) = delete;
  ixhdrchange& operator=(const ixhdrchange&) = delete;

  // IX_NO_ERROR, or the error of the header lock (IX_LOCKED) or of the re-read.
  int status() const { return status_; }

  // Writes the changed header (all of it for a fixed-length file, else the
  // short header too). IX_NO_ERROR or the transfer error, the copy unchanged
  // then.
  int write();

  // Releases the header lock: IX_NO_ERROR or IX_UNLOCK_FAILED.
  int release();

 private:
  wfils& file_;
  isam::FileHeader before_;
  int status_ = 0;
  bool locked_ = false;
  bool written_ = false;
};

// The serial-number step: advances the file's serial counter under the
// header lock and writes the header.
// Returns: the new value, or 0 with the error in the instance.
// Errors: IX_SERIAL_EXHAUSTED when the counter cannot advance (it would wrap
// to 0); the lock, read or write error.
uint32_t ixsrlstep(wfils& file);
