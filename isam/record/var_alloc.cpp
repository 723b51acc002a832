// Allocating and freeing variable-length records.
//
// Lock order, which every process keeps: a space-index change never runs
// while a header is locked here, and the host's header is locked before a
// member's own. A candidate free space is locked and confirmed in the index
// before it is taken, so two processes never take the same space.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "codec/byte_order.h"

#include "isam/control/disk_extent.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/fcb_io.h"
#include "isam/control/file_growth.h"
#include "isam/control/held_writes.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/record/data_header.h"
#include "isam/record/record_lock.h"
#include "isam/record/record_position.h"
#include "isam/record/space_index.h"
#include "isam/record/var_record.h"
#include "isam/tree/key_search.h"

namespace {

constexpr uint64_t kLastByte = 0xFFFFFFFFu;
// The first byte of a fixed-length record that is not in use.
constexpr std::uint8_t kDeletedInPlace = 0xFF;

uint32_t refuse(int err) {
  uerr(err);
  return 0;
}

bool index_member(const wfils& file) { return file.hdr.file_type == IX_TYPE_INDEX && ixsupmember(file); }

void log_wrong_space(wfils& file, uint16_t marker, uint32_t position) {
  wfils* phys = ixphys(file);
  ixrcvlog(phys != nullptr ? phys->name : file.name, 0);
  char line[64];
  std::snprintf(line, sizeof line, "mark=%xx pos=%" PRIx32 "x", marker, position);
  ixrcvlog(line, 0);
}

// Free spaces the owner's index can list: a bound on any walk over them,
// since a damaged index must not keep a walk going.
uint32_t space_walk_limit(const wfils& owner) {
  const uint64_t end = ixwalkend(const_cast<wfils&>(owner));
  return static_cast<uint32_t>((end + 1) / IX_VHDR_SHORT + 1);
}

// Best fit: the smallest listed space of at least `wanted` bytes that the
// file may use, locked for writing and confirmed still listed. 0 when there
// is none (error 0) or the search failed (error set).
uint32_t best_fit(wfils& file, wfils& owner, uint32_t wanted, uint8_t key[IX_SPACE_KEY]) {
  uint8_t target[IX_SPACE_KEY];
  frmlkey(file.hdr.member_ordinal, wanted, 0, target);
  uint32_t p = GTEKEY(owner.filno, target, key);
  for (uint32_t steps = space_walk_limit(owner); p != 0; --steps) {
    if (steps == 0) return refuse(IX_SPACE_REFUSED);
    if (avlspc(file, key, wanted) == 0) break;
    if (ixultbl(p, file, IX_LOKREC_WRITE, 0) == 0) {
      if (EQLKEY(owner.filno, key) == p) return p;
      LOKREC(file.filno, IX_LOKREC_FREE, p);
    }
    p = GTKEY(owner.filno, key, key);
  }
  return 0;
}

// Takes the space found at p: its header must still be the free space the
// key describes; its key leaves the index; the serial number is taken under
// the file's header lock. The space is unlocked again on failure.
uint32_t take_space(wfils& file, wfils& owner, uint32_t p, const uint8_t key[IX_SPACE_KEY], bool internal,
                    bool count) {
  vrfmt h;
  int rc = getvhdr(file, p, h);
  if (rc == 0 && ((h.marker != IX_VMARK_FREE && h.marker != IX_VMARK_MEMBER_FREE) || h.total != ixspctotal(key))) {
    log_wrong_space(file, h.marker, p);
    rc = IX_SPACE_MARKER;
  }
  const uint32_t ordinal = ixspcordinal(key);
  if (rc == 0) rc = ixspcdel(owner, ordinal, h.total, p, internal);
  if (rc != 0) {
    LOKREC(file.filno, IX_LOKREC_FREE, p);
    return refuse(rc);
  }
  uint32_t serial = 0;
  {
    ixhdrchange change(file);
    rc = change.status();
    if (rc == 0 && !internal && (serial = ixdhupd(count ? 1 : 0, true, file)) == 0) rc = IX_SERIAL_EXHAUSTED;
    if (rc == 0) rc = change.write();
    if (rc == 0) rc = change.release();
  }
  if (rc != 0) {
    // The space goes back to the index; nothing of it was handed out.
    ixspcadd(owner, ordinal, h.total, p, true);
    LOKREC(file.filno, IX_LOKREC_FREE, p);
    return refuse(rc);
  }
  ixWNGV->new_serial = serial;
  return p;
}

// Writes a new space's header, stamped (when `stamp`) as it reads until its
// record is written: a variable-length member's as a space it gave back (its
// record write stamps it in use), a fixed-length member's record as deleted
// in place, its first byte written with the header when it follows it.
int put_new_space(wfils& file, uint32_t at, vrfmt& h, bool stamp) {
  if (stamp && file.hdr.file_type == IX_TYPE_VARIABLE) h.marker = IX_VMARK_MEMBER_FREE;
  if (!stamp || file.hdr.file_type != IX_TYPE_FIXED) return putvhdr(file, at, h);
  std::uint8_t deleted = kDeletedInPlace;
  if (ixrecoff(file) == ixvhdrlen(file)) return putvhdrbody(file, at, h, &deleted, 1);
  if (int rc = ictio(IX_IOM_WRITE, file, at + ixrecoff(file), &deleted, 1, nullptr); rc != 0) return rc;
  return putvhdr(file, at, h);
}

// Writes a new space's header with its record in use, as the record's own
// write would make them (iwrtvrec: a space of exactly the record's length
// splits off no tail), before a file header reaches the space. False, with
// nothing written or changed, when the file holds its writes or the layout
// cannot convert the record: the space is then stamped and the record's
// own write follows (and reports the conversion's error).
bool put_new_record(wfils& file, wfils& phys, uint32_t at, vrfmt h, uint32_t serial, ixnewrecord& record,
                    int& rc) {
  if (ixholding(phys)) return false;
  const uint32_t length = h.total - ixvhdrlen(file);
  uint8_t* const serial_bytes = record.serial_at >= 0 ? record.bytes + record.serial_at : nullptr;
  if (serial_bytes != nullptr) {
    std::memcpy(record.replaced, serial_bytes, sizeof record.replaced);
    codec::store_be32(serial_bytes, serial);
  }
  h.marker = IX_VMARK_IN_USE;
  h.used = length;
  bool unconverted = false;
  rc = ixputvrecord(file, at, h, record.bytes, length, &unconverted);
  if (unconverted) {
    rc = 0;
    if (serial_bytes != nullptr) std::memcpy(serial_bytes, record.replaced, sizeof record.replaced);
    return false;
  }
  record.written = true;
  return true;
}

// A record written with a space that is not handed out after all gets its
// serial number's bytes back.
void unwrite_new_record(ixnewrecord& record) {
  if (!record.written) return;
  if (record.serial_at >= 0) std::memcpy(record.bytes + record.serial_at, record.replaced, sizeof record.replaced);
  record.written = false;
}

// A new space at the end of the physical file: the host's header (for a
// member) and the file's own are locked while the end moves. With `record`,
// the record goes with the space's header where put_new_record can write it.
uint32_t grow(wfils& file, uint32_t wanted, int mode, bool internal, bool count, ixnewrecord* record) {
  wfils* phys = ixphys(file);
  if (phys == nullptr) return refuse(IX_MEMBER_NO_HOST);
  const bool member = ixsupmember(file);
  uint32_t serial = 0;
  uint32_t at = 0;
  int rc = 0;
  {
    std::optional<ixhdrchange> host_change;
    if (phys != &file) {
      host_change.emplace(*phys);
      rc = host_change->status();
    }
    ixhdrchange change(file);
    if (rc == 0) rc = change.status();
    if (rc == 0 && !internal && !index_member(file) && (serial = ixdhupd(count ? 1 : 0, true, file)) == 0)
      rc = IX_SERIAL_EXHAUSTED;
    if (rc == 0) {
      const uint32_t alignment = index_member(file) ? static_cast<uint32_t>(ixWNGV->node_size) : 0;
      at = extfil(file, wanted, alignment);
      if (at == 0) rc = ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_FILE_TOO_LARGE;
    }
    vrfmt h;
    h.marker = IX_VMARK_IN_USE;
    h.total = wanted;
    h.ordinal = file.hdr.member_ordinal;
    const bool linked = rc == 0 && member && mode == IX_NEWV_NORMAL;
    if (linked) {
      h.link = file.hdr.member_link;
      file.hdr.member_link = at;
    }
    if (rc == 0) rc = ixultbl(at, file, IX_LOKREC_WRITE, 0);
    // The space is stamped before a file header reaches it, as a space that
    // walks pass until its record is written: a crash in between then leaves
    // an unused space at worst, never a member chain through a space without
    // a header or a record without its bytes.
    if (rc == 0 && (record == nullptr || internal || !put_new_record(file, *phys, at, h, serial, *record, rc)))
      rc = put_new_space(file, at, h, linked && !internal);
    if (rc == 0 && host_change) rc = host_change->write();
    if (rc == 0) rc = change.write();
    if (rc != 0 && record != nullptr) unwrite_new_record(*record);
    if (rc != 0 && at != 0) LOKREC(file.filno, IX_LOKREC_FREE, at);
    if (rc == 0) change.release();
    if (rc == 0 && host_change) host_change->release();
  }
  if (rc != 0) return refuse(rc);
  ixWNGV->new_serial = serial;
  return at;
}

}  // namespace

