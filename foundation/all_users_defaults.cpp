/*
 * Keeps machine-wide preferences as a process-wide map of pending changes in front of files on
 * disk. A read tries the current user's file, then the pending changes, then the machine file, and
 * the typed getters filter that one result by kind. Setters touch only the map, so nothing reaches
 * disk until synchronize() applies the identifier's changes to the machine file. The map has no
 * lock of its own here, so callers on several threads must serialise their use.
 */
#include "foundation/all_users_defaults.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <new>
#include <utility>

#include "foundation/data_root.h"
#include "foundation/preference_file.h"

namespace {

// The longest suffix, ".user-" with a ten-digit uid and ".prefs", adds 22 characters, so a file
// name reaches at most 222, under the usual limit of 255 bytes.
constexpr std::size_t kMaxIdentifierLength = 200;

std::string sMainBundleIdentifier;

// Changes set but not yet written, per identifier: a key with no value is a
// removal. Process-wide, because every instance of an identifier is a view
// of the same store.
using PendingChanges = std::map<std::string, std::optional<PropertyValue>>;

// Allocated on first use and not destroyed, so the map can still be used while static objects are
// being torn down at exit.
std::map<std::string, PendingChanges>& pending_by_identifier() {
  static auto* sPending = new std::map<std::string, PendingChanges>;
  return *sPending;
}

// The identifier becomes part of a file name, so it must be one plain name.
bool is_safe_identifier(std::string const& id) {
  // Refusing a leading dot also rules out "." and "..", and the loop below admits no slash, so the
  // name cannot lead out of the preferences folder.
  if (id.empty() || id.size() > kMaxIdentifierLength || id[0] == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string preferences_folder() { return GetDataRoot() + "/Preferences/"; }

// Both layers of an identifier get the same lock path; only the data file differs.
PreferenceFile layer_file(std::string const& id, std::string const& layer) {
  std::string folder = preferences_folder();
  return PreferenceFile(folder + id + "." + layer + ".prefs", folder + id + ".lock");
}

PreferenceFile machine_layer(std::string const& id) { return layer_file(id, "any-user"); }

PreferenceFile user_layer(std::string const& id) {
  return layer_file(id, "user-" + std::to_string(getuid()));
}

std::optional<PropertyValue> value_if(std::optional<PropertyValue> value, PropertyValue::Kind kind) {
  if (value && value->GetKind() == kind) return value;
  return std::nullopt;
}

}  // namespace

std::string GetMainBundleIdentifier() {
  return sMainBundleIdentifier.empty() ? std::string(program_invocation_short_name) : sMainBundleIdentifier;
}

void SetMainBundleIdentifier(std::string const& identifier) { sMainBundleIdentifier = identifier; }

AllUsersDefaults& AllUsersDefaults::standardUserDefaults() {
  // The identifier is fixed at the first call; a later SetMainBundleIdentifier does not change
  // this instance.
  static auto* sShared = new AllUsersDefaults();
  return *sShared;
}

AllUsersDefaults AllUsersDefaults::userDefaultsForApplications(std::string const& identifier) {
  return AllUsersDefaults(identifier);
}

AllUsersDefaults::AllUsersDefaults() : AllUsersDefaults(GetMainBundleIdentifier()) {}

AllUsersDefaults::AllUsersDefaults(std::string identifier) : mBundleIdentifier(std::move(identifier)) {}

std::optional<PropertyValue> AllUsersDefaults::objectForKey(std::string const& key) const {
  if (!is_safe_identifier(mBundleIdentifier)) return std::nullopt;
  try {
    PropertyValue users = user_layer(mBundleIdentifier).Contents();
    // The user's own value wins even over a change just set in this process, so a set followed by
    // a read can still return the user's value.
    if (PropertyValue const* v = users.Find(key)) return *v;
    auto& pending = pending_by_identifier();
    if (auto domain = pending.find(mBundleIdentifier); domain != pending.end()) {
      // A pending removal returns none here. Falling through instead would bring back the old
      // value that the machine file still holds.
      if (auto change = domain->second.find(key); change != domain->second.end()) return change->second;
    }
    PropertyValue machine = machine_layer(mBundleIdentifier).Contents();
    if (PropertyValue const* v = machine.Find(key)) return *v;
  } catch (std::bad_alloc const&) {
  }
  return std::nullopt;
}

std::optional<std::string> AllUsersDefaults::stringForKey(std::string const& key) const {
  // A value of another kind counts as absent; nothing is converted, so a number is not returned as
  // text.
  std::optional<PropertyValue> v = value_if(objectForKey(key), PropertyValue::Kind::String);
  if (!v) return std::nullopt;
  return *v->GetString();
}

std::optional<std::vector<PropertyValue>> AllUsersDefaults::arrayForKey(std::string const& key) const {
  std::optional<PropertyValue> v = value_if(objectForKey(key), PropertyValue::Kind::Array);
  if (!v) return std::nullopt;
  return *v->GetArray();
}

std::optional<PropertyValue> AllUsersDefaults::dictionaryForKey(std::string const& key) const {
  return value_if(objectForKey(key), PropertyValue::Kind::Dictionary);
}

std::optional<std::string> AllUsersDefaults::dataForKey(std::string const& key) const {
  std::optional<PropertyValue> v = value_if(objectForKey(key), PropertyValue::Kind::Data);
  if (!v) return std::nullopt;
  return *v->GetData();
}

void AllUsersDefaults::setObjectForKey(std::optional<PropertyValue> value, std::string const& key) {
  try {
    // Setting a key twice before synchronize() keeps only the last change.
    pending_by_identifier()[mBundleIdentifier][key] = std::move(value);
  } catch (std::bad_alloc const&) {
  }
}

void AllUsersDefaults::removeObjectForKey(std::string const& key) { setObjectForKey(std::nullopt, key); }

bool AllUsersDefaults::synchronize() {
  auto& pending = pending_by_identifier();
  auto domain = pending.find(mBundleIdentifier);
  // With nothing pending this succeeds before the identifier is looked at, and no file is touched.
  if (domain == pending.end() || domain->second.empty()) return true;
  if (!is_safe_identifier(mBundleIdentifier)) return false;
  PendingChanges const& changes = domain->second;
  // The changes are applied key by key to the contents handed in, so keys without a pending change
  // are left as they are.
  bool written = machine_layer(mBundleIdentifier).Update([&changes](PropertyValue& contents) {
    for (auto const& [key, value] : changes) {
      if (value) {
        contents.Set(key, *value);
      } else {
        contents.Remove(key);
      }
    }
  });
  // Erased only after a successful write, which is what keeps the changes for a retry; the
  // reference changes is invalid from here on.
  if (written) pending.erase(domain);
  return written;
}

std::string AllUsersDefaults::description() const {
  try {
    return "AllUsersDefaults for bundle " + mBundleIdentifier;
  } catch (std::bad_alloc const&) {
    return std::string();
  }
}
