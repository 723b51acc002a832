// Byte-order conversion of the engine's stored definitions: record-layout
// maps, ISAM definitions and the data of the engine's own resources (type 0).
//
// Each converts a buffer in place between disk order (little-endian) and the
// host order `host` (the processor's own by default). Counts and offsets are
// read in the order the buffer stands in before it is converted, and all of
// them are checked against the buffer before any byte changes: a damaged
// definition fails and leaves the buffer as it was.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "isam/format/convert.h"

namespace isam {

// `convert_map`: a stored record layout: its 16-byte head, then as many 4-byte
// field blocks as the head counts. kDefinitionTooLarge when the buffer is
// shorter than the head or than the blocks it counts.
std::int16_t convert_map(std::span<std::uint8_t> block, int direction,
                         std::endian host = kStructureOrder);

// `convert_fil`: a stored ISAM definition in the long form: the 36-byte file
// part, one 32-byte index part per index, then every index's key segments.
// kDefinitionTooLarge when those run past the buffer.
std::int16_t convert_fil(std::span<std::uint8_t> definition, int direction,
                         std::endian host = kStructureOrder);

// `convert_fil2`: as convert_fil; with `with_tables` it then steps over the
// stored names and converts every index's 512-byte alternate collating table.
// kDefinitionTooLarge when a name, table or pad byte runs past the buffer.
std::int16_t convert_fil2(std::span<std::uint8_t> definition, int direction, bool with_tables,
                          std::endian host = kStructureOrder);

// `convertfcr`: the data of an engine resource of type 0 (from its type field
// on), by resource number. `features` is the file header's feature word
// (offset 100), which tells the stored definition's form. Numbers 0 and 4 are
// left alone. Errors: kResourceNumber for a number above 5 or a used slot no
// conversion belongs to; kDefinitionTooLarge when the data is too short for
// its head or a slot, table or row count runs past it.
std::int16_t convertfcr(std::uint32_t features, std::uint32_t number,
                        std::span<std::uint8_t> data, int direction,
                        std::endian host = kStructureOrder);

}  // namespace isam
