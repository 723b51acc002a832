// Reading and writing a file's 128-byte header through its control block.
//
// Index files and variable-length data files keep their extent fields
// (offsets 0-11) apart: the full header write covers bytes 12-127 only, and
// the short header is written on its own when the extent changes.
#pragma once

#include "isam/control/file_control.h"

inline constexpr int IX_REDHDR_REREAD = 0;
inline constexpr int IX_REDHDR_OPEN = 1;   // the first read at open

// Reads the header at the file's header position (offset 80 of the header as
// last known; a member's read goes to its host) into the control block. On a
// re-read the process keeps its own open mode, only the permanence bit
// following the open; the first read at open takes the mode from disk.
// Returns: IX_NO_ERROR or the transfer error.
int redhdr(wfils& file, int mode);

// Increments the write counter and writes the header: all 128 bytes for a
// fixed-length data file, else bytes 12-127 at the header position + 12.
// Returns: IX_NO_ERROR or the transfer error.
int wrthdr(wfils& file);

// Writes the short header (offsets 0, 4 and 8) at the header position.
// Returns: IX_NO_ERROR or the transfer error.
int filhdr(wfils& file);
