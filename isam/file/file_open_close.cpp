#include "isam/file/file_open_close.h"

#include <cstring>
#include <new>
#include <string>

#include "isam/control/disk_extent.h"
#include "isam/control/fcb_io.h"
#include "isam/control/file_growth.h"
#include "isam/control/header_io.h"
#include "isam/control/redo_journal.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/file/file_maint_links.h"
#include "isam/file/superfile.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/clock.h"
#include "isam/platform/file_open.h"
#include "isam/platform/sys_code.h"
#include "isam/record/data_header.h"
#include "isam/record/record_lock.h"
#include "isam/store/definition_file.h"
#include "isam/tree/node_buffer.h"

namespace {

constexpr uint16_t kEffectiveOpenBits = 0x7FCF;
constexpr uint16_t kNameIndexDropped = IX_FM_SUPERFILE | IX_FM_VARIABLE;
constexpr uint16_t kFlagsUnset = 0xFFFF;
constexpr uint16_t kMirrored = 0x0001;
constexpr uint8_t kKeyTypeRefused = 0x03;
constexpr uint8_t kStateReopened = 'R';   // opened unclean on purpose; stays unclean on disk

bool writable(uint16_t mode) { return (mode & IX_FM_READONLY) == 0; }

void (*gOpenWriteHook)() = nullptr;

// Writes the header fields that this process's open or close sets (`own`
// puts them on a header). Other processes sharing the file change its
// header meanwhile, under the header lock: an index's root, the extent, the
// serial number. Writing this process's copy as it was read would undo what
// they wrote since (a second root would cut every key off its index, a
// lowered extent would hand out space twice), so the fields go onto the copy
// that a header change reads again under that lock.
template <typename Own>
int write_own_fields(wfils& f, Own own) {
  ixhdrchange change(f);
  int rc = change.status();
  if (rc == 0) {
    own(f.hdr);
    rc = change.write();
  }
  const int released = change.release();
  return rc != 0 ? rc : released;
}

void log_with_name(const char* message, const char* name) {
  ixrcvlog(message, 0);
  ixrcvlog(name, 0);
}

// Checks of the header in the order whose first failure names the error.
int check_header(const isam::FileHeader& h, int mode, const ixinstblk& inst) {
  if ((h.flags & kMirrored) && h.flags != kFlagsUnset && !(mode & (IX_FM_NO_MIRROR | IX_FM_READONLY)))
    return IX_MIRROR_OPEN;
  if (h.file_type > IX_TYPE_VARIABLE || h.superfile_kind > IX_KIND_NAME_INDEX ||
      (h.member_count != 0 && h.file_type != IX_TYPE_INDEX))
    return IX_NOT_ENGINE_FILE;
  if (h.node_size > inst.node_size) return IX_NODE_SIZE_LARGER;
  if ((mode & IX_FM_VARIABLE) && h.file_type != IX_TYPE_VARIABLE) return IX_WRONG_FILE_TYPE;
  if (h.superfile_kind == IX_KIND_HOST && h.node_size != inst.node_size) return IX_SUPER_NODE_SIZE;
  if (h.superfile_kind != IX_KIND_STANDALONE && h.name_length_bound > inst.member_name_len)
    return IX_NAME_TOO_LONG;
  if (h.version != isam::kHeaderVersion) return IX_BAD_VERSION;
  if (h.key_length > 255) return IX_KEY_TOO_LONG;
  if (h.update_state == isam::kUpdateCorrupt && !(mode & IX_FM_OPEN_UNCLEAN)) return IX_FILE_CORRUPT;
  if (h.member_count > IX_MAX_MEMBERS || h.member_number > 0) return IX_BAD_MEMBER;
  if ((h.permanent_mode & IX_FM_LOGGING) == IX_FM_LOGGING && writable(static_cast<uint16_t>(mode)))
    return IX_LOG_MODE;
  return 0;
}

// The values that later code divides by or sizes node images from: a
// header that cannot describe a file of its type is refused at open, so
// that no node read or record lock ever works from them.
bool geometry_sound(const isam::FileHeader& h) {
  if (h.file_type == IX_TYPE_FIXED) return h.record_length > 0;
  isam::node_params p = ixnodparams(h, false);
  p.key_type &= static_cast<uint8_t>(~kKeyTypeRefused);   // refused later, with its own error
  if (isam::check_node_params(p) != 0) return false;
  return h.nonleaf_key_space > 0 && h.leaf_key_space > 0 && h.leaf_entry_limit > 0 &&
         h.leaf_entry_limit <= h.node_size / 4;
}

// Blocks touched by an open that failed before the numbers were taken.
void abandon(wfils& host, int filno, int members) {
  mbclos(host);
  for (int i = members; i >= 0; --i) {
    wfils* f = ixfcbat(filno + i);
    if (f == nullptr) continue;
    const char before = f->state;
    ixfcbreset(*f);
    if (i > 0 && before == IX_FCB_RESERVED) f->state = IX_FCB_RESERVED;
  }
}

// abandon, leaving testfile's finding on the file in the system error code.
void abandon_diagnosed(wfils& host, int filno) {
  const int finding = host.fd >= 0 ? testfile(host.fd) : 0;
  abandon(host, filno, 0);
  ixsetsyscode(-finding);
}

// The header position of a member named "host!member" in its open host.
// 0 with 413 when the host is not an open superfile host with its
// member-name index, 12 when the name is not listed there.
uint32_t find_member(const char* name, wfils*& super) {
  char member[IX_MEMBER_NAME_MAX];
  const int sep = ixsname(name, member);
  char host_name[IX_FILE_NAME_MAX + 1];
  cpynbuf(host_name, name, static_cast<std::size_t>(sep) + 1);
  const int host = chkopn(host_name, 0);
  super = host >= 0 ? ixfcbat(host) : nullptr;
  if (super == nullptr || super->hdr.superfile_kind != IX_KIND_HOST || super->super == nullptr) {
    uerr(IX_SUPER_NOT_OPEN);
    return 0;
  }
  const uint32_t at = ixfndmem(*super, reinterpret_cast<const uint8_t*>(member));
  if (at == 0 && ixWNGV->uerr_cod == 0) uerr(IX_OPEN_FAILED);
  return at;
}

// A member's header read from its host must describe a member at that very
// place: its writes go where its header says, and its kind routes every
// transfer into the host.
bool member_header_sound(const isam::FileHeader& h, uint16_t kind, uint32_t position) {
  return h.superfile_kind == kind && h.header_position == position && h.member_ordinal != 0;
}

void count_open(ixinstblk& inst, const wfils& host) {
  ++inst.fils_open;
  if (host.hdr.file_type != IX_TYPE_INDEX && !ixsupmember(host)) ++inst.dat_open;
  inst.filnos_used = static_cast<int16_t>(inst.filnos_used + 1 + host.hdr.member_count);
}

void uncount_open(ixinstblk& inst, const wfils& host) {
  if (inst.fils_open > 0) --inst.fils_open;
  if (host.hdr.file_type != IX_TYPE_INDEX && !ixsupmember(host) && inst.dat_open > 0) --inst.dat_open;
  inst.filnos_used = static_cast<int16_t>(inst.filnos_used - 1 - host.hdr.member_count);
  if (inst.filnos_used < 0) inst.filnos_used = 0;
}

int iclsfil(int filno);

// Where a superfile member lies: its host, its header position and the kind
// its header must carry.
struct member_place {
  wfils* super = nullptr;
  uint32_t position = 0;
  uint16_t kind = 0;
};

int open_name_index(int filno, wfils& host);

// How far an open has got, and so what its failure must undo. The stages
// follow one another; `fail` is the one way out of an open that went wrong.
struct open_attempt {
  enum stage {
    named,    // the block holds the name; nothing is open on disk
    reading,  // the file or its place is bound: blocks up to filno + taken are touched
    open,     // the file counts as open: closing it undoes everything
  };

