// ISAM record operations: adding, rewriting and deleting the records of a
// fixed-length data file so that every index of its set stays in step, and
// the current ISAM record with its key images.
//
// Every index keeps two key images (isam/access/key_assembly.h `ixputk`): the
// current image holds the current record's key, the second image the key a
// change is about to store (and, after a change, the previous record's key).
// A change first changes the keys, index by index in key-map order, then
// the record; when a step fails, what was done is undone (`iundo`) so that
// the indexes match the data again. An undo step that fails leaves ISAM
// error IX_UNDO_STEP: the data file and its indexes may then disagree.
//
// Returns (each, unless said otherwise): the ISAM error, 0 on success, also
// left in `isam_err` with the file it concerns in `isam_fil`.
// Errors (each): IX_WRONG_FILE_TYPE a file that is not a fixed-length data
// file of an ISAM set; IX_NO_CURRENT no current record; the engine errors of
// the key and record layers with the number of the index or data file that
// failed.
#pragma once

#include <cstdint>

// Adds `record` (host layout, record length bytes) to data file `datfile`
// and its key to every index; the record becomes current. The serial number
// taken goes into the serial segment, when the set has one.
int ADDREC(std::int16_t datfile, void* record);

// Rewrites the current record with `record`, replacing the keys that changed.
int RWTREC(std::int16_t datfile, void* record);

// Deletes the current record and its keys. The position stays current, so
// that the next and previous records are still found from its key images.
int DELREC(std::int16_t datfile);

// Makes `position` the current record and, when `record` is given, forms
// every index's current key image from it (`length` 0: the record length).
// Fixed- and variable-length data files.
//
// An image that the record certainly forms (ixkeycertain,
// isam/access/key_assembly.h) is left waiting instead: the record is kept
// with the data file, and the image, with the key-level current key that
// follows it, is formed when first needed (ixkeysdue,
// isam/control/file_control.h). So is a null-key index's image while its
// current node is set and no current key waits for a record of other
// bytes: whether the record gets a key there changes nothing else. Which
// indexes a read visits, and how each is settled, is planned once per data
// file (wfils::key_plan). Answers, errors and every state a caller can read
// are those of forming it at once; most reads need one image or none, and a
// set has up to 32.
int SETCURI(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length);

// Test seam: false forms every image at once.
extern bool ixdeferimages;

// Which images iSETCURI forms.
inline constexpr int IX_CURI_ALL = -1;
inline constexpr int IX_CURI_NONE = -2;

// SETCURI for `which`: IX_CURI_ALL, one index file number, or IX_CURI_NONE.
// An index whose image is formed also gets it as its key-level current key,
// so that the key walks start from the record.
// Returns: the last failure, 0 when none.
int iSETCURI(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length,
             int which);

// The key of one index formed from the record, as a read through that index
// forms it to check the record against the key found.
struct ixformedkey {
  std::int16_t keyno = -1;
  const std::uint8_t* bytes = nullptr;   // the index's key length
};

// iSETCURI that takes `formed` as that index's image instead of forming it
// again. Requires: formed.bytes is what frmkey gave for the same record,
// position and length.
int iSETCURI(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length,
             int which, ixformedkey formed);

struct wfils;
struct ixisamentry;

// iSETCURI once the data file is known: `file` and `data` are what ixisamany
// gave for `datfile` in the same call.
int ixsetcuri(std::int16_t datfile, wfils& file, ixisamentry& data, std::uint32_t position, const void* record,
              std::uint32_t length, int which, ixformedkey formed);

// UPDCURI modes.
inline constexpr int IX_UPD_SAVE = 0;     // current image -> second image, position saved
inline constexpr int IX_UPD_RESTORE = 1;  // second image -> current image, saved position restored
inline constexpr int IX_UPD_SWAP = 2;     // images, their flags and the positions exchanged

// Saves, restores or swaps the current state.
// Errors: IX_BAD_MODE another mode; IX_WRONG_FILE_TYPE an index.
int UPDCURI(std::int16_t datfile, int mode);

// Returns: the current record position, or 0 with the ISAM error set.
// Errors: IX_WRONG_FILE_TYPE; IX_NO_CURRENT.
std::uint32_t chkism(std::int16_t datfile);

// Enters the record at `position` in the lock table under the ISAM lock mode
// (nothing in modes 0 and 5). A pending engine error becomes the ISAM error
// instead.
// Returns: the ISAM error.
int addlok(std::uint32_t position, std::int16_t datfile);

