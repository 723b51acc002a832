// File control blocks and the table of file numbers.
//
// Every file the engine works on is addressed by a file number chosen by the
// caller. Number f lives in slot f + 1 of the instance's file table (slot 0
// is the spare). An index file with k further members takes k + 1
// consecutive numbers, the host index first; a superfile host takes its
// number and the next one, which holds its member-name index.
//
// Blocks are made on first use of a number and reused; they stay until the
// instance stops. The table grows on demand, to at most IX_MAX_FILNOS numbers.
#pragma once

#include <cstdint>
#include <memory>

#include "isam/core/instance.h"
#include "isam/format/convert.h"
#include "isam/format/file_header.h"

inline constexpr int IX_MAX_FILNOS = 400;
inline constexpr int IX_FILNO_GROWTH = 32;
inline constexpr int IX_MAX_MEMBERS = 31;        // further members of one index file
inline constexpr int IX_FILE_NAME_MAX = 255;     // characters of a file name, without the terminator
inline constexpr int IX_ALT_SEQUENCE_SIZE = 512;

// Control-block states.
inline constexpr char IX_FCB_FREE = 'n';
inline constexpr char IX_FCB_OPEN = 'y';
inline constexpr char IX_FCB_VIRTUAL = 'v';      // open, physically closed to save descriptors
inline constexpr char IX_FCB_RESERVED = 'm';     // member of an index file being created
inline constexpr char IX_FCB_SPECIAL = 's';      // opened by the special open
inline constexpr char IX_FCB_OTHER = 'w';

// File mode bits (header offsets 48 and 50, and the open and create modes).
inline constexpr uint16_t IX_FM_SHARED = 0x0001;
inline constexpr uint16_t IX_FM_PERMANENT = 0x0002;
inline constexpr uint16_t IX_FM_VARIABLE = 0x0004;
inline constexpr uint16_t IX_FM_READONLY = 0x0008;
inline constexpr uint16_t IX_FM_LOG1 = 0x0010;
inline constexpr uint16_t IX_FM_LOG2 = 0x0020;
inline constexpr uint16_t IX_FM_LOGGING = 0x0030;
inline constexpr uint16_t IX_FM_0040 = 0x0040;
inline constexpr uint16_t IX_FM_USER_LOCKS = 0x0080;
inline constexpr uint16_t IX_FM_OPEN_PERMANENT = 0x0100;
inline constexpr uint16_t IX_FM_SUPERFILE = 0x0200;
inline constexpr uint16_t IX_FM_NO_RESOURCES = 0x0800;
inline constexpr uint16_t IX_FM_MEMBER_INDEX = 0x1000;
inline constexpr uint16_t IX_FM_NO_MIRROR = 0x2000;
inline constexpr uint16_t IX_FM_OPEN_UNCLEAN = 0x4000;

// Control-block flags word.
inline constexpr uint16_t IX_FCBF_CHANGES_REFUSED = 0x0002;
inline constexpr uint16_t IX_FCBF_SPECIAL = 0x0400;

// File types (header offset 64) and superfile kinds (offset 92).
inline constexpr uint16_t IX_TYPE_FIXED = 0;
inline constexpr uint16_t IX_TYPE_INDEX = 1;
inline constexpr uint16_t IX_TYPE_VARIABLE = 2;
inline constexpr uint16_t IX_KIND_STANDALONE = 0;
inline constexpr uint16_t IX_KIND_HOST = 1;
inline constexpr uint16_t IX_KIND_MEMBER = 2;
inline constexpr uint16_t IX_KIND_NAME_INDEX = 6;

struct cifil;   // conditions of conditional indexes (isam/access/cond_set.h)
struct ixcifilfree {
  void operator()(cifil* set) const;
};

struct ixkeyrow;
struct trebuf;

struct wfils {
  wfils() = default;
  wfils(const wfils&) = delete;
  wfils& operator=(const wfils&) = delete;

  isam::FileHeader hdr;          // the header in host order
  uint32_t write_pos = 0;        // header position, + 12 for index and variable-length files
  uint32_t set_aside = 0;        // header offset 104 while the file is open

