// Engine error numbers returned by the header and stored-structure
// conversions. They are the engine's own numbers from its error table; they
// live here, in one spot, so that these modules stand on their own until they
// are pointed at the engine's error header.
#pragma once

#include <cstdint>

namespace isam::convert_errors {

// A field type with no byte-reversal rule, or a field block too short for the
// bytes its type reverses: the record layout cannot describe that field.
inline constexpr std::int16_t kBadLayoutField = 432;
// A stored structure whose counts or offsets reach past the bytes it came in
// (a definition, a layout map, a definition-block slot, a conversion table).
inline constexpr std::int16_t kDefinitionTooLarge = 434;
// No memory for the native copy of a stored record layout.
inline constexpr std::int16_t kNoMemoryForDefinition = 435;
// An engine resource of type 0 with a number this engine does not know, or a
// used definition-block slot that no conversion belongs to.
inline constexpr std::int16_t kResourceNumber = 439;
// A field (or its length prefix or delimiter) beyond the end of the record,
// or a record length beyond the buffer that holds it.
inline constexpr std::int16_t kFieldBeyondRecord = 445;

}  // namespace isam::convert_errors
