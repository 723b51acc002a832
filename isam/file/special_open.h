// Opening a file outside the table of file numbers.
#pragma once

#include "isam/control/file_control.h"

inline constexpr int IX_SPC_CREATE_NEW = 33;         // create; the file must not exist
inline constexpr int IX_SPC_OPEN_OR_CREATE = 1025;   // open, or create when missing
inline constexpr int IX_SPC_TRY_A = 0x0040;          // on failure try the name ending in 'A'
inline constexpr int IX_SPC_IGNORED = 0x0440;        // bits not looked at for IX_SPC_CREATE_NEW

// Opens the file named by the block's name with the open mode's sharing and
// permanence bits, in state 's'; the block is the caller's, not the table's,
// and the caller closes it (mbclos). With IX_SPC_TRY_A a failed open is
// tried once more with the name's last character replaced by 'A' (the block
// then keeps that name). A missing file is created, exclusively, with a bare
// header (version 129, type 0) when the mode is IX_SPC_CREATE_NEW or
// IX_SPC_OPEN_OR_CREATE; the block's flags word then holds 0x0400.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: IX_CREATE_EXISTS the file exists in mode IX_SPC_CREATE_NEW;
// IX_SPECIAL_OPEN it cannot be opened or created; a header write error (the
// new file is removed again).
int ixspcopn(int mode, wfils& file);
