// The notification router's view of a company file (IMNodeStore) over the
// registering connection's state: lock slot 60 and the application ids are
// read from that connection's lock file, and the notifications flag is
// recorded through the Data Manager operation that owns the user records.
//
// A handle is looked up among the live connection states before anything
// is read through it; the router hands over whatever its caller gave.
#pragma once

#include <cstdint>

#include "server/notify/im_node_store.h"

class LockFileNodeStore final : public IMNodeStore {
 public:
  // True when another connection holds lock slot 60 of dm's company file
  // (LockFile::IsLockedByOther), and also when dm is not a live state or
  // has no lock file open: an application is never registered against a
  // company file whose lock nobody can check.
  bool IsLockedByOther(IMDMHandle dm) override;
  // FileLockFile::GetUniqueAppID of dm's lock file; FileLockFile::kFirstAppID
  // when dm is not a live state with a lock file open (what the lock file
  // answers when it cannot be read).
  std::int32_t GetUniqueAppID(IMDMHandle dm) override;
  // DMSetNotificationsRequested (dm, user_id, requested); false when it
  // refuses (an unknown handle included).
  bool SetNotificationsRequested(IMDMHandle dm, std::int32_t user_id, bool requested) override;
};
