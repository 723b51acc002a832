// Transfers, opens, closes and flushes on file control blocks: the engine's
// file-level view of the platform layer.
//
// A superfile member has no descriptor of its own: its I/O goes to its host's
// physical file at the member's absolute positions, and an index member uses
// its host index's file. A virtually closed file is reopened before any
// transfer, and every transfer of a file that may be closed behind the
// caller's back makes it the most recently used.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// I/O modes: bit 0x0001 writes; 0x0010 and 0x0020 only mark header and
// extension traffic; 0x0040 marks a read of record or resource bytes, which
// the data-page cache may serve (isam/control/page_cache.h).
inline constexpr int IX_IOM_READ = 0;
inline constexpr int IX_IOM_WRITE = 1;
inline constexpr int IX_IOM_READ_HEADER = 16;
inline constexpr int IX_IOM_WRITE_FILL = 17;
inline constexpr int IX_IOM_WRITE_HEADER = 33;
inline constexpr int IX_IOM_READ_RECORD = 64;

// ictio with length 0 standing for the file's record length (header offset
// 44).
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NEGATIVE_LENGTH; ictio's.
int ixio(int mode, wfils& file, uint32_t position, void* buffer, int32_t length);

// One transfer at an absolute position of the file's physical file. Clears
// the instance error. A write above 2 GB is noted in the status log first.
// Every write reaches the disk and the data-page cache's copy of it; a
// IX_IOM_READ_RECORD read of a file opened exclusively may come from the
// cache.
// Returns: IX_NO_ERROR or the error, also left in the instance error.
// Errors: IX_MEMBER_NO_HOST a superfile member without its host;
// IX_REOPEN_FAILED a virtually closed file cannot be reopened;
// IX_SHORT_READ / IX_SHORT_WRITE short transfers.
int ictio(int mode, wfils& file, uint32_t position, void* buffer, uint32_t length,
          uint32_t* transferred);

// How many writes ictio has begun, of any file, and other changes of file
// bytes under an open descriptor noted by ixwritenoted: bytes read while
// it stood are unchanged while it stands (under the same descriptor epoch).
uint64_t ixwritecount();
void ixwritenoted();

// ictio's IX_IOM_READ_RECORD read of `length` bytes, answered where it can
// be without a copy: *bytes is set to where they are, a page of the
// data-page cache when they lie in one (valid until the next transfer of
// any file), else `scratch`, which has room for `length` bytes and then
// holds them. Only a read that succeeds leaves bytes to look at.
// Returns and errors: ictio's.
int ictioview(wfils& file, uint32_t position, void* scratch, uint32_t length, const uint8_t** bytes);

// Opens `name` for the file by mode (shared read-write, read-only, else
// exclusive read-write), closing an idle file first when the open-file limit
// is reached or descriptors run out. Sets file.fd; returns it or -1.
int mbopen(wfils& file, const char* name, int mode);

// Creates the file's name (mbcratx: `name`) and opens it read-write. Sets
// file.fd.
// Returns: the descriptor, or -1: with IX_DAT_EXISTS left when the name
// exists, otherwise for the caller to translate.
int mbcrat(wfils& file, int mode);
int mbcratx(wfils& file, const char* name, int mode);

// Closes the descriptor (nothing for a file without one) and sets it to -1.
// Returns: 0 or the platform code.
int mbclos(wfils& file);

// Closes the file's descriptor.
// Returns: IX_NO_ERROR, or IX_CLOSE_FAILED when the platform close fails.
int ixlclose(wfils& file);

// Puts the physical file's written data on the disk.
// Returns: IX_NO_ERROR or IX_FLUSH_FAILED.
int mbsave(wfils& file);
