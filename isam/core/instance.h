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

struct wfils;        // file control block of an open file number (file control)
struct trebuf;       // node buffer (node buffers)
struct ixnodlink;    // hash-chain link of a node buffer (node buffers)
struct ixlokent;     // lock-table entry, a class-11 pool item (record locks)
struct ixisamctx;    // saved ISAM context (ISAM tables and saved positions)
struct ixcondstk;    // conditional-index working stack (conditional indexes)
struct ixisamstate;  // ISAM level: file tables, lock mode, positions, batches, sets

inline constexpr int IX_NAME_SIZE = 32;          // instance name buffer, terminated
inline constexpr int IX_LOCK_LISTS = 16;          // lock-table buckets while few locks are held
inline constexpr int IX_ISAM_CONTEXTS = 6;
inline constexpr int IX_OPEN_LIMIT = 500;        // physically open files per instance
inline constexpr int16_t IX_FORMAT_VERSION = 129;
inline constexpr char IX_MEMBER_SEPARATOR = '!';
inline constexpr char IX_DEFAULT_INSTANCE[] = "ixREG_DEF_ID";

// Indices into `ixinstblk::io_counters`.
enum ixiocounter : int {
  IX_IOC_BUFFER_0 = 0,   // 0..3 are kept by the node-buffer code
  IX_IOC_READS = 4,
  IX_IOC_BYTES_READ = 5,
  IX_IOC_WRITES = 6,
  IX_IOC_BYTES_WRITTEN = 7,
  IX_IO_COUNTERS = 8,
};
inline constexpr int IX_PERF_COUNTERS = 9;       // further counters reported by IOPERFORMANCEX

struct ixinstblk {
  ixinstblk() = default;
  ~ixinstblk();   // frees the file control blocks and closes what is still open
  ixinstblk(const ixinstblk&) = delete;
  ixinstblk& operator=(const ixinstblk&) = delete;

  // ---- registry and operation state ----
  ixinstblk* next = nullptr;            // next instance of the registry ring
  ixcondstk* cond_stack = nullptr;      // conditional-index working stack
  uint32_t opsflags = 0;                // SETOPS flags
  int32_t opsmode2 = 0;                 // second operation word (SETOPS bit 0x08)
  int16_t filnos_high = 0;              // highest file number in use + 1

  // ---- errors ----
  int16_t uerr_cod = 0;                 // engine error, 0 = success
  int16_t sysiocod = 0;                 // platform code of the last platform call (negative errno)
  int16_t isam_err = 0;                 // ISAM error
  int16_t isam_fil = 0;                 // file number the ISAM error concerns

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
  std::unique_ptr<ixisamctx*[]> isam_contexts; // IX_ISAM_CONTEXTS slots
  trebuf* node_buffers = nullptr;              // index_buffers node buffers (isam/tree/node_buffer.h)
  trebuf* node_lru = nullptr;                  // least recently used node buffer; the ring runs on from it
  // Lock table (isam/record/record_lock.h): a power of two of buckets, never
  // fewer than IX_LOCK_LISTS, doubled as the entries outgrow them.
  std::vector<ixlokent*> lock_lists = std::vector<ixlokent*>(IX_LOCK_LISTS);  // entries linked through their first word
  std::vector<ixlokent*> lock_tails = std::vector<ixlokent*>(IX_LOCK_LISTS);  // last entry of each list; meaningful only while its list is not empty
  uint32_t lock_entries = 0;                   // entries in the lock table
  uint32_t new_serial = 0;                     // serial number taken by the last NEWREC, 0 after a failure

  // ---- counters ----
  int16_t dat_open = 0;                 // data files open (superfile members not counted)
  int16_t fils_open = 0;                // files open
  int16_t filnos_used = 0;              // file numbers in use (files plus members)
  uint32_t io_counters[IX_IO_COUNTERS] = {};
  uint32_t perf_counters[IX_PERF_COUNTERS] = {};

  uint32_t temp_seed = 0;               // temporary-name generator seed

  // ---- node geometry ----
  int16_t member_name_len = 0;          // 128, or 255 when the node size is above 1,023
  int16_t mirror_support = 0;           // 0: none
  int32_t node_size = 0;                // sectors x 128
  int16_t logging_support = 0;          // 0: none
  std::unique_ptr<ixnodlink*[]> node_hash;   // node-buffer hash buckets
  int32_t node_hash_size = 0;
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
  int16_t data_buffers = 0;             // always 0: the data-buffer cache is not used

  int16_t open_limit = 0;               // IX_OPEN_LIMIT once initialised
  int16_t open_count = 0;               // files physically open, permanent ones excluded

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