  int filno;
  wfils& host;
  stage at = named;
  int taken = 0;           // member blocks this open has claimed
  bool diagnose = false;   // leave testfile's finding on the file in the system error code

  int fail(int rc) {
    switch (at) {
      case named:
        ixfcbreset(host);
        break;
      case reading:
        if (diagnose)
          abandon_diagnosed(host, filno);
        else
          abandon(host, filno, taken);
        break;
      case open:
        iclsfil(filno);
        break;
    }
    return uerr(rc);
  }
};

// The mode an open works with: shared and read-only at once is read-only;
// a member lives as long as its host.
int effective_request(int mode, const member_place* place) {
  if ((mode & IX_FM_SHARED) && (mode & IX_FM_READONLY)) mode &= ~IX_FM_SHARED;
  if (mode & IX_FM_OPEN_PERMANENT) mode |= IX_FM_PERMANENT;
  if (place != nullptr) mode |= IX_FM_PERMANENT;
  return mode;
}

// Names the block and binds it to its file: the physical file opened, or a
// member's place inside its host.
int bind_file(open_attempt& a, const char* name, int mode, const member_place* place) {
  wfils& host = a.host;
  ixfcbreset(host);
  cpynbuf(host.name, name, sizeof host.name);
  host.host = &host;
  host.permanent = (mode & IX_FM_PERMANENT) != 0;
  if (place != nullptr) {
    host.super = place->super;
    host.hdr.superfile_kind = place->kind;
    host.hdr.header_position = place->position;
  } else if (mbopen(host, name, mode) < 0) {
    return IX_OPEN_FAILED;
  }
  a.at = open_attempt::reading;
  // A barrier cut off by a crash lands whole before anything is read.
  if (place == nullptr && writable(static_cast<uint16_t>(mode)))
    if (int rc = ixjournalreplay(host); rc != 0) return rc;
  return 0;
}

// Reads the file's header and refuses one that cannot be the file's own.
int read_own_header(open_attempt& a, int mode, const member_place* place) {
  wfils& host = a.host;
  ixinstblk& inst = *ixWNGV;
  if (int rc = redhdr(host, IX_REDHDR_OPEN); rc != 0) {
    a.diagnose = true;
    return rc;
  }
  if (place != nullptr && !member_header_sound(host.hdr, place->kind, place->position)) return IX_NOT_ENGINE_FILE;
  // Every later re-read of the header goes to the position it names: a file
  // whose header was read at 0 must name 0, as a member names its own place.
  if (place == nullptr && host.hdr.header_position != 0) {
    a.diagnose = true;
    return IX_NOT_ENGINE_FILE;
  }
  isam::FileHeader& h = host.hdr;
  if (h.superfile_kind == IX_KIND_HOST && !host.permanent) {
    // A superfile host is never closed behind the caller's back.
    host.permanent = true;
    h.file_mode |= IX_FM_PERMANENT;
    if (inst.plat.open_count > 0) --inst.plat.open_count;
  }

  int rc = check_header(h, mode, inst);
  if (rc == 0 && !geometry_sound(h)) rc = IX_NOT_ENGINE_FILE;
  // A member's extent is its host's, checked when the host was opened.
  if (rc == 0 && place == nullptr && !ixextentsound(host)) {
    log_with_name("Header claims more bytes than the file holds", host.name);
    rc = IX_NOT_ENGINE_FILE;
  }
  if (rc == IX_NOT_ENGINE_FILE) a.diagnose = true;
  return rc;
}

// Claims the blocks of an index file's members, under the numbers after the
// file's, reads each member's header, and readies every block's key buffer.
int open_members(open_attempt& a) {
  ixinstblk& inst = *ixWNGV;
  wfils& host = a.host;
  const isam::FileHeader& h = host.hdr;
  const int members = h.member_count;
  if (a.filno + members >= inst.nfils) redofils(a.filno + members);
  wfils* previous = &host;
  for (int i = 0; i <= members; ++i) {
    wfils* f = &host;
    if (i > 0) {
      f = a.filno + i < inst.nfils ? ixgetfcb(a.filno + i) : nullptr;
      if (f == nullptr) return IX_MEMBER_NO_FCB;
      // Checked before the block is touched: it may belong to an open file.
      if (f->state != IX_FCB_FREE && f->state != IX_FCB_RESERVED) return IX_FILNO_IN_USE;
      const char before = f->state;
      ixfcbreset(*f);
      f->state = before;
      ixfcbchanged();
      a.taken = i;
      f->host = &host;
      f->super = host.super;
      f->permanent = host.permanent;
      f->hdr.header_position = h.header_position + static_cast<uint32_t>(isam::kMemberHeaderStride * i);
      previous->next_member = f;
      previous = f;
      if (int rc = redhdr(*f, IX_REDHDR_OPEN); rc != 0) return rc;
      if (f->hdr.member_number != i) return IX_BAD_MEMBER;
      if (f->hdr.file_type != IX_TYPE_INDEX || !geometry_sound(f->hdr)) return IX_NOT_ENGINE_FILE;
    }
    f->write_pos = f->hdr.header_position + (f->hdr.file_type == IX_TYPE_FIXED ? 0 : isam::kShortHeaderSize);
    if (f->hdr.file_type == IX_TYPE_INDEX && (f->hdr.key_type & kKeyTypeRefused)) return IX_KEY_TYPE;
    if (f->hdr.file_type != IX_TYPE_FIXED)
      if (int rc = ixgetkbf(*f, f->hdr.key_length); rc != 0) return rc;
  }
  for (wfils* f = &host; f != nullptr; f = f->next_member) f->hash_shift = ixhash_shift(*f);
  return 0;
}

// Marks the header as open by this process: an unclean file is refused
// unless the caller asked for it, a mirror is dropped by a writer, and the
// effective open mode goes onto the header on disk.
int write_open_state(open_attempt& a, int mode) {
  wfils& host = a.host;
  isam::FileHeader& h = host.hdr;
  bool failing_unclean = false;
  if (h.update_state != isam::kUpdateClean) {
    if (!(mode & IX_FM_OPEN_UNCLEAN)) failing_unclean = true;
    h.update_state = kStateReopened;
  }
  if (h.flags == kFlagsUnset) h.flags = 0;
  const uint16_t open_mode = static_cast<uint16_t>(mode);
  if ((h.flags & kMirrored) && writable(open_mode) && !failing_unclean) {
    log_with_name("Following file is opened without mirror ...", host.name);
    h.flags &= static_cast<uint16_t>(~kMirrored);
  }
  if (failing_unclean) return IX_NOT_CLOSED;

  uint16_t effective = static_cast<uint16_t>((open_mode & kEffectiveOpenBits) | h.permanent_mode);
  if (effective & IX_FM_LOG1) effective &= static_cast<uint16_t>(~IX_FM_0040);
  if (h.superfile_kind == IX_KIND_HOST) effective |= IX_FM_PERMANENT;
  if (h.superfile_kind == IX_KIND_NAME_INDEX) effective &= static_cast<uint16_t>(~kNameIndexDropped);
  if (effective != h.file_mode) {
    h.file_mode = effective;
    const uint8_t state = h.update_state;
    const uint16_t flags = h.flags;
    const auto opening = [&](isam::FileHeader& x) {
      x.file_mode = effective;
      x.update_state = state;
      x.flags = flags;
    };
    if (writable(effective) && gOpenWriteHook != nullptr) gOpenWriteHook();
    if (writable(effective))
      if (int rc = write_own_fields(host, opening); rc != 0) return rc;
  }
  return 0;
}

// The file and its members count as open from here on.
void mark_open(open_attempt& a) {
  ixinstblk& inst = *ixWNGV;
  wfils& host = a.host;
  if (!host.permanent) ixlruadd(host);
  for (wfils* f = &host; f != nullptr; f = f->next_member) {
    f->state = IX_FCB_OPEN;
    ixfcbchanged();
    if (f != &host) f->hdr.file_mode = host.hdr.file_mode;
  }
  count_open(inst, host);
  a.at = open_attempt::open;
}

// What an open file needs before its first use: its definitions, a data
// file's conditions, the space set aside, a superfile host's member-name
// index.
int load_open_file(open_attempt& a) {
  wfils& host = a.host;
  if (host.hdr.must_be_zero != 0) return IX_HEADER_116_SET;
  if (int e = ixlddefs(host); e != 0) return e;
  // A data file whose conditions cannot be loaded would give keys to
  // records its indexes must not hold, so it does not open.
  if (host.hdr.file_type != IX_TYPE_INDEX && host.hdr.superfile_kind != IX_KIND_HOST)
    if (int e = ixldcidx(a.filno); e != 0) return e;
  for (wfils* f = &host; f != nullptr; f = f->next_member) {
    f->set_aside = f->hdr.set_aside;
    f->hdr.set_aside = 0;
  }
  if (host.hdr.superfile_kind == IX_KIND_HOST)
    if (int e = open_name_index(a.filno, host); e != 0) return e;
  return 0;
}

// Opens a file under filno: a standalone file by name, or (with place) a
// superfile member whose header lies inside its host.
int open_file(int filno, const char* name, int mode, const member_place* place) {
  wfils* host = ixgetfcb(filno);
  if (host == nullptr) return ixWNGV->uerr_cod;
  if (host->state != IX_FCB_FREE) return uerr(IX_FILNO_IN_USE);
  mode = effective_request(mode, place);

  open_attempt a{filno, *host};
  if (int rc = bind_file(a, name, mode, place); rc != 0) return a.fail(rc);
  if (int rc = read_own_header(a, mode, place); rc != 0) return a.fail(rc);
  if (int rc = open_members(a); rc != 0) return a.fail(rc);
  if (int rc = write_open_state(a, mode); rc != 0) return a.fail(rc);
  // A process killed while growing the file may have left bytes past its
  // logical end that the format has as the fill byte.
  if (place == nullptr && writable(host->hdr.file_mode) && !(host->hdr.file_mode & IX_FM_SHARED))
    if (int rc = ixfillrestore(*host); rc != 0) return a.fail(rc);
  mark_open(a);
  if (int rc = load_open_file(a); rc != 0) return a.fail(rc);
  return uerr(0);
}

// A superfile host's member-name index, under the host's number + 1: found
// already open there (it must belong to this host, at the header the host
// names) or opened there.
int open_name_index(int filno, wfils& host) {
  ixinstblk& inst = *ixWNGV;
  const int number = filno + 1;
  if (number >= inst.nfils && redofils(number) == 0) return IX_FILNO_RANGE;
  wfils* ni = ixgetfcb(number);
  if (ni == nullptr) return inst.uerr_cod;
  const uint32_t position = host.hdr.first_member;
  if (ni->state == IX_FCB_OPEN || ni->state == IX_FCB_VIRTUAL) {
    if (ni->super != &host || ni->hdr.header_position != position) return IX_FILNO_IN_USE;
  } else {
    member_place place;
    place.super = &host;
    place.position = position;
    place.kind = IX_KIND_NAME_INDEX;
    const uint16_t mode = host.hdr.file_mode & static_cast<uint16_t>(~kNameIndexDropped);
    if (int rc = open_file(number, "", mode, &place); rc != 0) return rc;
  }
  host.super = ni;
  return 0;
}

int iopnfil(int filno, const char* name, int mode) {
  if (ixsname(name, nullptr) == 0) return open_file(filno, name, mode, nullptr);
  // The number is checked before the member is looked up: a member open
  // must not disturb a number in use.
  wfils* f = ixgetfcb(filno);
  if (f == nullptr) return ixWNGV->uerr_cod;
  if (f->state != IX_FCB_FREE) return uerr(IX_FILNO_IN_USE);
  member_place place;
  place.position = find_member(name, place.super);
  if (place.position == 0) return ixWNGV->uerr_cod;
  place.kind = IX_KIND_MEMBER;
  return open_file(filno, name, mode, &place);
}

int iclsfil(int filno) {
  ixinstblk& inst = *ixWNGV;
  wfils* host = tstfnm(filno);
  if (host == nullptr) return inst.uerr_cod;
  if (host->hdr.member_number != 0 || host->host != host) return uerr(IX_BAD_MEMBER);
  // Indexes that stay open keep the images the data file's last read gave them.
  if (host->hdr.file_type != IX_TYPE_INDEX) ixkeysdue(*host);
  int rc = 0;
  if (host->state == IX_FCB_VIRTUAL) rc = ixswitch(*host);

  if (host->hdr.superfile_kind == IX_KIND_HOST) {
    for (int i = 0; i < inst.nfils; ++i) {
      wfils* f = ixfcbat(i);
      if (f == nullptr || f == host || f->host != f || f->super != host || f->hdr.member_ordinal == 0) continue;
      if (f->state != IX_FCB_OPEN && f->state != IX_FCB_VIRTUAL) continue;
      if (int r = iclsfil(i); r != 0 && rc == 0) rc = r;
    }
  }

  if (host->hdr.file_type != IX_TYPE_FIXED)
    if (int r = ixnodrel(*host); r != 0 && rc == 0) rc = r;

  isam::FileHeader& h = host->hdr;
  const bool was_unclean = h.update_state != isam::kUpdateClean;
  if (h.update_state == isam::kUpdateChanged) {
    h.update_state = isam::kUpdateClean;
    h.close_time = ixtime();
  }
  if (rc == 0 && was_unclean && writable(h.file_mode)) {
    const uint8_t state = h.update_state;
    const uint32_t closed = h.close_time;
    for (wfils* f = host; f != nullptr && rc == 0; f = f->next_member) {
      const bool is_host = f == host;
      const uint32_t aside = f->set_aside;
      rc = write_own_fields(*f, [&](isam::FileHeader& x) {
        if (is_host) {
          x.update_state = state;
          x.close_time = closed;
        }
        x.set_aside = aside;
      });
    }
  }

  // The number may name another file next: none of this file's record locks
  // may stay in the table, and a member's locks live on in its host's
  // descriptor until released.
  if (host->hdr.file_type != IX_TYPE_INDEX) {
    ixuftbl(*host, true);
    ixclrcon(filno);
  }
  if (ixlruon(*host)) ixlrudrop(*host);
  if (int r = ixlclose(*host); r != 0 && rc == 0) rc = r;
  uncount_open(inst, *host);
  // A host whose member-name index closes can no longer find its members.
  if (host->hdr.superfile_kind == IX_KIND_NAME_INDEX && host->super != nullptr && host->super->super == host)
    host->super->super = nullptr;
  wfils* member = host->next_member;
  ixfcbreset(*host);
  while (member != nullptr) {
    wfils* next = member->next_member;
    ixfcbreset(*member);
    member = next;
  }
  return uerr(rc);
}

}  // namespace

