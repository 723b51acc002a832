#include "isam/file/superfile.h"

#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_maint_links.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/byte_routines.h"
#include "isam/record/data_header.h"
#include "isam/record/record_lock.h"
#include "isam/record/var_record.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

namespace {

constexpr uint8_t kNameIndexKeyType = 0x1C;   // both compressions, offset 59 = 1
constexpr uint16_t kNameIndexModeBits = IX_FM_NO_RESOURCES | IX_FM_MEMBER_INDEX;
constexpr uint8_t kBlank = 0x20;
// A host opened for one of its members is opened shared, marked as opened
// by the engine itself.
constexpr int kAutoOpenBits = IX_FM_MEMBER_INDEX | IX_FM_SHARED;

// The open member-name index of an open superfile host, or nullptr.
wfils* name_index(wfils& host) {
  wfils* ni = host.super;
  if (host.hdr.superfile_kind != IX_KIND_HOST || ni == nullptr) return nullptr;
  return ni->state == IX_FCB_OPEN || ni->state == IX_FCB_VIRTUAL ? ni : nullptr;
}

// Gives a member's host record back after a failed creation. The
// creation's error is the one that counts: this one is not reported.
void release_record(wfils& host, uint32_t position) {
  const int16_t error = ixWNGV->uerr_cod;
  iretvrec(host, host.filno, position);
  ixWNGV->uerr_cod = error;
}

// Marks the host record at `position` in use with `used` data bytes: the
// member's name field and headers.
int claim_record(wfils& host, uint32_t position, uint32_t used) {
  vrfmt h;
  if (int rc = getvhdr(host, position, h); rc != 0) return rc;
  h.marker = IX_VMARK_IN_USE;
  h.used = used;
  h.ordinal = host.hdr.member_ordinal;
  return putvhdr(host, position, h);
}

// Raises the host's member counter under its header lock: the new member's
// ordinal, 0 with the error set when the header cannot be changed. The first
// member is the member-name index, whose header the host points to.
uint32_t next_ordinal(wfils& host, uint32_t header_position) {
  ixhdrchange change(host);
  int rc = change.status();
  uint32_t ordinal = 0;
  if (rc == 0) {
    ordinal = ++host.hdr.member_link;
    if (ordinal == 1) host.hdr.first_member = header_position;
    rc = change.write();
  }
  // The counter stands once written; a failed unlock is not this creation's.
  change.release();
  if (rc != 0) {
    uerr(rc);
    return 0;
  }
  return ordinal;
}

// The blank-filled form of a member name, refused (418) when it is longer
// than the member-name index's keys.
int blank_fill(const char* member, uint8_t out[IX_MEMBER_NAME_MAX]) {
  std::memset(out, kBlank, IX_MEMBER_NAME_MAX);
  const std::size_t n = std::strlen(member);
  if (n > static_cast<std::size_t>(ixWNGV->member_name_len)) return IX_NAME_TOO_LONG;
  std::memcpy(out, member, n);
  return 0;
}

constexpr int16_t kDeleteListed = IX_DEL_INDEX_ONLY | 1;
constexpr int16_t kAddListed = IX_ADD_INDEX_ONLY | IX_ADD_MEMBER_NAMES;

}  // namespace

int ixsname(const char* name, char* member) {
  if (member != nullptr) std::memset(member, kBlank, IX_MEMBER_NAME_MAX);
  if (name == nullptr || ixWNGV == nullptr) return 0;
  const char* sep = std::strchr(name, ixWNGV->member_sep);
  if (sep == nullptr || sep == name) return 0;
  if (member != nullptr) {
    const std::size_t n = std::strlen(sep + 1);
    std::memcpy(member, sep + 1, n < IX_MEMBER_NAME_MAX ? n : IX_MEMBER_NAME_MAX);
  }
  return static_cast<int>(sep - name);
}

uint32_t ixfndmem(wfils& host, const uint8_t* member) {
  wfils* ni = name_index(host);
  if (ni == nullptr) {
    uerr(IX_SUPER_NOT_OPEN);
    return 0;
  }
  return EQLKEY(ni->filno, member);
}

