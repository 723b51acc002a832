// AllUsersDefaults: preferences that belong to the machine rather than to
// one user, for one application identifier.
//
// Writes go to the machine-wide layer (any user of this host); reads look at
// the current user's own layer first, so a value the user has set for the
// same key hides the machine-wide one. Changes are kept in the process
// (shared by every instance of the same identifier) until synchronize()
// writes them. The store is one file per identifier and layer in the
// folder "Preferences" of the data root:
//   <identifier>.any-user.prefs    machine-wide layer
//   <identifier>.user-<uid>.prefs  the layer of the user with that uid
//   <identifier>.lock              flock'ed by writers
// An identifier that is not a plain file name (letters, digits, '.', '-',
// '_', not starting with '.') has no store: reads give none, synchronize
// fails. Keys and strings are Mac Roman bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/property_value.h"

// The identifier that AllUsersDefaults() uses; until set, the program's name.
std::string GetMainBundleIdentifier();
void SetMainBundleIdentifier(std::string const& identifier);

class AllUsersDefaults {
 public:
  // The shared instance, made on first use with the main bundle identifier.
  static AllUsersDefaults& standardUserDefaults();
  // A new instance for the given identifier.
  static AllUsersDefaults userDefaultsForApplications(std::string const& identifier);

  AllUsersDefaults();
  explicit AllUsersDefaults(std::string identifier);

  // The value of the key; none when absent (or the store cannot be read).
  std::optional<PropertyValue> objectForKey(std::string const& key) const;
  // objectForKey, but none when the value is of another kind.
  std::optional<std::string> stringForKey(std::string const& key) const;
  std::optional<std::vector<PropertyValue>> arrayForKey(std::string const& key) const;
  std::optional<PropertyValue> dictionaryForKey(std::string const& key) const;
  std::optional<std::string> dataForKey(std::string const& key) const;

  // Stores the value under the key in the machine-wide layer; no value
  // removes the key. Failures show at synchronize().
  void setObjectForKey(std::optional<PropertyValue> value, std::string const& key);
  void removeObjectForKey(std::string const& key);

  // Writes the pending changes of this identifier. True on success; on
  // failure the changes stay pending for the next call.
  bool synchronize();

  // "AllUsersDefaults for bundle <identifier>".
  std::string description() const;
  std::string const& bundleIdentifier() const { return mBundleIdentifier; }

 private:
  std::string mBundleIdentifier;
};