  // Per-index working state (key search and the ISAM level).
  uint32_t cur_node = 0;
  int cur_entry = 0;             // entry number of the current key in cur_node
  std::unique_ptr<uint8_t[]> key_buffers;   // 3 x key length: current key and two key images
  uint16_t cur_key_len = 0;
  // An index: the leaf buffer a step from the current key left that key in,
  // noted so that the next step need not look the leaf up again
  // (ixnodnote, isam/tree/node_buffer.h). Keys longer than `key` room are
  // not noted.
  struct leaf_finger {
    trebuf* buffer = nullptr;   // null: nothing noted
    uint64_t node_events = 0;   // the instance's node_events when noted
    uint64_t holds = 0;         // ixholdsbegun() when noted
    uint32_t node = 0;
    int entry = 0;
    uint8_t key[32] = {};       // the current key as noted
  };
  leaf_finger cur_leaf;

  uint16_t flags = 0;            // IX_FCBF_...
  // Whether key buffers 1 (the current key image) and 2 (the second image)
  // hold a key: a record that gets no key in an index leaves its image empty.
  bool key_image_held[2] = {};
  // An index: its current key image (and the current key that follows it)
  // still waits to be formed from the record last read (ixkeysdue). A data
  // file: some of its indexes' images may wait.
  bool keys_due = false;
  // An index whose image waits: the record it waits for is known to form
  // no key here (its segments hold nothing but the empty character).
  bool due_null = false;
  // An index: what ixkeycertain (isam/access/key_assembly.h) found of its
  // row whatever the record, kept while the rows' epoch, the row source and
  // the index's key length and duplicates rule stay as they were.
  struct key_verdict {
    uint64_t epoch = 0;   // 0: nothing kept
    bool (*source)(int, ixkeyrow*) = nullptr;
    int16_t keyno = -1;
    int16_t data_file = -1;
    uint16_t key_length = 0;
    uint16_t duplicates = 0;
    enum : uint8_t { never, forms, each_record } outcome = never;
    uint16_t covered = 0;
    uint64_t reach = 0;   // the record bytes the segments need
    // each_record: the row's empty character and segments, so that a read
    // judges its record without the row, and whether a record that is not
    // all empty there certainly forms its key (room for the position).
    static constexpr int kSegments = 12;   // IX_MAX_SEGMENTS (isam/store/isam_definition.h)
    struct span {
      int16_t position = 0;
      uint16_t length = 0;
    };
    uint8_t empty = 0;
    uint8_t segment_count = 0;
    bool others_form = false;
    span segments[kSegments] = {};
  };
  mutable key_verdict certain_key;
  // A data file: which of its indexes a record read visits and how each
  // index's image is settled (ixsetcuri, isam/access/isam_record.cpp). It
  // holds while the instance's file_events, the rows' epoch and their
  // source stay as they were when it was made, and for a read of at least
  // `reach` bytes.
  struct key_plan {
    static constexpr int kIndexes = 32;   // IX_MAX_INDEXES (isam/store/isam_definition.h)
    enum kind : uint8_t { ask, forms, each_record };
    struct step {
      wfils* index = nullptr;   // ask: looked up again at each read
      int16_t keyno = -1;
      kind settle = ask;        // forms and each_record: what index->certain_key says
    };
    uint64_t file_events = 0;   // 0: nothing planned
    uint64_t rows_epoch = 0;
    bool (*source)(int, ixkeyrow*) = nullptr;
    uint64_t reach = 0;
    int count = 0;
    step steps[kIndexes];
  };
  wfils* host = nullptr;         // host index of this member; itself for a host or a data file
  wfils* next_member = nullptr;  // next member of the same index file
  wfils* super = nullptr;        // member: its superfile host; superfile host: its member-name index
  wfils* lru_prev = nullptr;
  wfils* lru_next = nullptr;

  std::unique_ptr<uint8_t[]> alt_sequence;    // IX_ALT_SEQUENCE_SIZE bytes when the index has one
  // The data file's stored record layout (native order) and its decoded
  // form, which converts every record read and written; set both through
  // ixsetlayout (isam/record/record_convert.h) so that they never disagree.
  std::unique_ptr<uint8_t[]> record_layout;
  uint32_t record_layout_len = 0;
  isam::RecordLayout record_map;
  // A data file: the conditions loaded from its stored conditional-index
  // list. An index: its temporary condition, held in memory only.
  std::unique_ptr<cifil, ixcifilfree> conditions;

