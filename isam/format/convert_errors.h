// The engine errors that the header and stored-structure conversions return,
// under names that say which damage each one reports.
#pragma once

#include <cstdint>

#include "isam/core/errors.h"

namespace isam::convert_errors {

// A field type with no byte-reversal rule, or a field block too short for the
// bytes its type reverses: the record layout cannot describe that field.
inline constexpr std::int16_t kBadLayoutField = IX_FIELD_NO_LENGTH;
// A stored structure whose counts or offsets reach past the bytes it came in
// (a definition, a layout map, a definition-block slot, a conversion table).
inline constexpr std::int16_t kDefinitionTooLarge = IX_DEF_TOO_LARGE;
// No memory for the native copy of a stored record layout.
inline constexpr std::int16_t kNoMemoryForDefinition = IX_DEF_ALLOC;
// An engine resource of type 0 with a number this engine does not know, or a
// used definition-block slot that no conversion belongs to.
inline constexpr std::int16_t kResourceNumber = IX_RESOURCE_NUMBER;
// A field (or its length prefix or delimiter) beyond the end of the record,
// or a record length beyond the buffer that holds it.
inline constexpr std::int16_t kFieldBeyondRecord = IX_SEG_BEYOND_RECORD;

}  // namespace isam::convert_errors
