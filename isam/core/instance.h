// The engine instance block and the process-wide pointer to the current one.
//
// All engine state lives in an `ixinstblk`; one block exists per registered
// instance (isam/core/registry.h) and `ixWNGV` points at the one every engine call
// works on. The engine is not reentrant: callers serialise every engine call
// on one thread and make their instance current before each.
//
// Areas built by other parts of the engine keep their state here behind the
// forward-declared types below; each area owns what its slot points to and
// allocates and frees it through the pools of its instance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "isam/core/pool_state.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/platform_state.h"

struct wfils;        // file control block of an open file number (file control)
struct trebuf;       // node buffer (node buffers)
namespace isam {
class node_table;    // finds a node buffer by file number and node (node buffers)
class node_order;    // the node buffers' least-recently-used ring (node buffers)
}
struct ixlokent;     // lock-table entry, a class-11 pool item (record locks)
struct ixisamctx;    // saved ISAM context (ISAM tables and saved positions)
struct ixcondstk;    // conditional-index working stack (conditional indexes)
struct ixisamstate;  // ISAM level: file tables, lock mode, positions, batches, sets
struct ixpagecache;  // data-page cache of exclusive files (file control)

inline constexpr int IX_NAME_SIZE = 32;          // instance name buffer, terminated
inline constexpr int IX_LOCK_LISTS = 16;          // lock-table buckets while few locks are held
inline constexpr int IX_ISAM_CONTEXTS = 6;
inline constexpr int IX_OPEN_LIMIT = 500;        // physically open files per instance
inline constexpr int16_t IX_FORMAT_VERSION = 129;
inline constexpr char IX_DEFAULT_INSTANCE[] = "ixREG_DEF_ID";

inline constexpr int IX_PERF_COUNTERS = 9;       // further counters reported by IOPERFORMANCEX

// Bits of `ixinstblk::user_profile` (the fifth argument of INTREEX).
inline constexpr int16_t IX_PROFILE_NO_CONVERSION = 0x0020;   // records not converted by their layouts
inline constexpr int16_t IX_PROFILE_TEMP_NAMES = 0x0080;      // other temporary names
inline constexpr int16_t IX_PROFILE_UNSUPPORTED = 0x0800;     // refused with IX_NOT_SUPPORTED

// What a layer above this one keeps in an instance is freed by that layer:
// the code that first makes the state names its release function in the
// state's slot, and the instance runs the slots in this order (files before
// their node buffers, the ISAM level before its conditions) when it goes.
enum ixreleaseslot : int {
  IX_RELEASE_FILES = 0,     // file control blocks (file control)
  IX_RELEASE_NODES,         // node buffers (node buffers)
  IX_RELEASE_ISAM,          // ISAM tables, contexts and retrieval state (ISAM level)
  IX_RELEASE_CONDITIONS,    // conditional-index working stack (conditional indexes)
  IX_RELEASE_SLOTS,
};

struct ixinstblk;
using ixreleasefn = void (*)(ixinstblk&);

// Runs the release function in `slot` of `inst`, if one was named; a slot
// stays named, since its function frees nothing when there is nothing made.
void ixrelease(ixinstblk& inst, ixreleaseslot slot);

struct ixinstblk {
  ixinstblk() = default;
  ~ixinstblk();   // runs every release slot: frees what the layers made, closes what is still open
  ixinstblk(const ixinstblk&) = delete;
  ixinstblk& operator=(const ixinstblk&) = delete;

  ixreleasefn releases[IX_RELEASE_SLOTS] = {};   // see ixrelease

  // ---- registry and operation state ----
  ixinstblk* next = nullptr;            // next instance of the registry ring
  ixcondstk* cond_stack = nullptr;      // conditional-index working stack
  uint32_t opsflags = 0;                // SETOPS flags
  int32_t opsmode2 = 0;                 // second operation word (SETOPS bit 0x08)
  int16_t filnos_high = 0;              // highest file number in use + 1

  // ---- errors ----
  int16_t uerr_cod = 0;                 // engine error, 0 = success
  int16_t isam_err = 0;                 // ISAM error
  int16_t isam_fil = 0;                 // file number the ISAM error concerns

  // ---- platform: last platform code, I/O counters, files physically open ----
  ixplatstate plat;

  int16_t nfils = 0;                    // number of file numbers N
  int16_t user_profile = 0;             // fifth argument of INTREEX
  char name[IX_NAME_SIZE] = {};

  // Record-layout defaults copied into header offsets 61, 62 and 63 of every new file.
  uint8_t layout_defaults[3] = {};

