/*
 * Wraps a RegionalizedResourceLoader so that callers deal only in CKVString and never see an
 * exception for lack of memory. Each lookup converts its key to platform text, asks the loader,
 * and turns a missing result into an empty string. The loader is tested before every use, since
 * construction may have left it null.
 */
#include "foundation/string_resource_loader.h"

#include <new>
#include <optional>
#include <string>

#include "foundation/regionalized_resource_loader.h"
#include "foundation/system_log.h"

namespace {

CKVString to_kv_string(const std::optional<std::string>& text) {
  return text ? CKVString::FromPlatformString(*text) : CKVString();
}

}  // namespace

StringResourceLoader::StringResourceLoader(CKVString const& region) : mRegion(region) {
  try {
    mLoader = std::make_unique<RegionalizedResourceLoader>(mRegion.ToPlatformString());
  } catch (const std::bad_alloc&) {
    mLoader.reset();
  }
}

StringResourceLoader::~StringResourceLoader() = default;

CKVString StringResourceLoader::GetResourceString(CKVString const& key) {
  if (!mLoader) return CKVString();
  try {
    const std::string utf8_key = key.ToPlatformString();
    std::optional<std::string> text = mLoader->localizedStringForKey(utf8_key, "Localizable");
    // Reached only when the first table set has no such key; an empty text found there is kept and
    // stops the search.
    if (!text) text = mLoader->localizedStringForKey(utf8_key, "LocalizableShared");
    return to_kv_string(text);
  } catch (const std::bad_alloc&) {
    return CKVString();
  }
}

// An empty text and a missing key look the same here, so both give back the key.
CKVString StringResourceLoader::GetLocalizedString(CKVString const& key) {
  CKVString text = GetResourceString(key);
  return text.IsEmpty() ? key : text;
}

CKVString StringResourceLoader::GetResourceString(CKVString const& table, CKVString const& key) {
  if (!mLoader) return CKVString();
  try {
    return to_kv_string(
        mLoader->localizedStringForKey(key.ToPlatformString(), table.ToPlatformString()));
  } catch (const std::bad_alloc&) {
    return CKVString();
  }
}

CKVString StringResourceLoader::GetResourceString(int table, int item) {
  CKVString text;
  if (mLoader) {
    try {
      // The argument order is swapped: the loader takes the item first, then the table. An empty
      // text, whatever its cause, leads to the log line below.
      text = to_kv_string(mLoader->localizedStringForIndex(item, table));
    } catch (const std::bad_alloc&) {
      text.Empty();
    }
  }
  // There are no numbered string resources on this platform to fall back on.
  if (text.IsEmpty())
    SystemLog(
        "StringResourceLoader::GetResourceString no .strings table found for table %d. This is a "
        "problem if in the server. Move over str#, create Str%d.strings file and add strings to "
        "it.",
        table, table);
  return text;
}

void StringResourceLoader::FlushCache() {
  if (mLoader) mLoader->flushCache();
}