void ixset_open_write_hook(void (*hook)()) { gOpenWriteHook = hook; }

int OPNFIL(int filno, const char* name, int mode) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return uerr(IX_NOT_INITIALISED);
  ixWNGV->opsflags &= ~IX_OPS_OPEN_FLAG;
  if (name == nullptr || name[0] == '\0') return uerr(IX_NO_FILE_NAME);
  if (filno < 0) return uerr(IX_FILNO_RANGE);
  if (filno >= ixWNGV->nfils && redofils(filno) == 0) return uerr(IX_FILNO_RANGE);
  // A longer name would have to be cut, and the cut name is another file.
  if (std::strlen(name) > IX_FILE_NAME_MAX) return uerr(IX_NAME_TOO_LONG);
  const int rc = iopnfil(filno, name, mode);
  if (rc != IX_SUPER_NOT_OPEN || ixhstopn(filno, name, mode) != 0) return rc;
  return iopnfil(filno, name, mode);
}

int OPNFILX(int filno, const char* name, int mode, int) { return OPNFIL(filno, name, mode); }

int CLSFIL(int filno, int) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return uerr(IX_NOT_INITIALISED);
  if (filno < 0 || filno >= ixWNGV->nfils) return uerr(IX_FILNO_RANGE);
  return iclsfil(filno);
}

int ixclsall() {
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return 0;
  ixinstblk& inst = *ixWNGV;
  int first_error = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < inst.nfils; ++i) {
      wfils* f = ixfcbat(i);
      if (f == nullptr || (f->state != IX_FCB_OPEN && f->state != IX_FCB_VIRTUAL)) continue;
      if (f->host != f || f->hdr.member_number != 0) continue;
      const bool superfile_host = f->hdr.superfile_kind == IX_KIND_HOST;
      if (superfile_host != (pass == 1)) continue;
      if (int rc = iclsfil(i); rc != 0 && first_error == 0) first_error = rc;
    }
  }
  return first_error;
}
