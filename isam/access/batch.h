// Batch retrieval: every entry of an index whose key begins with a partial
// key (or every entry from a key on, or listed positions or keys) collected
// in one call, optionally locked, and handed out as positions, keys or
// whole records into the caller's buffer, as much as fits per call.
//
// Batches are numbered; each number keeps its own state and one is current
// (CHGBAT). Every BATSET answer is also left as the ISAM error with the
// index's file number.
#pragma once

#include <cstdint>

// Operations (mode AND IX_BAT_OPERATION).
inline constexpr std::int32_t IX_BAT_OPERATION = 0x0007;
inline constexpr std::int32_t IX_BAT_FREE = 1;
inline constexpr std::int32_t IX_BAT_CONTINUE = 2;
inline constexpr std::int32_t IX_BAT_RETRIEVE = 3;
inline constexpr std::int32_t IX_BAT_DELETE = 4;
// Further mode bits.
inline constexpr std::int32_t IX_BAT_VERIFY = 0x0010;       // skip entries whose record no longer has the key
inline constexpr std::int32_t IX_BAT_HANDOUT = 0x00E0;
inline constexpr std::int32_t IX_BAT_RECORDS = 0x0020;      // position, (length,) record
inline constexpr std::int32_t IX_BAT_POSITIONS = 0x0040;    // position
inline constexpr std::int32_t IX_BAT_KEYS = 0x0080;         // position, key in value form
inline constexpr std::int32_t IX_BAT_KINDS = 0x4700;
inline constexpr std::int32_t IX_BAT_SCAN = 0x0100;         // from a key to the end, one buffer at a time
inline constexpr std::int32_t IX_BAT_LIST_POSITIONS = 0x0200;
inline constexpr std::int32_t IX_BAT_LIST_KEYS = 0x0400;
inline constexpr std::int32_t IX_BAT_UNSUPPORTED = 0x4000;
inline constexpr std::int32_t IX_BAT_LOCK_READ = 0x0800;    // LOKREC kind 4
inline constexpr std::int32_t IX_BAT_LOCK_WRITE = 0x1000;   // LOKREC kind 2
inline constexpr std::int32_t IX_BAT_LOCK_STRICT = 0x2000;  // a refused lock fails the batch
inline constexpr std::int32_t IX_BAT_KEEP_LOCKS = 0x8000;   // freeing leaves the records locked

inline constexpr int IX_BAT_KEY_BYTES = 256;

// The request block of the partial-key kinds (0 and IX_BAT_SCAN). The
// engine writes the three counts and transforms `key` in place into stored
// form, padded with zeros to the index's key length.
struct BATREQ {
  std::int32_t total = 0;      // entries that matched
  std::int32_t accepted = 0;   // entries taken into the batch
  std::int32_t returned = 0;   // handed out by this call; after a delete, records deleted
  std::int16_t partial_length = 0;
  std::uint8_t key[IX_BAT_KEY_BYTES] = {};
};
// The listed kinds share the three counts' place: the first word holds the
// number of listed items on entry and the total on return; the items (32-bit
// positions, or whole keys of key length) follow the third word. Listed
// keys are transformed in place like a partial key.
inline constexpr int IX_BAT_LIST_ITEMS = 12;

// Makes batch `number` current, saving the current one; creates the table on
// first use.
// Returns: IX_NO_ERROR, or IX_TABLE_NO_MEMORY when no memory for the table or
// a slot.
int CHGBAT(std::int32_t number);

// Creates the batch table with slot 0 holding the present state, current.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_TABLE_EXISTS the table exists; IX_TABLE_NO_MEMORY memory lacking.
int ALCBAT();

// Starts, continues, frees or deletes the current batch on index (or, for
// IX_BAT_LIST_POSITIONS, data file) `filno`. Handed-out numbers are stored most
// significant byte first.
// Returns: the ISAM error, 0 on success.
// Errors: IX_WRONG_FILE_TYPE; IX_NO_MORE; IX_BATCH_KIND to
// IX_BATCH_NO_REQUEST; those of key search, reads, locks and key
// transformation.
int BATSET(std::int16_t filno, void* request, void* buffer, std::int32_t buffer_length, std::int32_t mode);

// Frees every batch of the table (unlocking as mode 1 does), then the table;
// without a table the current batch. Clears the ISAM error.
// Returns: IX_NO_ERROR.
int FREBAT();
