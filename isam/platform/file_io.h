// Synchronous transfers at absolute byte positions of an open file.
// No file position is kept between calls.
#pragma once

#include <cstddef>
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

// One stretch of memory of a scattered read.
struct ixiospan {
  void* bytes;
  uint32_t length;
};

// Reads the `count` spans (1 to IX_IO_MAX_SPANS) one after the other from
// `position` of `fd` in one scattered transfer, looping as ixsysio does; it
// counts one read, and a fault armed for reads fails it as it would fail
// ixsysio.
// Returns: IX_NO_ERROR, or IX_SHORT_READ when the file ends (or a call
// fails) first, with *transferred (when given) the bytes read from the
// first span on and the errno of a failed call in the system error code.
inline constexpr std::size_t IX_IO_MAX_SPANS = 64;
int ixsysreadv(int fd, uint32_t position, const ixiospan* spans, std::size_t count, uint32_t* transferred);
