// Attributes of open files: header values by mode, the file's name, the
// serial counter and the file identity.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// Bytes of a record layout's map head.
inline constexpr int IX_MAP_LAYOUT_DEFAULT = 0;
inline constexpr int IX_MAP_ALIGNMENT = 1;
inline constexpr int IX_MAP_DELIMITER = 2;
inline constexpr int IX_MAP_PAD = 3;

// GETFIL modes. Columns: name = mode; the value returned.
inline constexpr int IX_GF_RECORD_LENGTH = 0;    // header offset 44
inline constexpr int IX_GF_KEY_LENGTH = 1;       // 66
inline constexpr int IX_GF_FILE_TYPE = 2;        // 64
inline constexpr int IX_GF_FILE_MODE = 3;        // 48
inline constexpr int IX_GF_DATA_FILE = 4;        // data file of an ISAM-opened index, else -1
inline constexpr int IX_GF_KEY_TYPE = 5;         // 57
inline constexpr int IX_GF_DUPLICATES = 6;       // 58
inline constexpr int IX_GF_LOGICAL_END = 10;     // offset 8 + 1
inline constexpr int IX_GF_PHYSICAL_END = 11;    // offset 0 + 1
inline constexpr int IX_GF_NODE_SIZE = 12;       // 42
inline constexpr int IX_GF_MEMBER_NUMBER = 13;   // 70
inline constexpr int IX_GF_KEY_PAD = 14;         // 60
inline constexpr int IX_GF_DELIMITER = 15;       // record layout map byte 2, else 0
inline constexpr int IX_GF_PAD = 16;             // record layout map byte 3, else 32
inline constexpr int IX_GF_KEY_NUMBER = 18;      // key number of an ISAM-opened index, else -1
inline constexpr int IX_GF_FEATURES = 20;        // 100
inline constexpr int IX_GF_ALIGNMENT = 21;       // layout map byte 1, else offset 62, else 2
inline constexpr int IX_GF_EXTENSION = 22;       // 46
inline constexpr int IX_GF_KIND = 23;            // 92
inline constexpr int IX_GF_ORDINAL = 24;         // 76
inline constexpr int IX_GF_UPDATE_STATE = 25;    // 56

// One attribute of an open file by the modes above. Modes 10 and 11 are
// unsigned 32-bit values (a member's ends read 0).
// Returns: the value, or -1 with the error left in the instance.
// Errors: IX_BAD_MODE another mode; tstfnm's for a number that is not open.
int32_t GETFIL(int filno, int mode);

// Copies the file's name, terminated, into buffer[0..length).
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NO_BUFFER; IX_BAD_MODE a nonzero mode; tstfnm's error;
// IX_NAME_TOO_SHORT when the name has length or more characters (nothing is
// copied).
int GETNAM(int filno, char* buffer, int length, int mode);
int iGETNAM(int filno, char* buffer, int length, int mode);

// The file's serial counter (header offset 20). With operation flag
// 0x00080000 it first advances the counter under the header lock, writes
// the header and returns the new value.
// Returns: the counter, or 0 on failure with the error left in the instance.
// Errors: tstfnm's, the lock's, the header transfer's, or IX_SERIAL_EXHAUSTED
// when the counter would wrap to 0 (the counter is left as it was).
uint32_t SERIALNUM(int filno);


// The 12-byte identity of a file: header offsets 32, 36 and 88 as on disk
// (little-endian). Zero in files this engine creates.
inline constexpr int IX_FILE_ID_SIZE = 12;
void ixmakid(uint8_t* id, const wfils& file);

// Whether the file changed under other processes: this engine keeps no such
// check, so always 0.
int tstupd(const wfils& file);
