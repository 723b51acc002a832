// Synchronous transfers at absolute byte positions of an open file.
// No file position is kept between calls.
#pragma once

#include <cstdint>

inline constexpr int IX_IO_READ = 0;
inline constexpr int IX_IO_WRITE = 1;

// Reads (mode 0) or writes (mode 1) `length` bytes at `position` of the open
// descriptor `fd`, looping over partial transfers and interrupted calls.
// *transferred (when given) receives the bytes actually moved. Each call
// counts one read or write and the bytes moved in the current instance.
// Requires: mode IX_IO_READ or IX_IO_WRITE; any other is an internal
// impossibility and ends the process (terr(IX_FATAL_IO_MODE_9452)).
// Returns: IX_NO_ERROR or the error; the errno of a failed call goes to the
// system error code.
// Errors: IX_SHORT_READ a read stops short (end of file or an error);
// IX_SHORT_WRITE a write does.
int ixsysio(int mode, int fd, uint32_t position, void* buffer, uint32_t length,
            uint32_t* transferred);
