/*
 * Turns a key and a table name into text by trying up to three files in turn, from the most
 * specific folder to the resources folder itself. The region identifier gives the folder names,
 * TablePath joins them into full paths, and loadStringsAtPath reads each path once and keeps the
 * outcome in mCache. The resources folder is shared by the whole process, whereas the region and
 * the cache belong to one loader. Because the cache is keyed by full path, changing the region or
 * the folder needs no flush to be correct.
 */
#include "foundation/regionalized_resource_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "foundation/ascii.h"
#include "foundation/posix_io.h"
#include "foundation/system_log.h"

namespace {

struct ParentLanguage {
  std::string_view language;  // the region identifier up to its first '_'
  std::string_view folder;    // the parent-language folder, without ".lproj"
};
// The match is on the language part alone, so "fr_CA" and "fr" both lead to "french.lproj".
constexpr ParentLanguage kParentLanguages[] = {
    {"en", "english"},
    {"fr", "french"},
    {"es", "spanish"},
    {"zh", "chinese"},
};

constexpr std::string_view kFolderExtension = ".lproj";
constexpr std::string_view kTableExtension = ".strings";

// String tables are small; anything this large is not one, and is not read
// into memory.
constexpr off_t kMaxTableFileBytes = 16 * 1024 * 1024;

// A function-local static is built on first use, so the folder can be set or read even while other
// static objects are still being initialised.
std::string& configured_resource_folder() {
  static std::string folder;
  return folder;
}

std::string default_resource_folder() {
  char exe[PATH_MAX];
  // readlink adds no terminator, so the string below is built from the returned length. For
  // "/opt/app/prog" the result is "/opt/app/Resources"; if the link cannot be read, the relative
  // "Resources" is used, which depends on the working directory.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "Resources";
  std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash);
  return path + "/Resources";
}

// ASCII letters, digits and '_': a name that cannot leave its folder.
bool is_plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!ascii::is_alnum(c) && c != '_') return false;
  return true;
}

bool read_table_file(const std::string& path, StringsTable* table) {
  // Non-blocking, so that a FIFO in the resources folder cannot stall the
  // open; only regular files are read.
  foundation::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return false;
  struct stat info;
  // Testing the open descriptor rather than the path means the type and size checked belong to the
  // very file that is read next.
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxTableFileBytes)
    return false;
  std::string bytes;
  if (!foundation::read_fully(file.get(), &bytes)) return false;
  return ParseStringsTable(bytes, table);
}

}  // namespace

void RegionalizedResourceLoader::SetResourceFolder(std::string folder) {
  configured_resource_folder() = std::move(folder);
}

std::string RegionalizedResourceLoader::GetResourceFolder() {
  const std::string& folder = configured_resource_folder();
  // Checked on each call, so a folder set late still takes effect, and setting an empty one brings
  // back the default.
  if (!folder.empty()) return folder;
  // The executable does not move while the process runs.
  static const std::string fallback = default_resource_folder();
  return fallback;
}

RegionalizedResourceLoader::RegionalizedResourceLoader(std::string region)
    : mRegion(std::move(region)) {
  mCache.reserve(5);
}

std::string RegionalizedResourceLoader::regionIdentifiersLanguage(std::string_view region) {
  // Without a '_' find gives npos, and substr then takes the whole identifier.
  return std::string(region.substr(0, region.find('_')));
}

std::string RegionalizedResourceLoader::regionIdentifiersCountry(std::string_view region) {
  const size_t first = region.find('_');
  if (first == std::string_view::npos) return {};
  const std::string_view rest = region.substr(first + 1);
  // Cuts at a second '_' if there is one: "zh_TW_x" gives "TW", and so does "zh_TW".
  return std::string(rest.substr(0, rest.find('_')));
}

std::optional<std::string> RegionalizedResourceLoader::currentRegionsDirectory() const {
  if (!is_plain_name(mRegion)) return std::nullopt;
  return mRegion + std::string(kFolderExtension);
}