int cresmem(int hostno, int filno, const char* name, const char* member, uint16_t length, int keytype, uint8_t dup,
            int members, uint16_t mode) {
  ixinstblk& inst = *ixWNGV;
  wfils* host = tstfnm(hostno);
  if (host == nullptr) return inst.uerr_cod;
  if (host->hdr.superfile_kind != IX_KIND_HOST) return uerr(IX_NOT_SUPER_HOST);
  if (name == nullptr) name = "";
  if (filno < 0 || filno >= inst.nfils) return uerr(IX_FILNO_RANGE);
  wfils* f = ixgetfcb(filno);
  if (f == nullptr) return inst.uerr_cod;
  if (f->state != IX_FCB_FREE) return uerr(IX_FILNO_IN_USE);
  if (members < 0 || members > IX_MAX_MEMBERS) return uerr(IX_BAD_MEMBER);
  const uint32_t name_length = static_cast<uint32_t>(inst.member_name_len);
  // A longer name would be cut in the index, and the cut name is another member.
  uint8_t blank_name[IX_MEMBER_NAME_MAX];
  if (int rc = blank_fill(member != nullptr ? member : "", blank_name); rc != 0) return uerr(rc);

  const uint32_t used =
      static_cast<uint32_t>(members) * isam::kMemberHeaderStride + name_length + isam::kMemberHeaderStride;
  const uint32_t record = NEWVREC(hostno, used);
  if (record == 0) return inst.uerr_cod;
  int rc = claim_record(*host, record, used);
  if (rc == 0 && member != nullptr)
    rc = ictio(IX_IOM_WRITE, *host, record + IX_VHDR_SUPER, blank_name, name_length, nullptr);
  const uint32_t header_position = record + IX_VHDR_SUPER + name_length;
  const uint32_t ordinal = rc == 0 ? next_ordinal(*host, header_position) : 0;
  if (rc == 0 && ordinal == 0) rc = inst.uerr_cod;
  if (rc != 0) {
    release_record(*host, record);
    return uerr(rc);
  }

  ixmemberplace place;
  place.host = host;
  place.header_position = header_position;
  place.ordinal = ordinal;
  place.name = member != nullptr ? blank_name : nullptr;
  bool made = false;
  const uint16_t member_mode = mode | IX_FM_PERMANENT;
  rc = keytype == IX_CRESMEM_DATA
           ? icredat(filno, name, length, 0, member_mode, made, &place)
           : icreidx(filno, name, length, static_cast<uint8_t>(keytype), dup, members, 0, member_mode, made, &place);
  if (rc != 0) {
    if (f->state != IX_FCB_FREE) ixcrefree(filno);
    release_record(*host, record);
    return uerr(rc);
  }
  if (ordinal == 1) {
    host->super = f;
  } else if (wfils* ni = name_index(*host); ni == nullptr || iaddkey(ni->filno, blank_name, header_position,
                                                                    IX_ADD_MEMBER_NAMES) != 0) {
    rc = ni == nullptr ? IX_SUPER_NOT_OPEN : inst.uerr_cod;
    CLSFIL(filno, 0);
    release_record(*host, record);
    return uerr(rc);
  }
  // The record was locked for its allocation only; nothing locks it later.
  LOKREC(hostno, IX_LOKREC_FREE, record);
  return uerr(ixsetres(filno, mode));
}

int ixcresi(int host, uint16_t mode) {
  const uint16_t index_mode = static_cast<uint16_t>((mode | kNameIndexModeBits) & ~IX_FM_SUPERFILE);
  return cresmem(host, host + 1, nullptr, nullptr, static_cast<uint16_t>(ixWNGV->member_name_len),
                 kNameIndexKeyType, 0, 0, index_mode);
}

int ixhstopn(int filno, const char* name, int mode) {
  const int sep = ixsname(name, nullptr);
  if (sep == 0) return uerr(IX_SUPER_NOT_OPEN);
  char host[IX_FILE_NAME_MAX + 1];
  cpynbuf(host, name, static_cast<std::size_t>(sep) + 1);
  // A host open already (without its member-name index) is not opened a
  // second time: two control blocks would keep two copies of its header.
  if (chkopn(host, 0) >= 0) return uerr(IX_SUPER_NOT_OPEN);
  ixinstblk& inst = *ixWNGV;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int limit = inst.nfils;
    int pair = ixrvrng(limit);
    while (pair >= 0 && (pair == filno || pair + 1 == filno)) {
      limit = pair + 1;
      pair = ixrvrng(limit);
    }
    if (pair >= 0) return OPNFILX(pair, host, mode | kAutoOpenBits, 0) == 0 ? 0 : uerr(IX_SUPER_NOT_OPEN);
    if (attempt == 0 && redofils(inst.nfils) == 0) break;
  }
  return uerr(IX_SUPER_NOT_OPEN);
}