int avlspc(const wfils& file, const uint8_t* key, uint32_t wanted) {
  if (file.hdr.superfile_kind == IX_KIND_STANDALONE) return 1;
  return ixspcordinal(key) == file.hdr.member_ordinal && ixspctotal(key) < uint64_t{wanted} * 2 ? 1 : 0;
}

uint32_t inewvrec(wfils& file, int filno, uint32_t length, int mode, bool count, ixnewrecord* record) {
  ixWNGV->new_serial = 0;
  const bool internal = filno == IX_VAR_INTERNAL;
  if (!internal)
    if (int rc = chkredf(file.filno, file); rc != 0) return refuse(rc);
  if (!ixvarfile(file)) return refuse(IX_WRONG_FILE_TYPE);
  const uint64_t wanted = uint64_t{ixvhdrlen(file)} + length;
  if (wanted > kLastByte) return refuse(IX_VAR_TOO_LONG);
  const auto w = static_cast<uint32_t>(wanted);

  if (mode != IX_NEWV_GROW && !index_member(file)) {
    wfils* owner = ixspcowner(file);
    if (owner == nullptr) return refuse(IX_MEMBER_NO_HOST);
    uint8_t key[IX_SPACE_KEY];
    const uint32_t p = best_fit(file, *owner, w, key);
    if (p != 0) return take_space(file, *owner, p, key, internal, count);
    if (ixWNGV->uerr_cod != 0) return 0;
  }
  const uint32_t at = grow(file, w, mode, internal, count, record);
  if (at != 0) uerr(0);
  return at;
}

