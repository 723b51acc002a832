// The ISAM level's tables, one entry per file number: the ISAM file table
// (which set a file belongs to), the key maps of data files and the segment
// tables of indexes. The file-set operations (isam/access/isam_set.h) fill them;
// key assembly reads them through the key-row source installed here.
//
// Every entry is allocated on its own, so that the pointers handed out for a
// segment table stay valid when the range of file numbers grows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "isam/access/key_fields.h"
#include "isam/core/instance.h"
#include "isam/store/isam_definition.h"

// States of a row of the ISAM file table.
inline constexpr std::int16_t IX_ISAM_CLOSED = 0;        // not open under the ISAM layer
inline constexpr std::int16_t IX_ISAM_DATA_OPENED = 1;   // set whose data file OPNRFIL opened first
inline constexpr std::int16_t IX_ISAM_OPEN = 3;          // created or opened by the ISAM layer

inline constexpr std::uint16_t IX_KEYMAP_END = 0xFFFF;
inline constexpr int IX_FOUND_KEY_SIZE = 255;

// One row of the ISAM file table.
struct ixisamrow {
  std::int16_t state = IX_ISAM_CLOSED;
  std::int16_t data_file = -1;     // an index: the data file it belongs to
  std::int16_t key_number = -1;    // an index: its position in the data file's definition, 0 first
  std::uint16_t key_flags = 0;     // IX_KEYF_... (isam/access/key_source.h)
  std::uint8_t empty_char = 0;
  std::uint8_t variable_field = 0; // 1: a segment lies in or depends on the variable part
  // A data file: its current ISAM record (0 none) and offset + 1 of its
  // serial-number segment (0 none).
  std::uint32_t current_position = 0;
  std::int16_t serial_segment = 0;
  // A data file: the second position, saved and restored with the second key images.
  std::uint32_t saved_position = 0;
};

// Everything the ISAM level keeps for one file number.
struct ixisamentry {
  ixisamrow row;
  // A data file: key file numbers in index order, IX_KEYMAP_END after the last
  // when fewer than 32.
  std::uint16_t key_map[IX_MAX_INDEXES];
  // An index: its segments, a negative position after the last when fewer than 12.
  isam::KeySegment segments[IX_MAX_SEGMENTS];
  ixisamctx* active_context = nullptr;   // a data file: its active saved context
  // A data file: the record (and its position) that its indexes' waiting
  // current key images are formed from (iSETCURI, isam/access/isam_record.h).
  std::vector<std::uint8_t> due_record;
  std::uint32_t due_position = 0;

  ixisamentry() { clear(); }
  void clear();
};

struct ixretrievals;   // batches and sets (isam/access/retrieval_state.h)
struct ixretrievals_free {
  void operator()(ixretrievals* r) const;
};

struct ixisamstate {
  ixisamstate() = default;
  ixisamstate(const ixisamstate&) = delete;
  ixisamstate& operator=(const ixisamstate&) = delete;

  std::unique_ptr<std::unique_ptr<ixisamentry>[]> entries;
  int count = 0;
  std::int16_t last_context = -1;   // the context number given last
  std::unique_ptr<ixretrievals, ixretrievals_free> retrievals;   // made on first use

  // Record operations and finders (isam/access/isam_record.h, isam/access/isam_find.h).
  std::int16_t lock_mode = 0;          // LKISAM's mode
  bool new_record = false;             // the next addlok enters a record NEWREC has locked
  std::int16_t pending_key_check = 0;  // 0 after every fixed-length read
  std::uint8_t found_key[IX_FOUND_KEY_SIZE] = {};  // the key the last finder found, or EQLREC's target
};

// `ixiisam`: starts the ISAM level of the current instance: allocates the
// tables for `file_numbers` numbers, then initialises the instance (INTREEX)
// and marks its ISAM level.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NO_INSTANCE_STOP no current instance; IX_ALREADY_INIT already
// started; IX_TOO_MANY_FILNOS more than 400 file numbers (nothing
// allocated); IX_ISAM_NO_MEMORY no memory; INTREEX's (tables freed).
int ixiisam(std::int16_t index_buffers, std::int16_t file_numbers, std::int16_t sectors,
            std::int16_t data_buffers, std::int16_t user_profile);

// `ixfisam`: frees the tables of the current instance and marks its ISAM
// level stopped. Nothing when there are none.
void ixfisam();

// Frees the tables of `inst` (instance teardown and STPUSR).
void ixisamdrop(ixinstblk& inst);

// `redoisam`, which grows these tables with the file numbers, is declared
// in isam/control/file_control.h, where the file numbers ask for it.

// The entry of `filno`, or nullptr when the ISAM level is not started or the
// number is outside its tables. Inline: an engine call looks rows up several
// times over, and the call cost more than the lookup.
inline ixisamentry* ixisament(int filno) {
  if (ixWNGV == nullptr || ixWNGV->isam == nullptr) return nullptr;
  ixisamstate& s = *ixWNGV->isam;
  if (filno < 0 || filno >= s.count) return nullptr;
  return s.entries[static_cast<std::size_t>(filno)].get();
}

// Marks the row of `filno` closed: state 0, no data file, current position 0.
void ixisamclose(int filno);

// Clears the row of `filno` (state closed, no data file, no key number,
// position 0) and empties its key map and segment table. Nothing outside the tables.
void ixisamclear(int filno);
