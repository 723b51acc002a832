// Opening, creating, closing, deleting, renaming, sizing and flushing the
// engine's physical files, by name and by descriptor.
//
// Every open takes a deny lock on the whole file (flock, not blocking):
// exclusive opens take it exclusive, shared and read-only opens take it
// shared, so an exclusive user keeps every other process and descriptor out,
// and a file with holders cannot be deleted. Files are created with
// O_CREAT|O_EXCL (never truncating an existing file) and mode rw-rw----
// before the umask.
//
// Failures leave the platform code (negated errno) in the current instance's
// `sysiocod`.
#pragma once

#include <cstdint>

// `sopen` flags and share bits.
inline constexpr int IX_OFLAG_WRITE = 0x0001;    // write only (without IX_OFLAG_RDWR)
inline constexpr int IX_OFLAG_RDWR = 0x0002;
inline constexpr int IX_OFLAG_CREATE = 0x0200;   // create; fail when the name exists
inline constexpr int IX_OFLAG_CREATE_RDWR = 0x0602;
inline constexpr int IX_SHARE_RDWR = 0x0001;     // with IX_OFLAG_RDWR: shared read-write

// File open modes of the engine (the control block's mode word).
inline constexpr int IX_MODE_SHARED = 0x0001;
inline constexpr int IX_MODE_PERMANENT = 0x0002;   // not counted against the open-file limit
inline constexpr int IX_MODE_READONLY = 0x0008;

// Called when descriptors run short: closes the least recently used idle
// file virtually and returns 1, or returns 0 when none could be closed. Set
// by file control; with no hook nothing is closed.
extern int (*ixvtclose_hook)();

// Opens `name` (relative to the current folder). Permission from flags and
// share as the constants above say. With IX_OFLAG_CREATE a missing file is
// created with the given type and creator.
// Returns: the descriptor, or -1 with the platform code left.
// Errors: IX_DAT_EXISTS (left in the instance) IX_OFLAG_CREATE on an
// existing name.
int sopenWithType(const char* name, int flags, int share, uint32_t type, uint32_t creator);

// sopenWithType with ixMacType and ixMacCreator.
// Returns: the descriptor, or the platform code (negative) instead of -1.
int sopen(const char* name, int flags, int share);

// Open-file limit: before an open that is not permanent, closes one file
// virtually when IX_OPEN_LIMIT are open; after a successful one, counts it.
void ixchknum(int mode);
void ixinrnum(int mode, int fd);

// Opens an engine file by mode (shared read-write, read only or exclusive
// read-write), with the limit test, one virtual close and retry when the
// process is out of descriptors, and the count.
// Returns: the descriptor, or -1 with the platform code left.
int ixrefopen(const char* name, int mode);

// Creates `name` and opens it shared read-write (IX_OFLAG_CREATE_RDWR); out
// of descriptors: one virtual close and retry.
// Returns: the descriptor, or -1 with the instance error and the platform
// code set.
// Errors: IX_DAT_EXISTS the name exists; any other failure leaves the
// instance error at -1 for the caller to translate.
int ixrefcrat(const char* name, int mode);

// Closes the descriptor and uncounts it unless `mode` is permanent.
// Returns: 0 or the platform code (negative; -EBADF for a negative `fd`).
int ixrefclos(int fd, int mode);

// Deletes a file by name.
// Returns: IX_NO_ERROR or IX_DELETE_FAILED.
// Errors: IX_DELETE_FAILED the file is missing, held open by any descriptor
// (the system's busy code is kept) or cannot be removed.
int dltfil(const char* name);

// Renames a file; `new_name` is never replaced.
// Returns: IX_NO_ERROR or IX_RENAME_FAILED.
// Errors: IX_RENAME_FAILED the rename failed, also when `new_name` exists.
int renfil(const char* old_name, const char* new_name);

// Returns: the current end of file in bytes, or 0xFFFFFFFF on failure or
// past 4 GB.
uint32_t ixfsize(int fd);

// Puts the file's written data and its size on the disk (fdatasync: not
// its times).
// Returns: IX_NO_ERROR or IX_FLUSH_FAILED.
int ixrefsave(int fd);

// The redo journal beside a data file (isam/control/redo_journal.h), which
// carries no deny lock and is not counted among the open files: opened
// read-write, or with `create` created new (O_CREAT | O_EXCL, owner and
// group read-write).
// Returns: the descriptor, or the negated errno (-ENOENT when it does not
// exist, -EEXIST when `create` finds it), also the system code.
int ixjrnopen(const char* name, bool create);
// True when a file of `name` exists (asked without a descriptor: an open
// at the descriptor limit must still tell that there is none).
bool ixjrnpresent(const char* name);
// Waits for an exclusive lock of the journal (two openers that may write
// must not replay it at once); it goes with the descriptor.
// Returns: IX_NO_ERROR or IX_LOCKED, the system code set.
int ixjrnlock(int fd);
// Cuts a journal to no bytes (what it held goes; the size reaches the
// disk with the next sync of it).
// Returns: IX_NO_ERROR or IX_FLUSH_FAILED, the system code set.
int ixjrnempty(int fd);
// Closes a journal's descriptor (nothing for -1).
void ixjrnclose(int fd);
// Removes a journal by name; one that is not there is no error.
// Returns: IX_NO_ERROR or IX_DELETE_FAILED.
int ixjrnremove(const char* name);
// Puts the name of the newly created file `name` on the disk: the folder
// holding it is synced.
// Returns: IX_NO_ERROR or IX_FLUSH_FAILED.
int ixsyncfolder(const char* name);

// Flushes the file system that holds `fd` (all file systems for -1).
// Returns: 0 or the platform code (negative).
int DosBufReset(int fd);
int flushdos();