  ixpoolset pools;

  // ---- file control ----
  wfils* lru_anchor = nullptr;                 // least-recently-used list of files
  // nfils + 1 control-block pointers, made by INTREEX (its presence marks the
  // instance initialised); slot 0 is for file control's spare block.
  std::unique_ptr<wfils*[]> file_table;
  wfils* fcb_blocks = nullptr;                 // every control block file control made, for teardown
  // Counts every control block handed out or reset, every change of a
  // block's state and every new set of key buffers: what was noted of the
  // open files at one count (a data file's key plan) holds while it stands.
  uint64_t file_events = 1;
  std::unique_ptr<ixisamctx*[]> isam_contexts; // IX_ISAM_CONTEXTS slots
  ixpagecache* page_cache = nullptr;           // isam/control/page_cache.h; freed with the control blocks
  trebuf* node_buffers = nullptr;              // index_buffers node buffers (isam/tree/node_buffer.h)
  // Counts every node buffer handed out, read into, written or freed: a
  // buffer noted at one count holds what it held then while the count stands.
  uint64_t node_events = 0;
  isam::node_order* node_order = nullptr;      // isam/tree/node_order.h; freed with the node buffers
  // Lock table (isam/record/record_lock.h): a power of two of buckets, never
  // fewer than IX_LOCK_LISTS, doubled as the entries outgrow them.
  std::vector<ixlokent*> lock_lists = std::vector<ixlokent*>(IX_LOCK_LISTS);  // entries linked through their first word
  std::vector<ixlokent*> lock_tails = std::vector<ixlokent*>(IX_LOCK_LISTS);  // last entry of each list; meaningful only while its list is not empty
  uint32_t lock_entries = 0;                   // entries in the lock table
  // After a growth of the lock table failed, the entry count above which it
  // is tried again (twice the count at the failure); 0 while none failed.
  uint32_t lock_grow_at = 0;
  uint32_t new_serial = 0;                     // serial number taken by the last NEWREC, 0 after a failure

  // ---- counters ----
  int16_t dat_open = 0;                 // data files open (superfile members not counted)
  int16_t fils_open = 0;                // files open
  int16_t filnos_used = 0;              // file numbers in use (files plus members)
  uint32_t perf_counters[IX_PERF_COUNTERS] = {};

  uint32_t temp_seed = 0;               // temporary-name generator seed

  // ---- node geometry ----
  int16_t member_name_len = 0;          // 128, or 255 when the node size is above 1,023
  int16_t mirror_support = 0;           // 0: none
  int32_t node_size = 0;                // sectors x 128
  int16_t logging_support = 0;          // 0: none
  isam::node_table* node_table = nullptr;   // isam/tree/node_table.h; freed with the node buffers
  int32_t node_hash_size = 0;           // the node table's slots
  int16_t node_hash_shift = 0;          // 7 + log2(sectors)
  int16_t node_hash_shift2 = 0;         // 7 + log2(node size / 128)

  // Scratch buffer for extension fill and copies; filled with 0xFF.
  std::unique_ptr<uint8_t[]> scratch;
  uint32_t scratch_size = 0;

  uint32_t pool_block_size = 0;         // 2,048
  uint32_t pool_limit2 = 0;             // 16,000

  char dat_ext[8] = {};                 // ".dat"
  char idx_ext[8] = {};                 // ".idx"

  int32_t index_buffers = 0;            // node buffers: the caller's count or the node cache setting's, the larger
  // Buffers lrubuf has handed out since initialisation, a prefix of the
  // pool (the ring starts in pool order and freed buffers go to its front):
  // every buffer past them is free, so a walk over a file's buffers stops there.
  int32_t node_buffers_reached = 0;
  int16_t data_buffers = 0;             // always 0: the data-buffer cache is not used


  int16_t sectors = 0;                  // sectors of 128 bytes per node
  int16_t format_version = 0;           // IX_FORMAT_VERSION
  char member_sep = 0;                  // IX_MEMBER_SEPARATOR

  // ---- ISAM level ----
  ixisamstate* isam = nullptr;
  bool isam_initialised = false;

  // Optional platform initialisation hook; none in this engine.
  int (*platform_init)() = nullptr;

  bool initialised() const { return file_table != nullptr; }
};

// The current instance, or nullptr when none is registered.
extern ixinstblk* ixWNGV;

// The current instance's engine error (`uerr_cod`); IX_NOT_INITIALISED when
// no instance is current.
int ixerror();