uint32_t NEWVREC(int filno, uint32_t length) { return ixnewvrec(filno, length, nullptr); }

uint32_t ixnewvrec(int filno, uint32_t length, ixnewrecord* record) {
  if (ixWNGV != nullptr) ixWNGV->new_serial = 0;
  wfils* file = tstfnm(filno);
  if (file == nullptr) return 0;
  return inewvrec(*file, filno, length, IX_NEWV_NORMAL, true, record);
}

int iretvrec(wfils& file, int caller, uint32_t position) {
  const bool internal = caller == IX_VAR_INTERNAL;
  if (!internal)
    if (int rc = chkredf(file.filno, file); rc != 0) return uerr(rc);
  vrfmt h;
  if (int rc = getvhdr(file, position, h); rc != 0) return rc;
  if (ixutblon(file) && chkutbl(file, IX_LOCK_TYPE_WRITE, position) != 0) return uerr(IX_NOT_WRITE_LOCKED);
  wfils* owner = ixspcowner(file);
  if (owner == nullptr) return uerr(IX_MEMBER_NO_HOST);
  const uint32_t ordinal = file.hdr.member_ordinal;
  const bool member = ixsupmember(file);
  // Listing a space twice would leave a key whose space is gone once the
  // space merges or is handed out: a second free is refused.
  if ((h.marker == IX_VMARK_FREE || h.marker == IX_VMARK_MEMBER_FREE) && ixspchas(*owner, ordinal, h.total, position))
    return uerr(IX_VAR_NOT_IN_USE);

  const vrfmt before = h;
  uint32_t merged_at = 0;
  uint32_t merged_total = 0;
  if (!member) {
    const uint64_t next = uint64_t{position} + h.total;
    vrfmt nh;
    wfils* phys = ixphys(file);
    if (next + ixvhdrlen(file) - 1 <= phys->hdr.logical_end &&
        getvhdr(file, static_cast<uint32_t>(next), nh) == 0 && nh.marker == IX_VMARK_FREE &&
        uint64_t{h.total} + nh.total <= kLastByte) {
      const auto n = static_cast<uint32_t>(next);
      if (DLOCK(n, file, 0) == 0) {
        int rc = 0;
        if (ixspchas(*owner, ordinal, nh.total, n)) {
          rc = ixspcdel(*owner, ordinal, nh.total, n, internal);
          if (rc == 0) {
            h.total += nh.total;
            merged_at = n;
            merged_total = nh.total;
          }
        }
        UDLOCK(n, file);
        if (rc != 0) return rc;
      }
    }
    uerr(0);
  }

  h.marker = member ? IX_VMARK_MEMBER_FREE : IX_VMARK_FREE;
  h.used = 0;
  if (int rc = putvhdr(file, position, h); rc != 0) return rc;
  if (int rc = ixspcadd(*owner, ordinal, h.total, position, internal); rc != 0) {
    // A free space the index does not list is never handed out again, and
    // a record freed so would be lost while the caller puts its keys back:
    // the record stays as it was, in use and locked, as a fixed-length
    // record whose chain update fails does, and a space merged into it
    // goes back to the index.
    putvhdr(file, position, before);
    if (merged_total != 0) ixspcadd(*owner, ordinal, merged_total, merged_at, true);
    return uerr(rc);
  }
  LOKREC(file.filno, IX_LOKREC_FREE, position);
  return uerr(0);
}

int RETVREC(int filno, uint32_t position) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  return iretvrec(*file, filno, position);
}
