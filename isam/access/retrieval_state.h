// State of batches and sets, kept per instance in its ISAM level. Internal to
// batch retrieval (isam/access/batch.h) and sets by key prefix (isam/access/key_set.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "isam/core/instance.h"

// One collected entry: a record position and, when it must be handed out or
// restarted from later, where the copy of its stored key begins in the
// batch's `keys`. Plain values: a batch of many entries grows its list with
// moves of bytes and no allocation per entry.
inline constexpr std::uint32_t IX_BAT_NO_KEY = UINT32_MAX;
struct ixbatentry {
  std::uint32_t position = 0;
  std::uint32_t key_at = IX_BAT_NO_KEY;
  bool has_key() const { return key_at != IX_BAT_NO_KEY; }
};

inline constexpr std::size_t IX_BAT_NO_CURSOR = static_cast<std::size_t>(-1);

struct ixbatstate {
  std::vector<ixbatentry> list;
  // The entries' stored keys, one after another in the order they were
  // listed; an entry's key_at indexes it (index key length bytes).
  std::vector<std::uint8_t> keys;
  // First entry not yet handed out; IX_BAT_NO_CURSOR while every listed entry went out.
  std::size_t cursor = IX_BAT_NO_CURSOR;
  void* request = nullptr;
  std::uint8_t* buffer = nullptr;
  std::int32_t buffer_length = 0;
  std::int32_t written = 0;
  std::vector<std::uint8_t> scratch;
  std::unique_ptr<std::uint8_t[]> restart_key;   // kind 0x0100: stored key to continue from
  std::int32_t matched = 0;
  std::int32_t accepted = 0;
  std::int32_t waiting = 0;                      // accepted, not yet handed out
  std::int16_t index = -1;
  int operation = 0;                             // 0 none, 3 retrieval, 4 delete
  bool verify = false;
  std::int32_t handout = 0;                      // IX_BAT_RECORDS / POSITIONS / KEYS, 0 not chosen
  int lock_kind = 0;                             // LOKREC mode, 0 none
  bool lock_strict = false;
  std::int32_t kind = 0;
  bool keep_locks = false;
};

inline constexpr int IX_RETRIEVAL_BUCKETS = IX_ISAM_CONTEXTS;
inline constexpr int IX_SET_KEY_SIZE = 255;

struct ixsetstate {
  std::int16_t significant = 0;
  std::int16_t index = -1;                       // -1: no set current
  std::uint8_t key[IX_SET_KEY_SIZE] = {};
  std::uint8_t save[IX_SET_KEY_SIZE] = {};
};

template <class State>
struct ixretrslot {
  std::int32_t number = 0;
  State state;
};

// Saved states per number, bucket = number modulo IX_RETRIEVAL_BUCKETS; the
// current number's state lives in `current`, its slot holds a stale copy.
template <class State>
struct ixretrtable {
  std::vector<std::unique_ptr<ixretrslot<State>>> buckets[IX_RETRIEVAL_BUCKETS];
  ixretrslot<State>* current_slot = nullptr;
};

struct ixretrievals {
  ixbatstate batch;
  std::unique_ptr<ixretrtable<ixbatstate>> batches;
  ixsetstate set;
  std::unique_ptr<ixretrtable<ixsetstate>> sets;
};

// The current instance's batch and set state, made on first use; nullptr
// when the ISAM level is not started or memory is lacking.
ixretrievals* ixretrievalsof();

// Releases a batch: unlocks the records it locked (unless `keep_locks` or
// the batch's own keep rule), drops its list and buffers; no operation is
// then in progress. `ifrebat`.
void ixbatrelease(ixbatstate& batch, bool keep_locks);
