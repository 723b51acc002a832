// The ISAM current position: the current record of a data file and the
// current key image of each index, as the ISAM record operations and finders
// leave them.
#pragma once

#include <cstdint>

// The current ISAM record position of data file `datfile`.
// Returns: the position; 0 when it has none, is not open or is not under the
// ISAM layer, with the engine error left in the instance (GETCURP also
// leaves it as the ISAM error for the file).
// Errors: IX_FILNO_RANGE, IX_FILNO_NOT_OPEN, IX_NOT_INITIALISED from the file
// number.
std::uint32_t iGETCURP(std::int16_t datfile);
std::uint32_t GETCURP(std::int16_t datfile);

// The current key image of index `keyno` (stored form, key length bytes),
// copied into `buffer` when one is given. `length`, when given, receives the
// key length. GETCURK also leaves the engine error as the ISAM error for the
// file.
// Returns: `buffer`, or with a null buffer the engine's own image (valid
// until the next ISAM call); nullptr (length 0) with no current key or on an
// error.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE a data file.
std::uint8_t* iGETCURK(std::int16_t keyno, void* buffer, std::int16_t* length);
std::uint8_t* GETCURK(std::int16_t keyno, void* buffer, std::int16_t* length);
