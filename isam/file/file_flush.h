// Writing back and flushing open files to the disk.
#pragma once

#include "isam/control/file_control.h"

inline constexpr int IX_FLUSH_ALL = -1;

// Writes back and flushes one data file or index file, or with filno -1
// every open file: first every changed node buffer of the file (an index
// file with its members; a variable-length file's space index), then the
// platform file (with -1: every physically open file that is not a
// superfile member or an index member). Every step is attempted.
// Returns: IX_NO_ERROR or the first error met, also left in the instance.
// Errors: IX_NOT_INITIALISED; tstfnm's error; IX_BAD_MEMBER an index member;
// IX_WRONG_FILE_TYPE a superfile member; a node write error;
// IX_FLUSH_FAILED.
int IXFLUSH(int filno);

// Writes every changed node buffer of `host` and its members (of every file
// for nullptr); the buffers stay valid.
// Returns: IX_NO_ERROR or the first write error.
int ixnodflush(const wfils* host);
