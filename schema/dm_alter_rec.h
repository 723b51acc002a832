#pragma once

#include <cstddef>
#include <cstdint>

#include "dmtypes/dm_error.h"
#include "dmtypes/recctl.h"

// The data-manager function id of the record fix-up in its errors.
inline constexpr std::int32_t kDMAlterRecFunction = 5061;

// Converts the record held in `slot` between host layout and file layout:
// toward file layout when toFile is true (before the engine writes it),
// toward host layout when false (after the engine has read it). Converts
// what the engine's field conversion leaves alone: bit fields, the line ends
// of the text files (CR in memory, CR LF on disk) and the kind-dependent
// tails of the multi-kind files. Refreshes slot->fSize with the record's
// length afterwards, also for files without a plan. Reads the slot's record
// ID, data Handle and member file number; touches nothing else of it.
//
// Returns {0, 0, 0, 0} on success, else with function id kDMAlterRecFunction:
//   -9999  the slot is NULL or holds no record (record ID 0);
//   -1     the data Handle is NULL, the record is shorter than the bytes its
//          plan converts, or the Handle cannot grow for the LFs.
// On every failure the record, its Handle and fSize are as they were given.
DMError DMAlterRec(RECCTL* slot, bool toFile);

// DMAlterRec toward host layout for a record read into a buffer rather than
// held in a slot: the *length bytes at `record`, of member file `member`,
// whose header names `recordId`, are converted in place and *length set to
// the record's host length (never more than given). Errors as DMAlterRec's
// (-9999 for record ID 0, -1 for a null buffer or a record shorter than its
// plan); on every failure the bytes are as given.
DMError DMAlterRecToHost(std::int16_t member, std::uint32_t recordId, std::uint8_t* record, std::uint32_t* length);

// True when DMAlterRecToHost would succeed on a record of member file
// `member` and `recordLength` bytes and leave every byte of the `count`
// ranges at `ranges` (pairs of offset and length) as the engine gave them:
// no bit area, bit field or swapped number of the member's rows, of any
// kind, touches them, none lies past a text file's first text byte, and the
// record reaches what the member's one plan converts. False for a file whose
// plan depends on the record, so that its fix-up must see the whole record.
bool DMAlterRecLeavesRanges(std::int16_t member, std::uint32_t recordLength, const std::uint32_t* ranges,
                            std::size_t count);
