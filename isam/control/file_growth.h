// Growing a file at the end of its used space.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// Reserves `length` bytes after the logical end of the file's physical file
// (an index member's host index, a superfile member's host), first padding
// the start to a multiple of `alignment` when it is nonzero (a superfile
// participant marks a pad of 18 bytes or more as free space). The physical
// end grows by the extension size, the new bytes filled with 0xFF and the
// file flushed unless its mode holds 0x0020. Updates the ends in the header
// copy only; the caller writes the header.
// Returns: the position of the reserved space, or 0 with the error in the
// instance.
// Errors: IX_FILE_TOO_LARGE the file would pass 4 GB; IX_MEMBER_NO_HOST; a
// fill error of a file in mode 0x0020 (other files are granted the space when
// a fill write fails).
uint32_t extfil(wfils& file, uint32_t length, uint32_t alignment);

// Writes 0xFF over `length` bytes at `position`, in pieces of the scratch
// buffer.
// Returns: IX_NO_ERROR or the transfer error.
int ixfillff(wfils& file, uint32_t position, uint32_t length);

// Puts the fill byte back over whatever lies past the logical end of the
// physical file `phys` (up to its physical end, as far as the file holds
// bytes): growth writes a free-space header, and its caller a record or a
// node, there before the header that moves the logical end, and a process
// killed in between leaves them behind. For an open that no other process
// shares: nothing else may be growing the file meanwhile.
// Returns: IX_NO_ERROR or the transfer error.
int ixfillrestore(wfils& phys);

// The extension size of a file made with mode 0x0020: xtdsiz when it exceeds
// both unit and 16,383; else 16,384 for a unit up to 2,048; 32,768 for a unit
// up to 32,768; else the unit.
uint32_t ixsetextsiz(uint32_t xtdsiz, uint32_t unit);