  int fd = -1;                   // platform reference, -1 when closed
  uint64_t disk_bytes = 0;       // size of the physical file when last measured (isam/control/disk_extent.h)
  bool unsynced = false;         // written outside a group since its last sync (isam/control/held_writes.h)
  // The redo journal beside the physical file (isam/control/redo_journal.h).
  int journal_fd = -1;           // open once a barrier wrote it, -1 before
  bool journal_live = false;     // holds valid entries since its last checkpoint
  bool journal_unfinished = false;  // the entry's writes in place failed: it must be replayed
  uint32_t journal_end = 0;      // where the next entry goes: the end of the live ones
  uint64_t journal_sequence = 0; // the last entry's sequence number
  int16_t hash_shift = 0;
  int16_t filno = 0;
  bool permanent = false;        // open mode bit 0x0002
  int32_t lock_count = 0;        // byte locks held on this physical file
  char state = IX_FCB_FREE;
  char name[IX_FILE_NAME_MAX + 1] = {};

  wfils* owned_next = nullptr;   // chain of the instance's blocks (ixinstblk::fcb_blocks)

  // The header bytes at disk_header_at as this open last read or wrote them
  // (isam/control/header_io.h); known only while disk_header_epoch is the
  // current descriptor epoch, 0 never.
  uint8_t disk_header[isam::kFileHeaderSize] = {};
  uint32_t disk_header_at = 0;
  uint64_t disk_header_epoch = 0;

  // Where searches of this open by (type, number) or by name last found
  // resources (isam/store/resource_search.h); a place counts only under the
  // epochs it was found in.
  struct resource_place {
    static constexpr std::size_t kNameMax = 31;
    uint64_t descriptor_epoch = 0;   // 0: empty
    uint64_t chain_epoch = 0;
    bool by_name = false;
    uint32_t type = 0;               // by (type, number)
    uint32_t number = 0;
    char name[kNameMax + 1] = {};    // by name
    uint32_t position = 0;
  };
  static constexpr int kResourcePlaces = 4;
  resource_place resource_places[kResourcePlaces];
  uint8_t resource_place_next = 0;   // the place the next find takes
  // The resource header and key this open read last (getrhdr), as the
  // physical file held them under this descriptor epoch, count of writes
  // (ixwritecount) and known end: while all three stand, so do the bytes.
  struct resource_seen {
    uint64_t descriptor_epoch = 0;   // 0: none
    uint64_t writes = 0;
    uint32_t position = 0;
    uint32_t logical_end = 0;
    uint8_t bytes[30] = {};          // IX_RES_HDR_KEY
  };
  resource_seen resource_last;
  // Last, as it is large and only a data file's record reads use it: the
  // fields the key walks use stay together.
  key_plan read_plan;
};

// True for a member of a superfile (kind 2 or 6): its I/O and locks go to the
// host's physical file.
// Inline with ixphys: both run several times on every transfer and lock.
inline bool ixsupmember(const wfils& file) {
  const uint16_t kind = file.hdr.superfile_kind;
  return (kind & IX_KIND_MEMBER) != 0 && kind != 0xFFFF;
}

// The file whose descriptor serves `file`: its superfile host for a superfile
// member, its host index for an index member, else itself. nullptr for a
// superfile member without its host.
inline wfils* ixphys(wfils& file) {
  wfils* f = &file;
  for (;;) {
    if (ixsupmember(*f)) {
      if (f->super == nullptr) return nullptr;
      f = f->super;
    } else if (f->host != nullptr && f->host != f) {
      // A further member of an index file inside a superfile reaches the
      // host through its host index, also before its own header says where
      // it lives.
      f = f->host;
    } else {
      return f;
    }
  }
}

// The control block of an open file number (states 'y', 'v', 'w'). Clears the
// instance error. A block in any other state is broken bookkeeping: fatal
// IX_FATAL_FCB_STATE.
// Returns: the block, or nullptr with the error left in the instance.
// Errors: IX_NOT_INITIALISED; IX_FILNO_RANGE; IX_FILNO_NOT_OPEN (a reserved
// member counts as not open).
// An engine call checks its numbers many times over: an open number's block
// is answered inline, every other case by ixtstfnm, which tells them apart.
wfils* ixtstfnm(int filno);
inline wfils* tstfnm(int filno) {
  ixinstblk* inst = ixWNGV;
  if (inst != nullptr && inst->file_table != nullptr && filno >= 0 && filno < inst->nfils) {
    wfils* f = inst->file_table[static_cast<std::size_t>(filno) + 1];
    if (f != nullptr && (f->state == IX_FCB_OPEN || f->state == IX_FCB_VIRTUAL || f->state == IX_FCB_OTHER)) {
      inst->uerr_cod = 0;
      return f;
    }
  }
  return ixtstfnm(filno);
}
inline wfils* tstifnm(int filno) { return tstfnm(filno); }

