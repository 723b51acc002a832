// Copying an open file to a new file.
#pragma once

#include <cstdint>

inline constexpr uint32_t IX_COPY_PIECE = 49152;

// Flushes open file `filno` (IXFLUSH) and copies its physical file byte for
// byte, in pieces of `size` bytes (IX_COPY_PIECE when 0), to `path`, which is
// created new: an existing file of that name is never touched. With keep 0
// the u32 at header offset 32 of the copy is zeroed. A copy that fails is
// removed again.
// Requires: an initialised instance.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: tstfnm's; IX_SHARED_OR_RO a shared file without logging support;
// IXFLUSH's error; IX_NO_MEMORY; IX_COPY_TARGET_OPEN the target cannot be
// created (it exists, or no path); IX_COPY_WRITE a write or the target's
// close failed; IX_COPY_INCOMPLETE fewer bytes were read than the file holds.
int ixcpyfil(int filno, const char* path, uint32_t size, int keep);
