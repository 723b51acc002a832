/*
 * Manages the ISAM entry kept for each file number of an instance: its row, key map, segments and
 * due record. ixiisam builds the table and starts the engine beneath it, redoisam enlarges it, and
 * ixisamdrop frees it. Key assembly reads the rows through isam_row_of, so the functions that
 * close, clear or drop rows announce it with ixkeyrowschanged before they touch them.
 */
#include "isam/access/isam_tables.h"

#include <new>

#include "isam/access/isam_context.h"
#include "isam/access/key_source.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/file/initialise.h"

namespace {

using Entries = std::unique_ptr<std::unique_ptr<ixisamentry>[]>;

// Allocates entries [from, count) of `entries`; false when memory is lacking.
bool fill_entries(Entries& entries, int from, int count) {
  // Entries below from are not touched. After a failure the ones already made still belong to the
  // array and are freed with it.
  for (int i = from; i < count; ++i) {
    entries[static_cast<std::size_t>(i)].reset(new (std::nothrow) ixisamentry);
    if (!entries[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

bool isam_row_of(int filno, ixkeyrow* out) {
  const ixisamentry* e = ixisament(filno);
  // Only a row that is not closed and names a data file can describe a key; otherwise out is left
  // unchanged.
  if (e == nullptr || e->row.state == IX_ISAM_CLOSED || e->row.data_file < 0) return false;
  out->data_file = e->row.data_file;
  out->key_number = e->row.key_number;
  out->key_flags = e->row.key_flags;
  out->empty_char = e->row.empty_char;
  out->segments = e->segments;
  return true;
}

}  // namespace

void ixisamentry::clear() {
  ixkeyrowschanged();
  row = ixisamrow{};
  active_context = nullptr;
  due_record = {};
  due_position = 0;
  // Every slot gets the end mark, so a walk over a cleared map stops at its first entry.
  for (std::uint16_t& k : key_map) k = IX_KEYMAP_END;
  for (isam::KeySegment& s : segments) s = isam::KeySegment{};
}

namespace {

// A row about to close or clear no longer tells how its waiting images are formed.
void images_due(int filno) {
  if (wfils* f = ixfcbat(filno)) ixkeysdue(*f);
}

}  // namespace

// Leaves the key map in place, unlike ixisamclear: ishtifil closes the data file's entry first and
// then walks that map to find the index files.
void ixisamclose(int filno) {
  images_due(filno);
  if (ixisamentry* e = ixisament(filno)) {
    ixkeyrowschanged();
    e->due_record = {};
    e->row.state = IX_ISAM_CLOSED;
    e->row.data_file = -1;
    e->row.current_position = 0;
    // The next file opened on this number sets its own serial segment only
    // when it has one: a stale one would number that file's new records.
    e->row.serial_segment = 0;
    e->row.saved_position = 0;
  }
}

void ixisamclear(int filno) {
  images_due(filno);
  if (ixisamentry* e = ixisament(filno)) e->clear();
}

int ixiisam(std::int16_t index_buffers, std::int16_t file_numbers, std::int16_t sectors,
            std::int16_t data_buffers, std::int16_t user_profile) {
  if (ixWNGV == nullptr) return IX_NO_INSTANCE_STOP;
  ixinstblk& inst = *ixWNGV;
  if (inst.isam_initialised || inst.isam != nullptr) return uerr(IX_ALREADY_INIT);
  if (file_numbers > IX_MAX_FILNOS) return uerr(IX_TOO_MANY_FILNOS);
  // A negative count gives an empty table.
  const int count = file_numbers > 0 ? file_numbers : 0;

  auto* state = new (std::nothrow) ixisamstate;
  if (state == nullptr) return uerr(IX_ISAM_NO_MEMORY);
  state->entries.reset(new (std::nothrow) std::unique_ptr<ixisamentry>[static_cast<std::size_t>(count)]);
  if (!state->entries || !fill_entries(state->entries, 0, count)) {
    delete state;
    return uerr(IX_ISAM_NO_MEMORY);
  }
  state->count = count;
  ixkeyrowschanged();
  inst.isam = state;
  inst.releases[IX_RELEASE_ISAM] = ixisamdrop;

  // The table is already attached at this point, so a failed start has to drop it; otherwise the
  // next ixiisam would be refused as already initialised.
  if (int rc = INTREEX(index_buffers, file_numbers, sectors, data_buffers, user_profile); rc != 0) {
    ixisamdrop(inst);
    return uerr(rc);
  }
  // Key assembly finds every index's row through this source; it answers
  // for whichever instance is current.
  ixkeyrow_source = isam_row_of;
  inst.isam_initialised = true;
  return uerr(0);
}

void ixisamdrop(ixinstblk& inst) {
  ixkeyrowschanged();
  ixfreecons(inst);
  delete inst.isam;
  // Resetting the pointer and the flag lets ixiisam run again on the same instance.
  inst.isam = nullptr;
  inst.isam_initialised = false;
}

void ixfisam() {
  if (ixWNGV != nullptr) ixisamdrop(*ixWNGV);
}

// Returns 0 only when memory is lacking, with the old table intact; having no table or one that is
// large enough counts as success, and the table never shrinks. Growing from 40 to 100 allocates
// entries 40 to 99 and moves the pointers of 0 to 39, so existing entries keep their addresses.
int redoisam(int count) {
  if (ixWNGV == nullptr || ixWNGV->isam == nullptr) return 1;
  ixisamstate& s = *ixWNGV->isam;
  if (count <= s.count) return 1;
  Entries grown(new (std::nothrow) std::unique_ptr<ixisamentry>[static_cast<std::size_t>(count)]);
  if (!grown || !fill_entries(grown, s.count, count)) return 0;
  for (int i = 0; i < s.count; ++i) grown[static_cast<std::size_t>(i)] = std::move(s.entries[static_cast<std::size_t>(i)]);
  s.entries = std::move(grown);
  s.count = count;
  return 1;
}
