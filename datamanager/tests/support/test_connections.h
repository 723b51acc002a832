// A socket-to-state map standing in for the socket layer's while it lives:
// installed as the data manager's connection entry (no socket, no
// listener), so that a state's end, an open that makes a new state and the
// client count see these connections as the server's.
#pragma once

#include <map>

#include "datamanager/state/connection_entry.h"
#include "datamanager/state/dm_global.h"

class TestConnections {
 public:
  TestConnections() : fPrevious(dmInstallConnectionEntry(&kEntry)) {}
  ~TestConnections() {
    map().clear();
    dmInstallConnectionEntry(fPrevious);
  }
  TestConnections(const TestConnections&) = delete;
  TestConnections& operator=(const TestConnections&) = delete;

  static std::map<int, DM_GLOBAL*>& map() {
    static std::map<int, DM_GLOBAL*> connections;
    return connections;
  }

 private:
  static bool forget(DM_GLOBAL* state) {
    for (auto it = map().begin(); it != map().end(); ++it) {
      if (it->second == state) {
        map().erase(it);
        return true;
      }
    }
    return false;
  }
  static bool replace(DM_GLOBAL* from, DM_GLOBAL* to) {
    for (auto& entry : map()) {
      if (entry.second == from) {
        entry.second = to;
        return true;
      }
    }
    return false;
  }
  static std::int16_t count() { return static_cast<std::int16_t>(map().size()); }

  static constexpr DMConnectionEntry kEntry{&forget, &replace, &count, nullptr, nullptr};
  const DMConnectionEntry* fPrevious;
};
