/*
 * Claims a folder for one process through a non-blocking exclusive flock on a pid file, and reads
 * the holder's pid when the claim is refused.
 */
#include "server/shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

InstanceLock::Outcome InstanceLock::Acquire(const std::string& folder) {
  fOwner = 0;
  const std::string path = folder + "/" + kPidFileName;
  // Never truncated on open: the holder's number stays readable for the
  // message of a refused second copy.
  foundation::FileDescriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660));
  if (file.get() < 0) return Outcome::kFailed;
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Outcome::kFailed;
    std::string text;
    if (foundation::read_fully(file.get(), &text)) fOwner = static_cast<pid_t>(std::atol(text.c_str()));
    return Outcome::kTaken;
  }
  const std::string text = std::to_string(getpid()) + "\n";
  if (ftruncate(file.get(), 0) != 0 || !foundation::write_fully(file.get(), text.data(), text.size())) {
    return Outcome::kFailed;
  }
  // An flock belongs to the open file description, which the duplicate shares, so the lock
  // survives when the local descriptor closes on return and lasts while fFile stays open.
  fFile.emplace(fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (fFile->get() < 0) {
    fFile.reset();
    return Outcome::kFailed;
  }
  return Outcome::kHeld;
}