// The undo modes.
inline constexpr int IX_UNDO_ADD = 1;
inline constexpr int IX_UNDO_DELETE = 2;
inline constexpr int IX_UNDO_REWRITE = 3;

// The key steps of the operations. `length` 0 is the record length; a
// variable-length record passes its own.
// Returns: minus the number of indexes processed on success, or the
// (positive) ISAM error after undoing the indexes done before the one that
// failed.
int addikey(std::int16_t datfile, const std::uint8_t* record, std::uint32_t position, std::uint32_t length = 0);
int rwtikey(std::int16_t datfile, const std::uint8_t* record, std::uint32_t new_position,
            std::uint32_t old_position, std::uint32_t length);
int delikey(std::int16_t datfile, std::uint32_t position);

// Undoes the key steps of the first `count` indexes, last first, and, for an
// add or a rewrite that moved the record, frees the new record. Failing
// steps set ISAM error IX_UNDO_STEP and the undo goes on.
void iundo(int mode, std::int16_t datfile, int count, std::uint32_t new_position,
           std::uint32_t old_position);

// Stores the serial number NEWREC took into the record's serial segment
// (big-endian u32), when the set has one inside the record.
void setsrlpos(std::int16_t datfile, std::uint8_t* record);

// The second key image of index `keyno`, or nullptr when it holds no key.
std::uint8_t* ixgetmp(std::int16_t keyno);

struct wfils;
struct ixisamentry;

// The two kinds of data file of an ISAM set. ADDREC and ADDVREC, DELREC and
// DELVREC, and the key and record steps of RWTREC and RWTVREC are each one
// sequence over the kind; only the record steps (finding the current record,
// taking, writing and freeing a record) differ.
enum class ixrecordkind { fixed, variable };

// Adds `record` (`length` bytes; for a fixed-length file the record length,
// whatever `length` says) and its keys: takes a record, fills in the serial
// number, enters the record in the lock table, writes it and adds its keys,
// each step undone when a later one fails.
// Errors: IX_WRONG_FILE_TYPE not a data file of `kind`; IX_VAR_SHORT a
// variable-length record shorter than the fixed part; the layers' below.
int ixaddrec(ixrecordkind kind, std::int16_t datfile, void* record, std::uint32_t length);

// Deletes the current record of a data file of `kind`: its keys, then the
// record; the keys come back when the record cannot be freed.
// Errors: IX_WRONG_FILE_TYPE; IX_NO_CURRENT; the layers' below.
int ixdelrec(ixrecordkind kind, std::int16_t datfile);

// The rest of a rewrite once the record has its space at `new_position`
// (`old_position` where it was; the same unless it moved): the keys, then
// the record, undone together when the write fails; the new position
// becomes current; a record that moved frees its old space only now, when
// no key points there any more.
int ixrwtrec(ixrecordkind kind, std::int16_t datfile, std::uint8_t* record, std::uint32_t new_position,
             std::uint32_t old_position, std::uint32_t length);

// The control block and ISAM entry of data file `datfile` of an open ISAM set,
// or nullptr with the ISAM error set: the file number's error, or
// IX_WRONG_FILE_TYPE for a file that is not a data file of `kind` of an ISAM
// set.
wfils* ixisamkind(ixrecordkind kind, std::int16_t datfile, ixisamentry** entry);
// The same for a fixed-length data file.
wfils* ixisamdat(std::int16_t datfile, ixisamentry** entry);
// The same for a fixed- or variable-length data file of an ISAM set.
wfils* ixisamany(std::int16_t datfile, ixisamentry** entry);

// The current key image (slot 0) or second image (slot 1) of an index.
std::uint8_t* ixkeyimage(wfils& index, int slot);

// Recovery from a change cut off between its record write and its key
// writes, where the keys no longer follow from the stored record. Both walk
// every index of the set whole: for recovery, never the everyday path.
//
// RESETKEYS makes every index hold exactly `record`'s keys (required; host layout,
// `length` bytes, 0: the record length) for `position`: an entry pointing at
// `position` under another key goes, the record's own key is added when
// missing. FREEKEYSREC removes every key pointing at `position` and frees
// the record. Fixed- and variable-length data files.
// Returns: the ISAM error, 0 on success.
// Errors: IX_WRONG_FILE_TYPE; the key layer's with the index that failed
// (IX_KEY_EXISTS when a unique key is held by another record).
int RESETKEYS(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length);
int FREEKEYSREC(std::int16_t datfile, std::uint32_t position);
