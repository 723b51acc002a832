#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/strings_table.h"

// Finds, reads and caches the string tables of one region below the
// application's resources folder:
//   <resources>/<region>.lproj/<table>.strings            the region's own
//   <resources>/<parent language>.lproj/<table>.strings   english, french,
//                                                          spanish, chinese
//   <resources>/<table>.strings                            the application's
//                                                          own table
// Texts, keys and paths are UTF-8. Table names are the program's own plain
// names ("Localizable", "Str128"). Operations may throw std::bad_alloc.
class RegionalizedResourceLoader {
 public:
  // The text the application's own table holds for a key it does not
  // translate; it counts as not found.
  static constexpr std::string_view kStringNotFound = "STRING_NOT_FOUND";

  // The resources folder for every loader of the process. Until set it is
  // the folder "Resources" beside the executable.
  static void SetResourceFolder(std::string folder);
  static std::string GetResourceFolder();

  // An empty cache for the region.
  explicit RegionalizedResourceLoader(std::string region);
  RegionalizedResourceLoader(RegionalizedResourceLoader const&) = delete;
  RegionalizedResourceLoader& operator=(RegionalizedResourceLoader const&) = delete;

  const std::string& currentRegionIdentifier() const { return mRegion; }
  void setCurrentRegionIdentifier(std::string region) { mRegion = std::move(region); }
  // Forgets every table read and every file found missing.
  void flushCache() { mCache.clear(); }

  // The part before the first '_' (the whole identifier without one), and
  // the second '_'-separated part (empty when there is none).
  static std::string regionIdentifiersLanguage(std::string_view region);
  static std::string regionIdentifiersCountry(std::string_view region);

  // "<region>.lproj"; none when the region is not a plain name of ASCII
  // letters, digits and '_' (a region read from a company file must not
  // reach outside the resources folder).
  std::optional<std::string> currentRegionsDirectory() const;
  // "<parent language>.lproj"; none for a language without one (logged) or
  // a region that is not a plain name (not logged).
  std::optional<std::string> currentRegionsParentDirectory() const;
  std::optional<std::string> currentRegionsStringPathForTable(std::string_view table) const;
  std::optional<std::string> currentRegionsParentStringPathForTable(std::string_view table) const;

  // The table of a file, through the cache: each path is read at most once
  // until flushCache, found or not. Null for a file that is missing,
  // unreadable or malformed. The table lives until flushCache.
  const StringsTable* loadStringsAtPath(const std::string& path);
  const StringsTable* loadRegionStrings(std::string_view table);
  const StringsTable* loadParentRegionStrings(std::string_view table);
  std::optional<std::string> loadRegionStringForKey(const std::string& key, std::string_view table);
  std::optional<std::string> loadParentRegionStringForKey(const std::string& key,
                                                          std::string_view table);

  // The region's table, then the parent language's, then the application's
  // own; first hit wins. None when no table has the key.
  std::optional<std::string> localizedStringForKey(const std::string& key, std::string_view table);
  // Item index of numbered table table_id: key "%d" in table "Str%d".
  std::optional<std::string> localizedStringForIndex(int index, int table_id);

 private:
  // The table's file in a folder of the resources folder (empty: in the
  // resources folder itself).
  std::string TablePath(std::string_view folder, std::string_view table) const;

  std::string mRegion;
  // Keyed by full path; null marks a file that failed to load.
  std::unordered_map<std::string, std::unique_ptr<StringsTable>> mCache;
};
