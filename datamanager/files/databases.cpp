/*
 * Keeps the open company files in a map of owned CDatabase entries, with the sum of their users
 * beside it. Callers name a database; for a user who joins or leaves, the registry finds the
 * entry, changes its count and the total together and writes the total out as a preference. An
 * entry owns its state, so deleting the entry releases the state, and a path that must keep the
 * state alive detaches it first.
 */
#include "datamanager/files/databases.h"

#include <new>
#include <string>

#include "datamanager/engine/state_links.h"
#include "foundation/all_users_defaults.h"

CDatabase::CDatabase(DM_GLOBAL* state, const CKVString& name) : fState(state), fName(name) {}

CDatabase::~CDatabase() { dmReleaseRegistryState(fState); }

// Stops at 0 instead of wrapping; the result tells CDatabases whether its total has to drop as
// well.
bool CDatabase::RemoveUser() {
  if (fUserCount == 0) return false;
  --fUserCount;
  return true;
}

void CDatabases::WriteUserCount(std::uint32_t count) {
  // The outcome is not looked at: other programs only read the value.
  AllUsersDefaults prefs;
  prefs.setObjectForKey(PropertyValue::String(std::to_string(count)), kUserCountPreference);
  prefs.synchronize();
}

bool CDatabases::AddDatabaseEntry(const CKVString& name, DM_GLOBAL* state, bool exclusive) {
  auto* entry = new (std::nothrow) CDatabase(state, name);
  if (entry == nullptr) return false;
  entry->SetUserMode(exclusive);
  CDatabase* replaced = nullptr;
  try {
    // When the name is taken, the map keeps its key and node and only the pointer is exchanged.
    auto [at, inserted] = fEntries.try_emplace(name, entry);
    if (!inserted) {
      replaced = at->second;
      at->second = entry;
    }
  } catch (const std::bad_alloc&) {
    // The destructor would release the state, which stays the caller's on failure.
    entry->SetGlobals(nullptr);
    delete entry;
    return false;
  }
  if (replaced != nullptr) {
    // Its users would otherwise stay in a total that no entry accounts for.
    fTotalUserCount -= replaced->GetUserCount();
    // With a total of 5 and 2 users on the replaced entry, 3 is written; without users the total
    // has not moved.
    if (replaced->GetUserCount() != 0) WriteUserCount(fTotalUserCount);
    delete replaced;
  }
  return true;
}

void CDatabases::RemoveDatabaseEntry(const CKVString& name) {
  auto at = fEntries.find(name);
  if (at == fEntries.end()) return;
  CDatabase* entry = at->second;
  // Out of the map before it goes, so that nothing its deletion does can
  // find it again.
  fEntries.erase(at);
  delete entry;
}

CDatabase* CDatabases::FindDatabaseByName(const CKVString& name) const {
  // Compares with CKVString's equality, not with the map's strcmp order, hence the walk instead of
  // find.
  for (const auto& [key, entry] : fEntries) {
    if (entry->GetDatabaseName() == name) return entry;
  }
  return nullptr;
}

DM_GLOBAL* CDatabases::FindGlobalsByName(const CKVString& name) const {
  const CDatabase* entry = FindDatabaseByName(name);
  return entry != nullptr ? entry->GetGlobals() : nullptr;
}

void CDatabases::AddUser(const CKVString& name) {
  CDatabase* entry = FindDatabaseByName(name);
  if (entry == nullptr) return;
  entry->AddUser();
  ++fTotalUserCount;
  WriteUserCount(fTotalUserCount);
}

bool CDatabases::RemoveUser(const CKVString& name) {
  CDatabase* entry = FindDatabaseByName(name);
  if (entry == nullptr) return true;
  const bool removed = entry->RemoveUser();
  if (removed) --fTotalUserCount;
  WriteUserCount(fTotalUserCount);
  return removed;
}

std::uint32_t CDatabases::GetUserCount(const CKVString& name) const {
  const CDatabase* entry = FindDatabaseByName(name);
  return entry != nullptr ? entry->GetUserCount() : 0;
}

void CDatabases::SetExclusiveAccess(const CKVString& name, bool exclusive) {
  if (CDatabase* entry = FindDatabaseByName(name)) entry->SetUserMode(exclusive);
}

bool CDatabases::HasExclusiveAccess(const CKVString& name) const {
  const CDatabase* entry = FindDatabaseByName(name);
  return entry == nullptr || entry->GetUserMode();
}

bool CDatabases::Contains(const DM_GLOBAL* state) const {
  for (const auto& [key, entry] : fEntries) {
    if (entry->GetGlobals() == state) return true;
  }
  return false;
}

void CDatabases::ReplaceDatabaseGlobals(DM_GLOBAL* state) {
  for (auto& [key, entry] : fEntries) {
    if (entry->GetGlobals() != state) continue;
    // The copy is made before the exchange, so short memory leaves the entry with the state it
    // had.
    DM_GLOBAL* const fresh = dmCopyRegistryState(*state);
    if (fresh == nullptr) return;
    entry->SetGlobals(fresh);
    return;
  }
}

void CDatabases::WriteTeardownUserCount() { WriteUserCount(0); }