int GETMNAME(int hostno, char* buffer, int length, int n) {
  if (n < 1) return uerr(IX_BAD_MODE);
  wfils* host = tstfnm(hostno);
  if (host == nullptr) return ixerror();
  wfils* ni = (host->hdr.file_mode & IX_FM_SUPERFILE) ? name_index(*host) : nullptr;
  if (ni == nullptr) return uerr(IX_NOT_SUPER_HOST);
  uint8_t key[IX_MEMBER_NAME_MAX + 1];
  uint32_t at = FRSKEY(ni->filno, key);
  for (int i = 1; i < n && at != 0; ++i) at = NXTKEY(ni->filno, key);
  if (at == 0) return ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : uerr(IX_NO_MORE);
  int end = ni->hdr.key_length;
  while (end > 0 && key[end - 1] == kBlank) --end;
  if (buffer != nullptr && length > 0) {
    const int room = (length < IX_MEMBER_NAME_MAX ? length : IX_MEMBER_NAME_MAX) - 1;
    const int copied = end < room ? end : room;
    std::memcpy(buffer, key, static_cast<std::size_t>(copied));
    buffer[copied] = '\0';
  }
  return uerr(0);
}

int ixmnidel(wfils& host, const char* member_name, uint32_t header_position) {
  wfils* ni = name_index(host);
  if (ni == nullptr) return uerr(IX_SUPER_NOT_OPEN);
  uint8_t key[IX_MEMBER_NAME_MAX];
  if (int rc = blank_fill(member_name, key); rc != 0) return uerr(rc);
  return idelchk(ni->filno, key, header_position, kDeleteListed);
}

int rensup(int filno, const char* old_member, const char* new_member) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixerror();
  if (f->hdr.superfile_kind != IX_KIND_MEMBER) return uerr(IX_WRONG_FILE_TYPE);
  if (f->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) return uerr(IX_SHARED_OR_RO);
  wfils* host = f->super;
  wfils* ni = host != nullptr ? name_index(*host) : nullptr;
  if (ni == nullptr) return uerr(IX_SUPER_NOT_OPEN);
  const int sep = ixsname(f->name, nullptr);
  if (sep == 0 || static_cast<std::size_t>(sep) + 1 + std::strlen(new_member) > f->hdr.name_length_bound)
    return uerr(IX_NAME_TOO_LONG);
  uint8_t old_key[IX_MEMBER_NAME_MAX];
  uint8_t new_key[IX_MEMBER_NAME_MAX];
  if (int rc = blank_fill(old_member, old_key); rc != 0) return uerr(IX_RENAME_FAILED);
  if (int rc = blank_fill(new_member, new_key); rc != 0) return uerr(rc);
  const uint32_t at = f->hdr.header_position;
  if (EQLKEY(ni->filno, old_key) != at) return uerr(IX_RENAME_FAILED);

  if (int rc = idelchk(ni->filno, old_key, at, kDeleteListed); rc != 0) return rc;
  int rc = iaddkey(ni->filno, new_key, at, kAddListed);
  if (rc == IX_KEY_EXISTS || rc == IX_KEY_OTHER_REC) rc = IX_IDX_EXISTS;
  const bool added = rc == 0;
  const uint32_t name_length = ni->hdr.key_length;
  if (rc == 0) rc = ictio(IX_IOM_WRITE, *host, at - name_length, new_key, name_length, nullptr);
  if (rc != 0) {
    if (!(f->hdr.file_mode & IX_FM_LOG1)) {
      if (added) idelchk(ni->filno, new_key, at, kDeleteListed);
      iaddkey(ni->filno, old_key, at, kAddListed);
    }
    return uerr(rc);
  }
  char name[IX_FILE_NAME_MAX + 1];
  std::memcpy(name, f->name, static_cast<std::size_t>(sep) + 1);
  cpynbuf(name + sep + 1, new_member, sizeof name - static_cast<std::size_t>(sep) - 1);
  std::memcpy(f->name, name, sizeof name);
  return uerr(0);
}