// The block of a number inside the table, made free (state 'n') when there is
// none; raises the count of numbers in use to filno + 1.
// Returns: the block, or nullptr with the error left in the instance.
// Errors: IX_FCB_NO_MEMORY; IX_FILNO_RANGE the number is outside the table.
wfils* ixgetfcb(int filno);

// The block of a number, or nullptr when the number is outside the table or
// has never been used. No error is set.
wfils* ixfcbat(int filno);

// Grows the table so that it covers filno + IX_FILNO_GROWTH numbers (at most
// IX_MAX_FILNOS), and the ISAM tables with it when the ISAM level is started.
// Returns: 1 when grown, 0 when filno is at or above IX_MAX_FILNOS or memory
// is lacking (nothing grown).
int redofils(int filno);

// Defined by the ISAM level (isam/access/isam_tables.cpp), which keeps one
// table entry per file number: grows its tables to `count` file numbers,
// keeping every entry; the new entries are empty. 1 on success (also when
// nothing is to grow or the ISAM level is not started), 0 when memory is
// lacking (the old tables stay).
int redoisam(int count);

// Finds count + 1 consecutive free numbers (one more with mode 0x0200); see
// the implementation for the search order. filrngnam ignores the name.
// Returns: the start; -IX_FILNO_IN_USE (IX_FILNO_IN_USE also left as the
// ISAM error) when the range cannot be had; -IX_NOT_INITIALISED when the
// instance is not initialised.
int filrng(int first, int count, int mode);
int filrngnam(int first, int count, int mode, const char* name);

// Lowest start of `count` free consecutive numbers, or -1 (also for count < 1).
int AVLFILNUM(int count);

// Returns: IX_NO_ERROR free, IX_FILNO_IN_USE, IX_FILNO_RANGE out of range,
// IX_NOT_INITIALISED.
int TSTFILNUM(int filno);

// Highest number below filno that is free together with the number above
// it; -1 when there is none.
int ixrvrng(int filno);

// File number of the open host file (state 'y' or 'v', member number 0)
// whose name equals `name` under ixrt_filcmp; -1 when none.
int chkopn(const char* name, int any);

// The check before every change.
// Returns: IX_NO_ERROR, IX_READ_ONLY, IX_CHANGES_REFUSED, or
// IX_LOG_NOT_ACTIVE a logging mode without the facility.
int chkredf(int filno, const wfils& file);

// floor(log2 u) for u = node size (index), record length + 18 (superfile
// participant), record length + 10 (variable-length file) or record length.
int16_t ixhash_shift(const wfils& file);

// Least-recently-used list of files that may be closed behind the caller's
// back. The anchor is the most recently used file; its lru_prev the least.
void ixlruadd(wfils& file);      // joins (or moves to) the most recently used end
void ixlrudrop(wfils& file);     // leaves the list; nothing when not on it
bool ixlruon(const wfils& file);

// Closes the least recently used idle file physically (state 'v') and
// returns 1; files holding locks move to the front, files without a
// reference leave the list. 0 when no file could be closed.
int vtclose();

// Reopens a virtually closed file by name with its mode and puts it at the
// front.
// Returns: IX_NO_ERROR, or IX_REOPEN_FAILED when the reopen fails.
int ixswitch(wfils& file);

// Frees every control block of `inst` and closes whatever descriptors are
// still open, without writing anything. For an instance being torn down.
void ixfcbfree(ixinstblk& inst);

// Allocates the three key buffers of an index control block in one piece of
// 3 x key length bytes (the current key and two key images).
// Returns: IX_NO_ERROR or IX_NO_MEMORY.
int ixgetkbf(wfils& index, uint16_t key_length);

// A record read makes every index's current key image that record's key,
// but forms most images only when something reads them (iSETCURI,
// isam/access/isam_record.h). Whatever reads an index's images or current key, or
// changes what they are formed from (the index's collating sequence or
// condition, its row of the ISAM tables, the data file itself), calls this
// first with the index or its data file: it forms the images that wait, as
// the read would have formed them. Defined by the ISAM level.
void ixformdue(wfils& file);
inline void ixkeysdue(wfils& file) {
  if (file.keys_due) ixformdue(file);
}

// Returns a block to the free state ('n'), dropping its buffers, cached
// definitions and links; the descriptor must already be closed.
void ixfcbreset(wfils& file);

// Notes that a control block of the current instance was handed out or
// reset, changed state or got new key buffers (ixinstblk::file_events).
inline void ixfcbchanged() {
  if (ixWNGV != nullptr) ++ixWNGV->file_events;
}
