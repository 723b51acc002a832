// Finder type and creator of the files the engine creates, kept in the
// extended attribute "user.FinderInfo" (32 bytes: type at 0-3, creator at
// 4-7, both as four characters in reading order, the rest zero).
#pragma once

#include <cstdint>

constexpr uint32_t ixfourcc(const char (&code)[5]) {
  return (uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (uint32_t{static_cast<unsigned char>(code[2])} << 8) |
         uint32_t{static_cast<unsigned char>(code[3])};
}

inline constexpr char IX_FINDER_INFO_ATTR[] = "user.FinderInfo";
inline constexpr int IX_FINDER_INFO_SIZE = 32;

// Type and creator given to every file the engine creates; a host program
// may change them before it creates files.
extern uint32_t ixMacType;      // '????'
extern uint32_t ixMacCreator;   // 'ISAM'

// Type and creator of the status log.
inline constexpr uint32_t macIXSTATUSType = ixfourcc("TEXT");
inline constexpr uint32_t macIXSTATUSCreator = ixfourcc("????");

// Writes type and creator on the open file.
// Returns: 0, also when the file system keeps no extended attributes; else
// the platform code (negative).
int ixsetfinderinfo(int fd, uint32_t type, uint32_t creator);
