// The condition of a conditional index: whether a record gets a key in it.
#pragma once

#include <cstdint>

#include "isam/access/key_source.h"

// Answers for index `filno` (its row `row`) and the record of `length` bytes.
// An index with a temporary condition is tested by it, any other index whose
// row says its data file holds a condition by the data file's loaded set.
// Returns: 1 the record gets a key, 0 its condition is false (no key, no
// error), or minus the engine error of a failed evaluation.
// Errors: IX_COND_EVALUATE; IX_DEF_ALLOC.
int ixkeycondition(int filno, const ixkeyrow& row, const uint8_t* record, uint32_t length);

// Whether the conditions loaded for open data file `datfile` hold one for
// its index `key_number` (0 first).
bool ixcondheld(int datfile, int key_number);
