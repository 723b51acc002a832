#pragma once

#include <cstdint>
#include <span>

inline constexpr int kMaxIndexesPerFile = 21;
inline constexpr int kMemberNameSize = 6;      // at most 5 characters and a zero
inline constexpr int kZeroRecNameSize = 12;    // 11 characters, blank-filled, and a zero

// File mode bit of a member whose records have a fixed part and a variable part.
inline constexpr std::uint8_t kFileModeVariable = 0x04;

// The static definition of one file from which a member-file control block
// is initialised: the transaction list uses it as it stands.
struct IsamFCBInit {
  char fName[kMemberNameSize] = {};
  std::uint32_t fRecordLength = 0;   // fixed records: the record; variable ones: the fixed part
  std::uint32_t fTypicalLength = 0;
  std::uint8_t fFileMode = 0;        // 0 fixed length, kFileModeVariable variable length
  std::uint8_t fIndexCount = 0;      // 1 to kMaxIndexesPerFile
  std::uint8_t fKeyLengths[kMaxIndexesPerFile] = {};  // key content length of index 1.., no record position
  std::uint8_t fSpare = 0;
};

// The definition of one of the 47 member files: the file definition, then
// what the member block needs to find its zero record.
struct MEMFCBInit : IsamFCBInit {
  std::int16_t fMemberFileNumber = 0;   // 1 to 47
  std::uint16_t fZeroRecSize = 0;
  char fZeroRecName[kZeroRecNameSize] = {};
};

// Packed images, fields in declaration order without gaps; the 16- and
// 32-bit fields are little-endian, as in the member-file table.
inline constexpr std::size_t kIsamFCBInitSize = 38;
inline constexpr std::size_t kMEMFCBInitSize = 54;

void encodeIsamFCBInit(const IsamFCBInit& init, std::span<std::uint8_t, kIsamFCBInitSize> out);
void encodeMEMFCBInit(const MEMFCBInit& init, std::span<std::uint8_t, kMEMFCBInitSize> out);

// The parts that the 46-byte rows of the member-file table share with the
// images above, so that every writer lays them out alike:
// file mode, index count, 21 key lengths, spare byte (24 bytes) ...
inline constexpr std::size_t kKeyBlockSize = 24;
void encodeKeyBlock(std::uint8_t fileMode, std::uint8_t indexCount,
                    const std::uint8_t (&keyLengths)[kMaxIndexesPerFile], std::uint8_t spare,
                    std::uint8_t* out);
// ... and file number, zero-record size, zero-record name (16 bytes).
inline constexpr std::size_t kZeroRecBlockSize = 16;
void encodeZeroRecBlock(std::int16_t memberFileNumber, std::uint16_t zeroRecSize,
                        const char (&zeroRecName)[kZeroRecNameSize], std::uint8_t* out);
