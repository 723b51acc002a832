#include "isam/file/file_rename.h"

#include <cstring>
#include <string_view>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_maint_links.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/file_open.h"

namespace {

// Renaming a host would leave its members' names naming the old host. Its
// member-name index (header offset 84) is open whenever the host is.
bool host_in_use(const wfils& host) {
  if (host.hdr.first_member != 0 || host.super != nullptr) return true;
  for (int i = 0; i < ixWNGV->nfils; ++i) {
    const wfils* f = ixfcbat(i);
    if (f != nullptr && f != &host && f->state != IX_FCB_FREE && f->super == &host) return true;
  }
  return false;
}

// The host part and the member part of a member name; false without the
// member separator.
bool split_member(const char* name, std::string_view& host, const char*& member) {
  const char* sep = std::strchr(name, ixWNGV->member_sep);
  if (sep == nullptr) return false;
  host = std::string_view(name, static_cast<std::size_t>(sep - name));
  member = sep + 1;
  return true;
}

// Host parts compare as file names do (letter case ignored); both come from
// names of at most 255 characters.
bool same_host(std::string_view a, std::string_view b) {
  char x[IX_FILE_NAME_MAX + 1];
  char y[IX_FILE_NAME_MAX + 1];
  if (a.size() > IX_FILE_NAME_MAX || b.size() > IX_FILE_NAME_MAX) return false;
  std::memcpy(x, a.data(), a.size());
  x[a.size()] = '\0';
  std::memcpy(y, b.data(), b.size());
  y[b.size()] = '\0';
  return ixrt_filcmp(x, y) == 0;
}

int rename_member(int filno, const wfils& file, const char* name) {
  std::string_view old_host, new_host;
  const char* old_member = nullptr;
  const char* new_member = nullptr;
  if (!split_member(file.name, old_host, old_member) || !split_member(name, new_host, new_member) ||
      !same_host(old_host, new_host))
    return IX_NAME_TOO_LONG;
  return rensup(filno, old_member, new_member);
}

}  // namespace

int ixRENFIL(int filno, const char* name) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixerror();
  if (name == nullptr || name[0] == '\0') return uerr(IX_NO_FILE_NAME);
  // A longer name would have to be cut, and the cut name is another file.
  if (std::strlen(name) > IX_FILE_NAME_MAX) return uerr(IX_NAME_TOO_LONG);
  if (f->hdr.member_number > 0) return uerr(IX_BAD_MEMBER);
  if (ixrt_filcmp(f->name, name) == 0) return uerr(0);
  if (f->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) return uerr(IX_SHARED_OR_RO);

  switch (f->hdr.superfile_kind) {
    case IX_KIND_NAME_INDEX: return uerr(IX_NOT_ON_MEMBER_IDX);
    case IX_KIND_HOST:
      if (std::strchr(name, ixWNGV->member_sep) != nullptr) return uerr(IX_NAME_TOO_LONG);
      if (host_in_use(*f)) return uerr(IX_NOT_SUPPORTED);
      break;
    case IX_KIND_MEMBER: return uerr(rename_member(filno, *f, name));
    default: break;
  }

  // The descriptor stays open across the rename, so the file keeps its deny
  // lock and no other process can take it between the old name and the new.
  if (int rc = renfil(f->name, name); rc != 0) return uerr(rc);
  cpynbuf(f->name, name, sizeof f->name);
  return uerr(0);
}
