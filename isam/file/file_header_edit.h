// Setting header values and the file mode of open files.
#pragma once

#include <cstdint>

// PUTHDR modes. Columns: name = mode; what it sets.
inline constexpr int IX_PH_SERIAL = 1;          // serial counter (offset 20)
inline constexpr int IX_PH_CLOSE_TIME = 2;      // close time (112)
inline constexpr int IX_PH_ACTIVE = 3;          // active count (24)
inline constexpr int IX_PH_OFFSET88 = 4;        // offset 88
inline constexpr int IX_PH_LOGICAL_END = 5;     // logical end (8) = value - 1
inline constexpr int IX_PH_PHYSICAL_END = 6;    // physical end (0) = value - 1
inline constexpr int IX_PH_DELETED_HEAD = 7;    // deleted-record chain head (4)
inline constexpr int IX_PH_ALIGNMENT = 17;      // record alignment (62); layout map byte 1
inline constexpr int IX_PH_LAYOUT_DEFAULT = 18; // layout default (61); layout map byte 0
inline constexpr int IX_PH_FLAGS = 19;          // flags (98) = value
inline constexpr int IX_PH_FLAGS_SET = 20;      // flags |= value
inline constexpr int IX_PH_FLAGS_CLEAR = 21;    // flags &= ~value
inline constexpr int IX_PH_EXTENSION = 22;      // extension size (46)
inline constexpr int IX_PH_REFUSE_CHANGES = 33; // nonzero: the file refuses changes; no header write

// Sets one header value of an open file by mode and writes the header
// (index and variable-length files also their extent fields when mode 5, 6
// or 7 changed them), unless the file mode holds 0x0020. Mode 22 takes at
// least 32,768 for a superfile host, 0xFFFF for an index member, and the
// value through ixsetextsiz for a file with permanent bit 0x0020 or a mirror
// flag. After modes 17 and 18 a data file with a cached record layout gets
// the byte in its layout as well, and the layout is written back.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: tstfnm's; IX_BAD_MODE another mode; IX_SHARED_OR_RO a file open
// shared or read-only without file mode 0x0020; IX_WRONG_FILE_TYPE mode 33
// on an index; the header write's error; the layout write's error.
int PUTHDR(int filno, int32_t value, int mode);

// Sets the file mode (offset 48) and its permanent bits (offset 50 = mode &
// 0x86F4) of an exclusively open file and writes the headers of the file and
// its index members.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: tstfnm's; IX_SHARED_OR_RO a file open shared or read-only;
// IX_WRONG_FILE_TYPE when the variable-length bit 0x0004 does not match the
// file type; the header write's error.
int PUTFIL(int filno, uint16_t mode);
