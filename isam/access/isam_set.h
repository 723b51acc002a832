// ISAM file sets: a data file and its indexes, described by an `ifil`,
// created, opened, closed, deleted and renamed as one.
//
// Index i of a set whose data file has number d always has number d + 1 + i.
// The first index, and every index with an index file name of its own,
// starts a physical index file; every other index is a further member of
// the index file started before it. An index file without a name of its own
// takes the data file's name with the index-file extension.
//
// Every operation leaves the ISAM error (`isam_err`, with the file it
// concerns in `isam_fil`), 0 on success; file-layer errors pass through as
// the ISAM error with the file they concern.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/store/definition_image.h"
#include "isam/store/isam_definition.h"

// ---- the ISAM level ----

// Starts the ISAM level: the ISAM tables for `file_numbers` numbers, then the
// instance itself (registering "ixREG_DEF_ID" when none is current).
// Returns: IX_NO_ERROR or the error, also the ISAM error with file 0.
// Errors: the registration's; IX_ALREADY_INIT already started;
// IX_TOO_MANY_FILNOS more than 400 file numbers; IX_ISAM_NO_MEMORY no memory;
// INTREEX's.
int INTISAMX(std::int16_t index_buffers, std::int16_t file_numbers, std::int16_t sectors,
             std::int16_t data_buffers, std::int16_t user_profile);
// INTISAMX with data buffers = index buffers and profile 33.
int INTISAM(std::int16_t index_buffers, std::int16_t file_numbers, std::int16_t sectors);

// Ends the ISAM level: closes every file of an ISAM set (superfile members
// before their hosts), frees the tables and stops the instance (STPUSR).
// Returns: the engine error of the first failed close (its ISAM error set),
// else IX_NO_ERROR, also when the ISAM level is not started.
int CLISAM();

// ---- create ----

// Creates the data file and every index file and member of `def`, fills the
// tables and, unless the data file mode has 0x0800, stores the definition in
// the data file. Sets `def->result_filno`. A create that fails after the
// data file was made removes every file it made and leaves the rows closed and
// `result_filno` -1.
// Returns: the ISAM error, 0 on success.
// Errors: IX_FILNO_IN_USE no room for the numbers; IX_TOO_MANY_INDEXES more
// than 32 indexes; IX_TOO_MANY_SEGMENTS more than 12 segments;
// IX_KEY_LEN_SEGMENTS a key length that is not the sum of its segment lengths
// (plus 4 with duplicates); the creation and storing errors.
int CREIFIL(ifil* def);
int CREIFILX(ifil* def, const char* data_ext, const char* index_ext, std::uint32_t value,
             const char* text32, const char* text10);
int CREIFILz(ifilblk& blk);

// ---- open ----

// Opens the set of `def` (its data file under def->data_filno, -1: the lowest
// free range). A failed open closes what it opened; `result_filno` is then -1.
// Returns: the ISAM error, 0 on success.
// Errors: IX_FILNO_IN_USE; IX_TOO_MANY_INDEXES; the open errors;
// IX_MEMBER_COUNT an index file with another number of members than the
// definition; IX_SET_MISMATCH an open index whose key length or duplicates
// flag differs; IX_TOO_MANY_SEGMENTS / IX_KEY_LEN_SEGMENTS as for create.
int OPNIFIL(ifil* def);
int OPNIFILX(ifil* def, const char* data_ext, const char* index_ext, const char* text10);
int OPNIFILz(ifilblk& blk);

// Opens data file `name` under `filno` (-1: the engine chooses) with `mode` and
// its indexes from the definition stored in it. Index files stored in the
// folder of the stored data file name are looked for in the folder of `name`;
// an index file name that would lie outside that folder (or, for a superfile
// member, outside its host) is refused with IX_OPEN_FAILED. When the numbers
// after the data file's are taken, a chosen number fails with IX_FILNO_IN_USE
// and -1 opens the whole set under a fresh range.
// Returns: the data file number, or -1 with the ISAM error set, also as the
// engine error.
// Errors: IX_NAME_TOO_LONG a name over 254 characters; the open's; the stored
// definition's read errors and IX_DEF_TOO_LARGE / IX_TOO_MANY_INDEXES /
// IX_TOO_MANY_SEGMENTS for a damaged one; those of OPNIFIL.
int OPNRFIL(std::int16_t filno, const char* name, std::int16_t mode);
int OPNRFILX(std::int16_t filno, const char* name, std::int16_t mode);

