// The open-database registry: one entry per company file the server has
// open, with the state that joining connections copy, its user count and
// whether it is open exclusively, and the server-wide total of users, which
// is mirrored into the machine-wide preference "UserCount" after every
// change. Main thread only; nothing is locked.
//
// Invariant: the total is the sum of the entries' user counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "foundation/kv_string.h"

class DM_GLOBAL;

inline constexpr char kUserCountPreference[] = "UserCount";

// One open company file.
class CDatabase {
 public:
  // User count 0, user mode true (exclusive); takes ownership of state.
  CDatabase(DM_GLOBAL* state, const CKVString& name);
  // Deletes the state unless it is null or firstDMGVar. The state forgets
  // its database name first: the registry's own copy is nobody's
  // connection and must not count a user out of the registry as it goes.
  ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  void AddUser() { ++fUserCount; }
  // False when the count is already 0.
  bool RemoveUser();
  std::uint32_t GetUserCount() const { return fUserCount; }
  bool GetUserMode() const { return fUserMode; }
  void SetUserMode(bool exclusive) { fUserMode = exclusive; }
  DM_GLOBAL* GetGlobals() const { return fState; }
  // Takes ownership of state; the one held before is the caller's.
  void SetGlobals(DM_GLOBAL* state) { fState = state; }
  const CKVString& GetDatabaseName() const { return fName; }

 private:
  DM_GLOBAL* fState;
  std::uint32_t fUserCount = 0;
  bool fUserMode = true;
  CKVString fName;
};

class CDatabases {
 public:
  CDatabases() = default;
  // Frees the map's nodes only: the entries and their states are left to
  // the process's end, and nothing is written ("UserCount" goes with
  // WriteTeardownUserCount, which the shell calls).
  virtual ~CDatabases() = default;
  CDatabases(const CDatabases&) = delete;
  CDatabases& operator=(const CDatabases&) = delete;

  // Stores a new entry (state, name) under the name with the given user
  // mode, taking ownership of state. An entry already under that name is
  // deleted, its users leaving the total. False, and state still the
  // caller's, when memory is short.
  bool AddDatabaseEntry(const CKVString& name, DM_GLOBAL* state, bool exclusive);
  // Takes the entry out of the registry, then deletes it and its state;
  // nothing when absent.
  void RemoveDatabaseEntry(const CKVString& name);
  // The first entry in key order whose name equals name (first 255
  // characters, case-sensitive); null when none.
  CDatabase* FindDatabaseByName(const CKVString& name) const;
  DM_GLOBAL* FindGlobalsByName(const CKVString& name) const;

  // Count and total + 1, "UserCount" written; nothing when absent.
  void AddUser(const CKVString& name);
  // True, nothing changed, when absent; else the entry's RemoveUser, the
  // total - 1 when it removed one, and "UserCount" written.
  bool RemoveUser(const CKVString& name);
  // The entry's user count, 0 when absent.
  std::uint32_t GetUserCount(const CKVString& name) const;
  std::uint32_t GetUserCount() const { return fTotalUserCount; }
  std::uint32_t GetOpenDatabaseCount() const { return static_cast<std::uint32_t>(fEntries.size()); }
  void SetExclusiveAccess(const CKVString& name, bool exclusive);
  // The entry's user mode; true when absent.
  bool HasExclusiveAccess(const CKVString& name) const;
  // Some entry holds this state.
  bool Contains(const DM_GLOBAL* state) const;
  // The first entry holding state gets a copy of firstDMGVar assigned from
  // state in its place; state itself becomes the caller's. Nothing when no
  // entry holds it, there is no firstDMGVar or memory is short.
  void ReplaceDatabaseGlobals(DM_GLOBAL* state);

  // The write of "UserCount" = "0" that ends the registry's life at
  // termination. The shell calls it before its own removal of the
  // preference, so that the key is absent afterwards. Entries stay.
  void WriteTeardownUserCount();

 private:
  // Byte-wise order of the names' texts.
  struct NameLess {
    bool operator()(const CKVString& a, const CKVString& b) const {
      return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) < 0;
    }
  };

  static void WriteUserCount(std::uint32_t count);

  std::map<CKVString, CDatabase*, NameLess> fEntries;
  std::uint32_t fTotalUserCount = 0;
};
