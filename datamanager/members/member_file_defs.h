// Readers of the schema's member-file table for the data manager: the
// definition of one member file as the current state sizes its records, the
// transaction-list member's definition, and the table's largest key and
// zero record.
#pragma once

#include <cstdint>

#include "dmtypes/member_file_init.h"

// Limits on the member-file table that a state can work with.
inline constexpr std::uint32_t kMaxDefRecSizeLimit = 833;
inline constexpr std::int16_t kMaxKeySizeLimit = 143;
inline constexpr std::int16_t kMaxZeroRecSizeLimit = 37;
// Holds the fixed part of any member's records, which stays under the limit.
inline constexpr std::uint32_t kFixedPartArea = kMaxDefRecSizeLimit - 1;

// Fills member file n's definition with the current state's default record
// length of n. False, out untouched, when no state is current, n is outside
// 1..47, or the table row for n carries another file number.
bool dmGetMEMFCBInit(std::int16_t n, MEMFCBInit* out);

// The definition of the transaction-list member "trnpr"; a null out does nothing.
void dmGetTransFileIsamFCBInit(IsamFCBInit* out);

// The longest key content over every index of members 1 to 47, plus the 4
// bytes of record position that a duplicates-allowed index adds.
std::int16_t dmGetMaxKeySize();

// The largest zero-record length of the table, at least 36.
std::int16_t dmGetMaxZeroRecSize();

// Longest name the engine takes for a member: host path, "!", member name.
inline constexpr int kMemberPathMax = 259;

// A member's engine name: engine path "!" member name, then `extension`, into a buffer of
// kMemberPathMax + 1 bytes; false, buffer emptied, when it would not fit (a
// cut name names another member).
bool dmBuildMemberPath(const char* enginePath, const char* memberName, char (&buffer)[kMemberPathMax + 1],
                       const char* extension = "");
