// The ISAM current position: the current record of a data file and the
// current key image of each index, as the ISAM record operations and finders
// leave them.
#pragma once

#include <cstdint>

// The current ISAM record position of data file `datfile`; 0 when it has none,
// is not open or is not under the ISAM layer. The engine error (IX_FILNO_RANGE,
// IX_FILNO_NOT_OPEN, IX_NOT_INITIALISED from the file number) is left in the
// instance; GETCURP also leaves it as the ISAM error for the file.
std::uint32_t iGETCURP(std::int16_t datfile);
std::uint32_t GETCURP(std::int16_t datfile);

// The current key image of index `keyno` (stored form, key length bytes):
// copied into `buffer` and `buffer` returned, or, with a null buffer, the
// engine's own image (valid until the next ISAM call). `length`, when given,
// receives the key length. No current key: nullptr and length 0. A data file:
// engine error IX_WRONG_FILE_TYPE, nullptr. GETCURK also leaves the engine
// error as the ISAM error for the file.
std::uint8_t* iGETCURK(std::int16_t keyno, void* buffer, std::int16_t* length);
std::uint8_t* GETCURK(std::int16_t keyno, void* buffer, std::int16_t* length);
