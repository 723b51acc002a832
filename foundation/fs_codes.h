// The foundation's file-system result codes: 16-bit, 0 for success and a
// negative number for each kind of failure. Callers and peers compare them
// by value, so the numbers are fixed.
#pragma once

#include <cstdint>

inline constexpr int16_t kFsNoErr = 0;
inline constexpr int16_t kFsRefused = -1;  // not open, already open, no lock table, marker refused
inline constexpr int16_t kFsDiskFull = -34;
inline constexpr int16_t kFsNoSuchVolume = -35;
inline constexpr int16_t kFsIOErr = -36;
inline constexpr int16_t kFsBadName = -37;  // not a valid path or name, too long, or leaves its root
inline constexpr int16_t kFsEndOfFile = -39;
inline constexpr int16_t kFsTooManyFiles = -42;
inline constexpr int16_t kFsNotFound = -43;
inline constexpr int16_t kFsWriteProtected = -44;
inline constexpr int16_t kFsBusy = -47;  // held by someone (also: a folder that is not empty)
inline constexpr int16_t kFsExists = -48;
inline constexpr int16_t kFsParamErr = -50;  // a range or slot outside its table
inline constexpr int16_t kFsPermission = -54;
inline constexpr int16_t kFsNoMemory = -108;
inline constexpr int16_t kFsFolderNotFound = -120;
inline constexpr int16_t kFsRangeNotLocked = -5020;
inline constexpr int16_t kFsRangeOverlap = -5021;

// The code for an errno value (0 gives kFsNoErr; anything unlisted kFsIOErr).
int16_t FsCodeFromErrno(int err);
