// Readers of the schema's member-file table for the data manager: the
// definition of one member file as the current state sizes its records, the
// transaction-list member's definition, and the table's largest key and
// zero record.
#pragma once

#include <cstdint>

#include "dmtypes/member_file_init.h"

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
