#pragma once

#include <cstdint>

// Flag bits of RECCTL::fFlags; a slot whose flags are 0 is free.
inline constexpr std::uint16_t kRecCtlInUse = 0x01;
inline constexpr std::uint16_t kRecCtlChanged = 0x02;
inline constexpr std::uint16_t kRecCtlNew = 0x04;               // not yet in the file
inline constexpr std::uint16_t kRecCtlWriteAtLastRelease = 0x10;

inline constexpr std::uint8_t kRecCtlMaxUseCount = 255;

// One record that a connection holds in memory. The slot does not own its
// data block: the member-file control block that hands slots out allocates
// and frees it. The record fix-up reads the ID, the data and the member file
// number, and writes the size after a text conversion changed the length;
// the data manager writes exactly fSize bytes back.
struct RECCTL {
  std::uint32_t fRecordID = 0;     // 0: the slot holds no record
  char** fData = nullptr;          // handle of the record's bytes, host layout
  std::uint32_t fSize = 0;         // the record's length in bytes
  std::uint16_t fFlags = 0;        // kRecCtl... bits
  std::int16_t fMemberFile = 0;    // 1 to 47
  std::uint16_t fChangeStamp = 0;  // the record's change stamp when read or last written
  std::uint32_t fRecordPos = 0;    // data-file position, 0 for a new record
  std::uint8_t fUseCount = 0;      // at most kRecCtlMaxUseCount
};
