#pragma once

#include <memory>

#include "foundation/kv_string.h"

class RegionalizedResourceLoader;

// Localised text for one region from the string tables of the resources
// folder (see RegionalizedResourceLoader for the folders and their order).
// Keys and table names go to the tables as UTF-8; texts come back in Mac
// Roman, and a text that Mac Roman cannot hold arrives empty. A missing
// folder, file or key is never an error: the answer is the empty string.
// When memory runs out every lookup answers the empty string.
class StringResourceLoader {
 public:
  explicit StringResourceLoader(CKVString const& region);
  virtual ~StringResourceLoader();
  StringResourceLoader(StringResourceLoader const&) = delete;
  StringResourceLoader& operator=(StringResourceLoader const&) = delete;

  // From "Localizable", or from "LocalizableShared" when "Localizable" has
  // no such key.
  CKVString GetResourceString(CKVString const& key);
  // The same, or the key itself when the text is empty.
  CKVString GetLocalizedString(CKVString const& key);
  // From the named table.
  CKVString GetResourceString(CKVString const& table, CKVString const& key);
  // Item of numbered table "Str<table>", keyed by the item number in
  // decimal. Nothing found (there are no other sources here) logs a line
  // naming the table.
  CKVString GetResourceString(int table, int item);
  // Tables are read again on the next lookups.
  void FlushCache();

 private:
  CKVString mRegion;
  // Null only when memory ran out at construction.
  std::unique_ptr<RegionalizedResourceLoader> mLoader;
};
