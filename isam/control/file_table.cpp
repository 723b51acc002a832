/*
 * Maps file numbers to control blocks and finds free numbers for files about to be opened. The
 * table holds only pointers; the blocks belong to a separate chain in the instance, so growing the
 * table leaves block addresses valid. ixgetfcb makes a block on the first use of a number and
 * hands the same one out again later, while ixfcbreset returns it to its initial state in place.
 * Blocks are deleted only when ixfcbfree walks the chain.
 */
#include "isam/control/file_control.h"

#include <cstring>
#include <new>

#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/registry.h"
#include "isam/control/held_writes.h"
#include "isam/control/page_cache.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/file_open.h"

namespace {

bool in_table(const ixinstblk& inst, int filno) { return filno >= 0 && filno < inst.nfils; }

// Entry 0 belongs to no valid file number, so number n lies at n + 1 and the array has nfils + 1
// entries. There is no bounds check: callers test the number first, and the reference is void once
// redofils replaces the array.
wfils*& slot(ixinstblk& inst, int filno) { return inst.file_table[static_cast<std::size_t>(filno) + 1]; }

bool number_free(ixinstblk& inst, int filno) {
  const wfils* f = slot(inst, filno);
  // A reserved block counts as taken here, although ixtstfnm reports it as not open.
  return f == nullptr || f->state == IX_FCB_FREE;
}

bool range_free(ixinstblk& inst, int first, int n) {
  for (int i = first; i < first + n; ++i)
    if (!number_free(inst, i)) return false;
  return true;
}

int range_refused(int first) {
  uerr(IX_FILNO_IN_USE);
  ixWNGV->isam_err = IX_FILNO_IN_USE;
  ixWNGV->isam_fil = static_cast<int16_t>(first);
  return -IX_FILNO_IN_USE;
}

}  // namespace

// Unlike ixtstfnm, this neither checks the block's state nor touches the error code, so the result
// may be a free or reserved block.
wfils* ixfcbat(int filno) {
  if (ixWNGV == nullptr || !ixWNGV->initialised() || !in_table(*ixWNGV, filno)) return nullptr;
  return slot(*ixWNGV, filno);
}

wfils* ixtstfnm(int filno) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) {
    uerr(IX_NOT_INITIALISED);
    return nullptr;
  }
  if (!in_table(*ixWNGV, filno)) {
    uerr(IX_FILNO_RANGE);
    return nullptr;
  }
  wfils* f = slot(*ixWNGV, filno);
  if (f == nullptr || f->state == IX_FCB_FREE || f->state == IX_FCB_RESERVED) {
    uerr(IX_FILNO_NOT_OPEN);
    return nullptr;
  }
  if (f->state == IX_FCB_OPEN || f->state == IX_FCB_VIRTUAL || f->state == IX_FCB_OTHER) return f;
  // Reached only with a state outside the known set; terr must not return, as there is no value to
  // give back.
  terr(IX_FATAL_FCB_STATE);
}

wfils* ixgetfcb(int filno) {
  if (ixWNGV == nullptr || !ixWNGV->initialised() || !in_table(*ixWNGV, filno)) {
    uerr(IX_FILNO_RANGE);
    return nullptr;
  }
  ixinstblk& inst = *ixWNGV;
  wfils*& f = slot(inst, filno);
  if (f == nullptr) {
    // f refers to the table entry itself, so this assignment also publishes the block under its
    // number.
    f = new (std::nothrow) wfils;
    if (f == nullptr) {
      uerr(IX_FCB_NO_MEMORY);
      return nullptr;
    }
    f->filno = static_cast<int16_t>(filno);
    f->owned_next = inst.fcb_blocks;
    // The chain is what ixfcbfree deletes from; a block missing from it would leak. The release
    // hook is set here, since nothing needs freeing before a first block exists.
    inst.fcb_blocks = f;
    inst.releases[IX_RELEASE_FILES] = ixfcbfree;
  }
  if (inst.filnos_high < filno + 1) inst.filnos_high = static_cast<int16_t>(filno + 1);
  ++inst.file_events;
  // A block handed out again may have held another file whose header lay at
  // the same place (a member deleted and another created in its space).
  f->disk_header_epoch = 0;
  // Epoch 0 never matches the descriptor epoch, which starts at 1, so the next header read goes to
  // disk.
  for (wfils::resource_place& place : f->resource_places) place = {};
  return f;
}

int redofils(int filno) {
  if (ixWNGV == nullptr || !ixWNGV->initialised() || filno < 0 || filno >= IX_MAX_FILNOS) return 0;
  ixinstblk& inst = *ixWNGV;
  const int wanted = filno + IX_FILNO_GROWTH < IX_MAX_FILNOS ? filno + IX_FILNO_GROWTH : IX_MAX_FILNOS;
  // 0 means the table did not grow, whether it was large enough already or growth failed; filrng
  // therefore checks nfils again instead of relying on the result.
  if (wanted <= inst.nfils) return 0;
  std::unique_ptr<wfils*[]> grown(new (std::nothrow) wfils*[static_cast<std::size_t>(wanted) + 1]());
  if (!grown) return 0;
  // The ISAM tables follow the file numbers; without them the new numbers
  // could hold sets that have no rows.
  if (redoisam(wanted) == 0) return 0;
  // The + 1 takes entry 0 along; the entries past the copied ones are already null. nfils rises
  // only after the larger array is in place.
  std::memcpy(grown.get(), inst.file_table.get(), (static_cast<std::size_t>(inst.nfils) + 1) * sizeof(wfils*));
  inst.file_table = std::move(grown);
  inst.nfils = static_cast<int16_t>(wanted);
  return 1;
}