// ---- close and delete ----

// Close / delete the set whose data file is def->result_filno, which then
// becomes -1 on success.
// Returns: the ISAM error, 0 on success.
int CLIFIL(ifil* def);
int DELIFIL(ifil* def);

// Close / delete the set of data file `datfile`. The close goes on through
// every index after a failure and returns the first error. A delete is refused
// with IX_CANNOT_DELETE before anything is touched when a file of the set is
// open shared or read-only; when the data file cannot be deleted its indexes
// are closed, not deleted.
// Returns: the ISAM error, 0 on success.
int CLRFIL(std::int16_t datfile);
int DELRFIL(std::int16_t datfile);

// ---- rename ----

// Renames the open set def->result_filno to the names of `def`, which must
// describe the open set (same indexes, key lengths, duplicates flags and
// grouping into files). Every file renamed is renamed back when a later one
// fails. Rewrites the stored definition with the new name.
// Returns: the ISAM error, 0 on success.
// Errors: IX_SET_MISMATCH `def` does not describe the open set; the rename,
// open and storing errors.
int RENIFIL(ifil* def);
int RENIFILX(ifil* def, const char* data_ext, const char* index_ext);
int RENIFILz(ifilblk& blk);

// ---- workers shared by the operations above ----

// `ixiflnam`: the name of the data file (`which` 0) or of the default index
// file (`which` 1) of `blk`, into `name` (null: none wanted); `ext`
// (IX_EXTENSION_SIZE bytes) receives the extension in use (the block's, or the
// instance default when the block's is empty), which is what a stored
// definition keeps. An extension of blanks, and any extension of a superfile
// host, is not appended. `name` is empty when the name and extension need more
// than 255 characters (the open or create then fails).
void ixiflnam(const ifilblk& blk, char* name, int which, char* ext);

// The names and extensions in use of a set: ixiflnam for both files.
struct ixsetnames {
  char data_ext[IX_EXTENSION_SIZE];
  char index_ext[IX_EXTENSION_SIZE];
  char data_name[IX_FILE_NAME_MAX + 1];
  char index_name[IX_FILE_NAME_MAX + 1];   // the default index file name
};
void ixsetnamesof(const ifilblk& blk, ixsetnames& out);

// `setimap`: enters index `i` of `def` (open under def->result_filno) in the
// tables: the data file's key map, the index's row and its segment table.
// Returns: IX_NO_ERROR or the ISAM error (file d + 1 + i).
// Errors: IX_TOO_MANY_SEGMENTS; IX_KEY_LEN_SEGMENTS; the layout's error for a
// layout-typed segment beyond the layout of a variable-length data file.
int setimap(int i, const ifil& def);

// Reads slot 0 of open data file `d` into `image` (with the room a short form
// needs to be widened in place) and rebuilds `view` over it; the stored
// extensions go to `data_ext` / `index_ext` when given.
// Returns: IX_NO_ERROR or the error.
// Errors: the block layer's; IX_DEF_TOO_LARGE / IX_TOO_MANY_INDEXES /
// IX_TOO_MANY_SEGMENTS for a damaged image; IX_DEF_NO_MEMORY no memory.
int ixrdefifil(int d, ixslotimage& image, char* data_ext, char* index_ext, isam::ifilview& view);

// `chkxisam`: whether set `datfile` may be deleted: every file of it is open
// and none is open shared or read-only.
// Returns: the number of files, or minus the error with the ISAM error set.
// Errors: IX_CANNOT_DELETE; a missing file's engine error.
int chkxisam(int datfile);

// `ishtifil`: closes (`close` 1) or deletes (`close` 0) set `datfile`.
// Returns and errors: as CLRFIL / DELRFIL.
int ishtifil(int datfile, int close);
