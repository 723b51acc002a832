// Sets by key prefix: the key walk runs on the set key, and each entry
// found inside the set is read through the ISAM finder, which locks,
// re-checks and makes it current.
#include "isam/access/key_set.h"

#include <algorithm>
#include <cstring>

#include "isam/access/current_position.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/access/retrieval_state.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/operations.h"
#include "isam/tree/key_search.h"

namespace {

// Bounds the retries when the entry found keeps changing before its record is read; after the last
// try the caller gets IX_REC_CHANGED.
constexpr int kTries = 10;
constexpr std::int16_t kProfileKeysStored = 0x0001;

// The finder is handed keys already in stored form.
class stored_keys {
 public:
  // Saves the whole profile, not just the bit, so a caller who had already set the bit finds it
  // still set afterwards.
  stored_keys() : saved_(ixWNGV->user_profile) { ixWNGV->user_profile |= kProfileKeysStored; }
  ~stored_keys() { ixWNGV->user_profile = saved_; }
  stored_keys(const stored_keys&) = delete;
  stored_keys& operator=(const stored_keys&) = delete;

 private:
  std::int16_t saved_;
};

int refuse(int error, std::int16_t keyno) {
  // A refused call must not leave its lock request standing for a later operation.
  ixclrlockon();
  return ierr(error, keyno);
}

// The set state and the index's key length, or an error.
int prepare(std::int16_t keyno, ixsetstate*& set, std::uint16_t& key_length) {
  ixretrievals* r = ixretrievalsof();
  if (r == nullptr) return IX_TABLE_NO_MEMORY;
  const wfils* index = tstfnm(keyno);
  if (index == nullptr) return ixWNGV->uerr_cod;
  if (index->hdr.file_type != IX_TYPE_INDEX) return IX_WRONG_FILE_TYPE;
  key_length = index->hdr.key_length;
  // The set key, its saved copy and the callers' `found` buffers are used up to the full key
  // length, so a longer key is turned away before any copy.
  if (key_length > IX_SET_KEY_SIZE) return IX_WRONG_FILE_TYPE;
  set = &r->set;
  return 0;
}

// Where the record goes: the variable-length forms carry the caller's length
// and the buffer size it held on entry, given back to every try.
struct record_out {
  void* buffer = nullptr;
  // Null marks the fixed-length forms; `take` picks the finder by it.
  std::int32_t* length = nullptr;
  std::int32_t size = 0;
};

// Checks the entry a key search found and, inside the set, reads its record.
int take(std::int16_t keyno, ixsetstate& set, std::uint16_t key_length, std::uint32_t pos,
         std::uint8_t* found, const record_out& out) {
  // Position 0 means either a failed search or no key in that direction; only the engine error
  // distinguishes them.
  if (pos == 0) return refuse(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_NO_MORE, keyno);
  const auto sig = static_cast<std::size_t>(set.significant);
  // Only the significant bytes decide membership, so with 0 significant bytes every key of the
  // index belongs. Leaving the set returns before the set state is touched, so the position last
  // reached is kept.
  if (std::memcmp(found, set.key, sig) != 0) return refuse(IX_NO_MORE, keyno);
  set.index = keyno;
  // The old tail is saved before the found key's tail replaces it, so that `walk` can step back if
  // the record turns out to have changed.
  std::memcpy(set.save + sig, set.key + sig, key_length - sig);
  std::memcpy(set.key + sig, found + sig, key_length - sig);
  stored_keys stored;
  if (out.length == nullptr) return EQLREC(keyno, found, out.buffer);
  *out.length = out.size;
  return EQLVREC(keyno, found, out.buffer, out.length);
}

int start(std::int16_t keyno, void* target, const record_out& out, std::int16_t significant, bool last,
          bool transform) {
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  if (significant < 0) return refuse(IX_NEGATIVE_LEN_ARG, keyno);
  ixsetstate* set = nullptr;
  std::uint16_t key_length = 0;
  if (int rc = prepare(keyno, set, key_length); rc != 0) return refuse(rc, keyno);
  auto* key = static_cast<std::uint8_t*>(target);
  // Done once, ahead of the retry loop, because a second pass would transform an already
  // transformed key.
  if (transform && !(ixWNGV->user_profile & kProfileKeysStored) && TFRMKEY(keyno, key) == nullptr)
    return refuse(ixWNGV->isam_err != 0 ? ixWNGV->isam_err : ixWNGV->uerr_cod, keyno);
  const std::uint32_t lock_request = ixWNGV->opsflags & IX_OPS_LOCK_ON;
  int rc = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // The request is put back before each try, so that a retry asks for the same lock as the first
    // even if the failed one used it up.
    ixWNGV->opsflags |= lock_request;
    // A longer request is cut to the key: 20 significant bytes on an 8-byte key count as 8.
    set->significant = std::min<std::int16_t>(significant, static_cast<std::int16_t>(key_length));
    const auto sig = static_cast<std::size_t>(set->significant);
    std::memcpy(set->key, key, sig);
    // The fill makes the prefix an outer bound of the set. With an 8-byte key and 3 significant
    // bytes "ABC", five 0x00 bytes and a greater-or-equal search land on the first entry, five
    // 0xFF bytes and a less-or-equal search on the last. It is rebuilt on every try because `take`
    // overwrites the tail.
    std::memset(set->key + sig, last ? 0xFF : 0x00, key_length - sig);
    std::uint8_t found[IX_SET_KEY_SIZE];
    const std::uint32_t pos = last ? LTEKEY(keyno, set->key, found) : GTEKEY(keyno, set->key, found);
    rc = take(keyno, *set, key_length, pos, found, out);
    if (rc != IX_REC_CHANGED) break;
  }
  if (rc != 0) ixclrlockon();
  return rc;
}

