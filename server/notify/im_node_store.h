// What the notification router needs of the Data Manager and of a company
// file's lock file, behind an interface so that the layer does not reach
// into the data manager: the server wires a real store in, tests a fake.
//
// Every call names the company file by the Data Manager handle of the
// connection that registers; the store's calls run on the thread that runs
// the server's requests, like the router's.
#pragma once

#include <cstdint>

// A Data Manager handle as the data manager hands it out (the address of a
// live connection state), 0 for none.
using IMDMHandle = std::uintptr_t;

class IMNodeStore {
 public:
  virtual ~IMNodeStore() = default;

  // True when a user other than the connection of dm holds lock slot 60
  // (the company file locked by one user).
  virtual bool IsLockedByOther(IMDMHandle dm) = 0;

  // The smallest application id from 30000 up that no user record of the
  // company file's lock file holds (FileLockFile::GetUniqueAppID).
  virtual std::int32_t GetUniqueAppID(IMDMHandle dm) = 0;

  // Records the user's notifications-requested flag in the lock file
  // (DMSetNotificationsRequested); false when it could not be recorded.
  virtual bool SetNotificationsRequested(IMDMHandle dm, std::int32_t user_id, bool requested) = 0;
};
