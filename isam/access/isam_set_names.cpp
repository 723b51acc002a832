/*
 * Works out the file names of a set. Names are built from the definition's base name and an
 * extension, stored index names can follow a data file that has moved to another folder, and a
 * last check tells whether a name stays in the data file's own place. Folder parts are measured by
 * ixfolderlen throughout.
 */
#include "isam/access/isam_set_names.h"

#include <cstring>
#include <new>
#include <string>

#include "isam/access/isam_set.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/platform/byte_routines.h"

namespace {

bool is_folder_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool only_blanks(const char* ext) {
  for (; *ext != '\0'; ++ext)
    if (*ext != ' ') return false;
  return true;
}

// The folder parts of two names compared as file names are.
bool same_folder(const char* a, std::size_t alen, const char* b, std::size_t blen) {
  // The copies give each folder part its own terminator; without memory for them the folders count
  // as different.
  try {
    return ixrt_filcmp(std::string(a, alen).c_str(), std::string(b, blen).c_str()) == 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

// An extension in the block wins over the instance's default, and ext is filled even when no name
// can be built. A base name of cust with .dat gives cust.dat; superfiles and blank extensions use
// the base name alone.
void ixiflnam(const ifilblk& blk, char* name, int which, char* ext) {
  if (name != nullptr) name[0] = '\0';
  const char* given = which == 0 ? blk.data_ext : blk.index_ext;
  const char* in_use = given[0] != '\0' ? given : (which == 0 ? ixWNGV->dat_ext : ixWNGV->idx_ext);
  if (ext != nullptr) cpynbuf(ext, in_use, IX_EXTENSION_SIZE);
  const ifil* def = blk.def;
  if (name == nullptr || def == nullptr || def->file_name == nullptr) return;
  const bool plain = (def->data_mode & IX_DM_SUPERFILE) != 0 || only_blanks(in_use);
  const std::size_t n = std::strlen(def->file_name);
  const std::size_t e = plain ? 0 : std::strlen(in_use);
  // The name stays empty, as set at the top, rather than being cut to one that means another file.
  if (n + e > IX_FILE_NAME_MAX) return;
  std::memcpy(name, def->file_name, n);
  std::memcpy(name + n, in_use, e);
  name[n + e] = '\0';
}

void ixsetnamesof(const ifilblk& blk, ixsetnames& out) {
  ixiflnam(blk, out.data_name, 0, out.data_ext);
  ixiflnam(blk, out.index_name, 1, out.index_ext);
}

// For a/b/c.idx the result is 4, the index just past the last separator; for c.idx it is 0.
std::size_t ixfolderlen(const char* name) {
  std::size_t len = 0;
  for (std::size_t i = 0; name[i] != '\0'; ++i)
    if (is_folder_separator(name[i])) len = i + 1;
  return len;
}

int chkifilnp(const char* open_name, ifil& def, ixindexnames& names) {
  names.storage.reset();
  if (def.file_name == nullptr || def.indexes == nullptr || def.index_count <= 0) return 0;
  const std::size_t open_folder = ixfolderlen(open_name);
  const std::size_t stored_folder = ixfolderlen(def.file_name);
  if (same_folder(open_name, open_folder, def.file_name, stored_folder)) return 0;

  constexpr std::size_t kSlot = IX_FILE_NAME_MAX + 1;
  const auto n = static_cast<std::size_t>(def.index_count);
  names.storage.reset(new (std::nothrow) char[n * kSlot]);
  if (!names.storage) return IX_DEF_NO_MEMORY;
  for (std::size_t i = 0; i < n; ++i) {
    iidx& x = def.indexes[i];
    if (x.index_file_name == nullptr) continue;
    const std::size_t folder = ixfolderlen(x.index_file_name);
    // With stored name /old/cust opened as /new/cust, /old/cust.idx becomes /new/cust.idx, while
    // /keys/a.idx is left alone.
    if (!same_folder(x.index_file_name, folder, def.file_name, stored_folder)) continue;
    const char* base = x.index_file_name + folder;
    const std::size_t base_len = std::strlen(base);
    if (open_folder + base_len > IX_FILE_NAME_MAX) return IX_NAME_TOO_LONG;
    char* to = names.storage.get() + i * kSlot;
    std::memcpy(to, open_name, open_folder);
    std::memcpy(to + open_folder, base, base_len + 1);
    x.index_file_name = to;
  }
  return 0;
}

bool ixinplace(const char* data_name, const char* name) {
  const char sep = ixWNGV != nullptr ? ixWNGV->member_sep : '!';
  const char* host_end = std::strchr(data_name, sep);
  const std::size_t place = host_end != nullptr ? static_cast<std::size_t>(host_end - data_name) + 1
                                                : ixfolderlen(data_name);
  // Byte for byte: on this file system names that differ in case are different files.
  if (std::strncmp(data_name, name, place) != 0) return false;
  // The match above proves that name has at least place characters, so this stays within the
  // string. For data file d/x.dat the rest of d/y.idx is y.idx and passes, but sub/y.idx holds a
  // separator and fails.
  const char* rest = name + place;
  if (rest[0] == '\0' || std::strcmp(rest, ".") == 0 || std::strcmp(rest, "..") == 0) return false;
  for (const char* c = rest; *c != '\0'; ++c)
    if (is_folder_separator(*c) || *c == sep) return false;
  return true;
}