int walk(std::int16_t keyno, const record_out& out, bool forward) {
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  ixsetstate* set = nullptr;
  std::uint16_t key_length = 0;
  if (int rc = prepare(keyno, set, key_length); rc != 0) return refuse(rc, keyno);
  // `take` records the index once an entry falls inside a set, so a walk needs an earlier start on
  // this same index.
  if (set->index != keyno) return refuse(IX_NO_CURRENT_SET, keyno);
  const std::uint32_t lock_request = ixWNGV->opsflags & IX_OPS_LOCK_ON;
  int rc = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    ixWNGV->opsflags |= lock_request;
    std::uint8_t found[IX_SET_KEY_SIZE];
    // The search is strict and starts from the full key last taken, so that entry itself is not
    // returned again.
    const std::uint32_t pos = forward ? GTKEY(keyno, set->key, found) : LTKEY(keyno, set->key, found);
    rc = take(keyno, *set, key_length, pos, found, out);
    if (rc != IX_REC_CHANGED) break;
    const auto sig = static_cast<std::size_t>(set->significant);
    // Without this the next try would start from the entry whose record changed and pass over it;
    // restoring the tail searches again from the previous position.
    std::memcpy(set->key + sig, set->save + sig, key_length - sig);
  }
  if (rc != 0) ixclrlockon();
  return rc;
}

// `MIDSET`: a set on the index's current key, positioned on the current record.
int middle(std::int16_t keyno, const record_out& out, std::int16_t significant) {
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  if (significant < 0) return refuse(IX_NEGATIVE_LEN_ARG, keyno);
  const ixisamentry* index = ixisament(keyno);
  const std::int16_t datfile = index != nullptr ? index->row.data_file : -1;
  // Both a current record and, further down, a current key are required; an index without a table
  // row is reported under its own number.
  if (datfile < 0 || iGETCURP(datfile) == 0) return refuse(IX_NO_CURRENT, datfile < 0 ? keyno : datfile);
  ixsetstate* set = nullptr;
  std::uint16_t stored_length = 0;
  if (int rc = prepare(keyno, set, stored_length); rc != 0) return refuse(rc, keyno);
  std::int16_t key_length = 0;
  std::uint8_t current[IX_SET_KEY_SIZE];
  // The key is copied out first, since the search in `start` rewrites the set state.
  if (iGETCURK(keyno, current, &key_length) == nullptr) return refuse(IX_NO_CURRENT, datfile);
  // The current key is in stored form already.
  const int rc = start(keyno, current, out, key_length, false, false);
  // `start` ran with the whole key significant, so only the current key itself could match. The
  // prefix is narrowed afterwards: with 8-byte keys and 3 significant bytes, the search compares 8
  // and later walks compare 3.
  if (rc == 0) set->significant = std::min(significant, key_length);
  return rc;
}

// The variable-length forms' length checked first, as the finders do.
bool variable_out(std::int16_t keyno, void* buffer, std::int32_t* length, record_out& out, int& rc) {
  // Must precede the read of `*length` below; on failure `out` stays unset and the callers return
  // `rc` without searching.
  rc = ix_chkplen(length, keyno);
  if (rc != 0) return false;
  out = {buffer, length, *length};
  return true;
}

}  // namespace

int FRSSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant) {
  // The braces set only the buffer, leaving the length null, which selects the fixed-length read.
  return start(keyno, target, {buffer}, significant, false, true);
}

int LSTSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant) {
  return start(keyno, target, {buffer}, significant, true, true);
}

int NXTSET(std::int16_t keyno, void* buffer) { return walk(keyno, {buffer}, true); }

int PRVSET(std::int16_t keyno, void* buffer) { return walk(keyno, {buffer}, false); }

int MIDSET(std::int16_t keyno, void* buffer, std::int16_t significant) {
  return middle(keyno, {buffer}, significant);
}

int FRSVSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant, std::int32_t* length) {
  record_out out;
  int rc = 0;
  return variable_out(keyno, buffer, length, out, rc) ? start(keyno, target, out, significant, false, true) : rc;
}

int LSTVSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant, std::int32_t* length) {
  record_out out;
  int rc = 0;
  return variable_out(keyno, buffer, length, out, rc) ? start(keyno, target, out, significant, true, true) : rc;
}

int NXTVSET(std::int16_t keyno, void* buffer, std::int32_t* length) {
  record_out out;
  int rc = 0;
  // The buffer size is taken afresh from `*length` on each call, so a caller walking a set must
  // reset it after a shorter record.
  return variable_out(keyno, buffer, length, out, rc) ? walk(keyno, out, true) : rc;
}

int PRVVSET(std::int16_t keyno, void* buffer, std::int32_t* length) {
  record_out out;
  int rc = 0;
  return variable_out(keyno, buffer, length, out, rc) ? walk(keyno, out, false) : rc;
}

int MIDVSET(std::int16_t keyno, void* buffer, std::int16_t significant, std::int32_t* length) {
  record_out out;
  int rc = 0;
  return variable_out(keyno, buffer, length, out, rc) ? middle(keyno, out, significant) : rc;
}