int filrng(int first, int count, int mode) {
  if (ixWNGV == nullptr || !ixWNGV->initialised()) {
    uerr(IX_NOT_INITIALISED);
    return -IX_NOT_INITIALISED;
  }
  ixinstblk& inst = *ixWNGV;
  // count is the number of files beyond the first: 2 asks for 3 consecutive numbers, or 4 with the
  // superfile bit.
  const int n = count + 1 + ((mode & IX_FM_SUPERFILE) ? 1 : 0);
  if (n < 1) return range_refused(first);

  if (first >= 0) {
    if (first + n > inst.nfils) redofils(first + n - 1);
    if (first + n > inst.nfils || !range_free(inst, first, n)) return range_refused(first);
    return first;
  }

  // Lowest start that fits; when none does, the table grows once and only
  // the starts that reach into the new part are tried.
  for (int start = 0; start + n <= inst.nfils; ++start)
    if (range_free(inst, start, n)) return start;
  const int old_end = inst.nfils;
  if (redofils(old_end) == 0) return range_refused(first);
  // Earlier starts lay wholly in the old table and have failed. With old_end 100 and n 4, the
  // search resumes at 97, whose range ends at the new number 100.
  for (int start = old_end - n + 1 > 0 ? old_end - n + 1 : 0; start + n <= inst.nfils; ++start)
    if (range_free(inst, start, n)) return start;
  return range_refused(first);
}

int filrngnam(int first, int count, int mode, const char*) { return filrng(first, count, mode); }

int AVLFILNUM(int count) {
  if (count < 1) return -1;
  // filrng counts beyond the first file, hence count - 1. Its refusal has already set the
  // instance's error fields when this returns -1.
  int start = filrng(-1, count - 1, 0);
  return start >= 0 ? start : -1;
}

int TSTFILNUM(int filno) {
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return IX_NOT_INITIALISED;
  if (!in_table(*ixWNGV, filno)) return IX_FILNO_RANGE;
  return number_free(*ixWNGV, filno) ? 0 : IX_FILNO_IN_USE;
}

int ixrvrng(int filno) {
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return -1;
  ixinstblk& inst = *ixWNGV;
  if (filno > inst.nfils) filno = inst.nfils;
  // Searches downward for the highest free pair lying wholly below filno: for 10 it tries 8 and 9,
  // then 7 and 8. The table is never grown for it.
  for (int i = filno - 2; i >= 0; --i)
    if (number_free(inst, i) && number_free(inst, i + 1)) return i;
  return -1;
}

int chkopn(const char* name, int) {
  if (ixWNGV == nullptr || !ixWNGV->initialised() || name == nullptr) return -1;
  ixinstblk& inst = *ixWNGV;
  for (int i = 0; i < inst.nfils; ++i) {
    const wfils* f = slot(inst, i);
    if (f == nullptr || (f->state != IX_FCB_OPEN && f->state != IX_FCB_VIRTUAL)) continue;
    // Members are passed over, so a name matches only a file with member number 0.
    if (f->hdr.member_number == 0 && ixrt_filcmp(f->name, name) == 0) return i;
  }
  return -1;
}

int chkredf(int, const wfils& file) {
  if (file.hdr.file_mode & IX_FM_READONLY) return IX_READ_ONLY;
  if (file.flags & IX_FCBF_CHANGES_REFUSED) return IX_CHANGES_REFUSED;
  if ((file.hdr.file_mode & IX_FM_LOG1) && ixWNGV->logging_support == 0) return IX_LOG_NOT_ACTIVE;
  return 0;
}

int16_t ixhash_shift(const wfils& file) {
  const isam::FileHeader& h = file.hdr;
  uint32_t u = h.record_length;
  if (h.file_type == IX_TYPE_INDEX)
    u = h.node_size;
  else if (h.superfile_kind != IX_KIND_STANDALONE)
    u += 18;
  else if (h.file_type == IX_TYPE_VARIABLE)
    u += 10;
  // Rounding down makes the header overhead matter: a 110-byte record in a superfile counts as 128
  // and gives 7, where 110 alone would give 6.
  return ixfloor_log2(u);
}

void ixfcbfree(ixinstblk& inst) {
  // The table's slots may hold other pointers; only blocks made here are freed.
  if (inst.file_table)
    for (int i = 0; i <= inst.nfils; ++i) inst.file_table[static_cast<std::size_t>(i)] = nullptr;
  // The next link is read before the block is deleted, and a descriptor still open is closed
  // first.
  while (wfils* f = inst.fcb_blocks) {
    inst.fcb_blocks = f->owned_next;
    if (f->fd >= 0) ixrefclos(f->fd, IX_MODE_PERMANENT);
    delete f;
  }
  inst.lru_anchor = nullptr;
  ixpagefree(inst);
}

int ixgetkbf(wfils& index, uint16_t key_length) {
  ixfcbchanged();
  index.key_buffers.reset();
  index.cur_key_len = 0;
  if (key_length == 0) return 0;
  // One zeroed allocation holds three keys' worth of bytes. The old buffers are gone by now, so a
  // failure leaves the index with none.
  index.key_buffers.reset(new (std::nothrow) uint8_t[3u * key_length]());
  if (!index.key_buffers) return uerr(IX_NO_MEMORY);
  return 0;
}

void ixfcbreset(wfils& file) {
  const int16_t filno = file.filno;
  ixholddrop(file);
  if (ixlruon(file)) ixlrudrop(file);
  // Rebuilding in place keeps pointers to the block valid but clears each field, so the number and
  // chain link are carried across. The block must leave the LRU list beforehand, or its neighbours
  // would still point to it.
  wfils* const owned_next = file.owned_next;
  file.~wfils();
  new (&file) wfils;
  ixfcbchanged();
  file.filno = filno;
  file.owned_next = owned_next;
}
