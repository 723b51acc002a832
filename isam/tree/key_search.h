// Key search: finding key values in one index and the record positions
// stored with them, and walking the index from a current key.
//
// Every operation takes the file number of an open index, clears the
// instance error on entry and returns a record position: 0 means not found
// or failed, told apart by uerr_cod (0 when simply not found). A found key is
// copied into the caller's buffer, key length bytes (header offset 66).
// Targets are complete key values: for an index with duplicates they end in
// the 4-byte record position, most significant byte first, so that equal
// user keys come in ascending order of record position.
//
// The index's control block keeps a current key: its node, its entry number
// there and a copy of its value. NXTKEY and PRVKEY continue from it, and when
// the node no longer holds that value at that entry (the index changed in
// between) they continue from the value instead.
//
// A damaged index fails the call; it never loops.
// Errors: the file number's errors (IX_FILNO_RANGE, IX_FILNO_NOT_OPEN,
// IX_NOT_INITIALISED); IX_WRONG_FILE_TYPE a file that is not an index;
// IX_NO_LEAF a missing child or successor, or a walk that passes more nodes
// than the file holds (its restarts from the root at released nodes
// included: a key step and the search it falls back to walk as one), or a
// step onto a key not beyond the current one (a walk never turns back);
// IX_FATAL_SEARCH_214 a non-leaf node that covers no entry for the target;
// IX_FATAL_TREE_DEPTH more than 10 non-leaf levels; the node read errors
// (IX_NODE_OTHER_MEMBER, platform codes).
#pragma once

#include <cstdint>

struct wfils;

// The search modes of fndkey.
inline constexpr char IX_FIND_EQUAL = 'E';
inline constexpr char IX_FIND_AT_LEAST = 'G';
inline constexpr char IX_FIND_ABOVE = 'H';
inline constexpr char IX_FIND_AT_MOST = 'M';
inline constexpr char IX_FIND_BELOW = 'N';

// First key of the index; the current key follows, and is cleared when the
// index is empty or the call fails.
std::uint32_t FRSKEY(std::int16_t filno, void* key);

// Last key of the index; the current key as for FRSKEY.
std::uint32_t LSTKEY(std::int16_t filno, void* key);

// The key equal to target (target is not written). The current node and
// entry always follow the search; the current value only when found. A key
// found notes its leaf (ixnodnote), which a find of the same key again takes
// while it stands instead of searching from the root.
std::uint32_t EQLKEY(std::int16_t filno, const void* target);

// First key >= target, first key > target, last key <= target, last key <
// target. The current key is set only when one is found.
std::uint32_t GTEKEY(std::int16_t filno, const void* target, void* key);
std::uint32_t GTKEY(std::int16_t filno, const void* target, void* key);
std::uint32_t LTEKEY(std::int16_t filno, const void* target, void* key);
std::uint32_t LTKEY(std::int16_t filno, const void* target, void* key);
// GTKEY (LTKEY when `backward`) on an index whose open block the caller has
// in hand (`index`, the block tstfnm answers for its number): the same
// answer, current key and errors, without looking the block up again.
std::uint32_t ixstepkey(wfils& index, const void* target, void* key, bool backward);

// The key after the current one. Without a current key 0; at the end of the
// index 0 with no error, the current key staying on the last key.
std::uint32_t NXTKEY(std::int16_t filno, void* key);

// NXTKEY again and again, as a walk that asks for many keys at once makes
// it: after each step `take` gets the key (in `key`) and its position, and
// the walk goes on while it answers true. Each key, the current key after
// each step and every error are NXTKEY's; on a file no other process shares,
// the steps within one leaf look the leaf up once, not at every step.
// Returns: the position of the last key taken (take answered false), or 0
// where NXTKEY answered 0.
std::uint32_t NXTKEYS(std::int16_t filno, void* key, bool (*take)(void* context, std::uint32_t position),
                      void* context);

// The key before the current one. At the beginning 0 with no error, the
// current position moving to entry 1 of the first leaf; IX_NO_PREVIOUS_KEY
// when no consistent predecessor leaf is found within 10 retries.
std::uint32_t PRVKEY(std::int16_t filno, void* key);

// Copies the current key value into buffer, or key length zero bytes when
// there is none.
// Returns: IX_NO_ERROR or the error.
// Errors: the file number's; IX_WRONG_FILE_TYPE when the file is not an index.
int GETCURKL(std::int16_t filno, void* buffer);

namespace isam {

// Where fndkey ended: the leaf and entry of the key found, or of the place
// the search stopped when nothing was found.
struct key_place {
  std::uint32_t node = 0;
  int entry = 0;
};

// The search itself, in one of the IX_FIND_ modes. Copies a found key into
// key (when not null).
// Requires: an open index.
// Returns: its record position; 0 when not found (uerr_cod IX_NO_ERROR) or
// failed (uerr_cod set).
std::uint32_t fndkey(wfils* index, const std::uint8_t* target, char mode, std::uint8_t* key, key_place& place);

}  // namespace isam
