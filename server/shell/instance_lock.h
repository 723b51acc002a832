// One server per data root: a pid file held under flock for the life of
// the process. The lock, not the file's text, decides: a file left by a
// server that died is free again, and a reused pid fools nothing.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "foundation/posix_io.h"

// The pid file's name in the data root.
inline constexpr char kPidFileName[] = "zentrovalis-server.pid";

class InstanceLock {
 public:
  enum class Outcome { kHeld, kTaken, kFailed };

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock of <folder>/zentrovalis-server.pid without waiting and
  // writes this process's number into the file. kTaken when another
  // process holds it (OwnerPid then names it as the file says, 0 when
  // unreadable); kFailed when the file cannot be opened or written (errno).
  Outcome Acquire(const std::string& folder);
  pid_t OwnerPid() const { return fOwner; }
  // The lock goes with the descriptor, at the end of the process or here.
  void Release() { fFile.reset(); }
  bool IsHeld() const { return fFile.has_value(); }

 private:
  std::optional<foundation::FileDescriptor> fFile;
  pid_t fOwner = 0;
};
