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
// extension traffic.
inline constexpr int IX_IOM_READ = 0;
inline constexpr int IX_IOM_WRITE = 1;
inline constexpr int IX_IOM_READ_HEADER = 16;
inline constexpr int IX_IOM_WRITE_FILL = 17;
inline constexpr int IX_IOM_WRITE_HEADER = 33;

// ictio with length 0 standing for the file's record length (header offset
// 44). 469 for a negative length.
int ixio(int mode, wfils& file, uint32_t position, void* buffer, int32_t length);

// One transfer at an absolute position of the file's physical file. Clears
// the instance error; 61 for a superfile member without its host, 38 when a
// virtually closed file cannot be reopened, 36 / 37 for short transfers.
// The result is also left in the instance error. A write above 2 GB is noted
// in the status log first.
int ictio(int mode, wfils& file, uint32_t position, void* buffer, uint32_t length,
          uint32_t* transferred);

// Opens `name` for the file by mode (shared read-write, read-only, else
// exclusive read-write), closing an idle file first when the open-file limit
// is reached or descriptors run out. Sets file.fd; returns it or -1.
int mbopen(wfils& file, const char* name, int mode);

// Creates the file's name (mbcratx: `name`) and opens it read-write. -1 with
// error 19 left when the name exists, -1 otherwise for the caller to
// translate. Sets file.fd.
int mbcrat(wfils& file, int mode);
int mbcratx(wfils& file, const char* name, int mode);

// Closes the descriptor (nothing for a file without one) and sets it to -1.
// 0 or the platform code.
int mbclos(wfils& file);

// Closes the file's descriptor: 0, or 24 when the platform close fails.
int ixlclose(wfils& file);

// Puts the physical file's written data on the disk: 0, or 49.
int mbsave(wfils& file);
