// Copying an open file to a new file.
#pragma once

#include <cstdint>

inline constexpr uint32_t IX_COPY_PIECE = 49152;

// Flushes open file `filno` (IXFLUSH) and copies its physical file byte for
// byte, in pieces of `size` bytes (IX_COPY_PIECE when 0), to `path`, which is
// created new: an existing file of that name is never touched. With keep 0
// the u32 at header offset 32 of the copy is zeroed. A copy that fails is
// removed again. Returns 0 or the error, also left in the instance:
// tstfnm's; 62 a shared file without logging support; IXFLUSH's error; 82
// no memory; 657 the target cannot be created (it exists, or no path); 658
// a write or the target's close failed; 659 fewer bytes were read than the
// file holds.
int ixcpyfil(int filno, const char* path, uint32_t size, int keep);
