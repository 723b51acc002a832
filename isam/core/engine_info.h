// Reports of the engine about itself: version, I/O counters, configuration.
#pragma once

#include <cstdint>

inline constexpr int IX_SYSCFG_WORDS = 256;   // 1,024-byte report
inline constexpr int IX_PERFX_WORDS = 32;     // 128-byte report

// SYSCFG word indices. Columns: name = word; content.
inline constexpr int IX_CFG_FORMAT_VERSION = 0;    // 129
inline constexpr int IX_CFG_VERSION_MAJOR = 1;     // 1
inline constexpr int IX_CFG_VERSION_MINOR = 2;     // 2
inline constexpr int IX_CFG_VERSION_PATCH = 3;     // 0
inline constexpr int IX_CFG_OPEN_LIMIT = 4;        // 500
inline constexpr int IX_CFG_POOL_CLASSES = 5;      // 22
inline constexpr int IX_CFG_FILE_NUMBERS = 10;     // N of the instance
inline constexpr int IX_CFG_FILES_OPEN = 11;
inline constexpr int IX_CFG_DATA_FILES_OPEN = 12;
inline constexpr int IX_CFG_FILNOS_USED = 13;
inline constexpr int IX_CFG_OPEN_PHYSICAL = 14;
inline constexpr int IX_CFG_NODE_SIZE = 15;
inline constexpr int IX_CFG_INDEX_BUFFERS = 16;
inline constexpr int IX_CFG_DATA_BUFFERS = 17;
inline constexpr int IX_CFG_MEMBER_NAME_LEN = 18;
inline constexpr int IX_CFG_MIRRORS = 20;          // feature: mirrored files (0)
inline constexpr int IX_CFG_LOGGING = 21;          // feature: transaction logging (0)
inline constexpr int IX_CFG_INSTANCE = 172;        // 1 with an instance, IX_NOT_INITIALISED without

// Fills the three numbers with the engine version 1, 2, 0.
// Returns: 1; 0 when any pointer is null.
int IxTAVOGetVersionInfo(int16_t* major, int16_t* minor, int16_t* patch);

// Copies the eight I/O counters into counters[0..7].
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NO_BUFFER a null `counters`; IX_NOT_INITIALISED no instance.
int IOPERFORMANCE(uint32_t* counters);

// The eight I/O counters, then 4, 2 and 3 further counters, a zero word,
// the current time (ixtime) and zero words up to 128 bytes.
// Returns and errors: as IOPERFORMANCE.
int IOPERFORMANCEX(uint32_t* report);

// Fills the 256-word configuration report (words above).
// Returns: IX_NO_ERROR, or IX_NO_BUFFER for a null `report`.
int SYSCFG(uint32_t* report);