std::optional<std::string> RegionalizedResourceLoader::currentRegionsParentDirectory() const {
  // The folder name comes from the fixed table, but the whole region is still tested: "en_/x"
  // would otherwise pass as "en" and find the English folder.
  if (!is_plain_name(mRegion)) return std::nullopt;
  const std::string language = regionIdentifiersLanguage(mRegion);
  for (const ParentLanguage& parent : kParentLanguages) {
    if (parent.language == language) return std::string(parent.folder) + std::string(kFolderExtension);
  }
  SystemLog("RegionalizedResourceLoader does not have a parent language for %s", language.c_str());
  return std::nullopt;
}

std::string RegionalizedResourceLoader::TablePath(std::string_view folder,
                                                  std::string_view table) const {
  std::string path = GetResourceFolder();
  path += '/';
  // With an empty folder the path is just the resources folder and the file, such as
  // "/app/Resources/Str128.strings"; otherwise the folder sits between them.
  if (!folder.empty()) {
    path += folder;
    path += '/';
  }
  path += table;
  path += kTableExtension;
  return path;
}

std::optional<std::string> RegionalizedResourceLoader::currentRegionsStringPathForTable(
    std::string_view table) const {
  const std::optional<std::string> folder = currentRegionsDirectory();
  if (!folder) return std::nullopt;
  return TablePath(*folder, table);
}

std::optional<std::string> RegionalizedResourceLoader::currentRegionsParentStringPathForTable(
    std::string_view table) const {
  const std::optional<std::string> folder = currentRegionsParentDirectory();
  if (!folder) return std::nullopt;
  return TablePath(*folder, table);
}

// The cache owns the table through a unique_ptr, so the returned pointer stays good when later
// inserts rehash the map.
const StringsTable* RegionalizedResourceLoader::loadStringsAtPath(const std::string& path) {
  const auto cached = mCache.find(path);
  if (cached != mCache.end()) return cached->second.get();
  auto table = std::make_unique<StringsTable>();
  // A failure is stored as a null entry, so a missing file costs one attempt to open it and not
  // one per lookup. A file added later is seen only after flushCache.
  if (!read_table_file(path, table.get())) table.reset();
  return mCache.emplace(path, std::move(table)).first->second.get();
}

const StringsTable* RegionalizedResourceLoader::loadRegionStrings(std::string_view table) {
  const std::optional<std::string> path = currentRegionsStringPathForTable(table);
  return path ? loadStringsAtPath(*path) : nullptr;
}

const StringsTable* RegionalizedResourceLoader::loadParentRegionStrings(std::string_view table) {
  const std::optional<std::string> path = currentRegionsParentStringPathForTable(table);
  return path ? loadStringsAtPath(*path) : nullptr;
}

namespace {

// Accepts the null that stands for a table that did not load, and returns a copy, so the text
// outlives a flush of the cache.
std::optional<std::string> value_for_key(const StringsTable* table, const std::string& key) {
  if (table == nullptr) return std::nullopt;
  const auto entry = table->find(key);
  if (entry == table->end()) return std::nullopt;
  return entry->second;
}

}  // namespace

std::optional<std::string> RegionalizedResourceLoader::loadRegionStringForKey(
    const std::string& key, std::string_view table) {
  return value_for_key(loadRegionStrings(table), key);
}

std::optional<std::string> RegionalizedResourceLoader::loadParentRegionStringForKey(
    const std::string& key, std::string_view table) {
  return value_for_key(loadParentRegionStrings(table), key);
}

// The fallback works key by key: a region table that lacks one key does not hide that key in the
// parent's table. An empty text counts as a hit and ends the search.
std::optional<std::string> RegionalizedResourceLoader::localizedStringForKey(
    const std::string& key, std::string_view table) {
  if (std::optional<std::string> text = loadRegionStringForKey(key, table)) return text;
  if (std::optional<std::string> text = loadParentRegionStringForKey(key, table)) return text;
  std::optional<std::string> own = value_for_key(loadStringsAtPath(TablePath({}, table)), key);
  // Only the application's own table is tested for this marker; the two earlier tables return
  // whatever text they hold.
  if (own && *own == kStringNotFound) return std::nullopt;
  return own;
}

std::optional<std::string> RegionalizedResourceLoader::localizedStringForIndex(int index,
                                                                               int table_id) {
  // Item 3 of table 128 is key "3" in "Str128".
  return localizedStringForKey(std::to_string(index), "Str" + std::to_string(table_id));
}
