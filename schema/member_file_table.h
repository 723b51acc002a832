#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dmtypes/member_file_init.h"
#include "schema/member_files.h"

namespace schema {

// One row of the member-file table: a member file's definition without its
// record lengths, which depend on the connection's default record sizes.
struct MemberTableRow {
  char fName[kMemberNameSize];
  std::uint8_t fFileMode;      // 0 fixed length, kFileModeVariable variable length
  std::uint8_t fIndexCount;
  std::uint8_t fKeyLengths[kMaxIndexesPerFile];  // key content length of index 1..fIndexCount
  std::uint8_t fSpare;
  std::int16_t fFileNumber;    // equals the row's position
  std::uint16_t fZeroRecSize;
  char fZeroRecName[kZeroRecNameSize];
};

// Row 0 is empty and never read; rows 1 to 47 are the member files in order.
inline constexpr int kMemberTableRows = kMemberFileCount + 1;
extern const MemberTableRow gMEMFCBInitList[kMemberTableRows];

// The definition of the transaction-list member "trnpr".
extern const IsamFCBInit gTransFileIsamFCBInit;

// The 46-byte image of a row: name 0-5, file mode 6, index count 7, key
// lengths 8-28, spare 29, file number 30-31, zero-record size 32-33,
// zero-record name 34-45; 16-bit fields little-endian.
inline constexpr std::size_t kMemberTableRowSize = 46;
void encodeMemberTableRow(const MemberTableRow& row, std::span<std::uint8_t, kMemberTableRowSize> out);

// Fills the definition of member file n for records of recordLength bytes
// (the connection's default record length of n). False, leaving out
// untouched, when n is outside 1..47 or its row carries another file number.
bool fillMEMFCBInit(int n, std::uint32_t recordLength, MEMFCBInit* out);

}  // namespace schema
