// The stored forms of a record layout, in host order: the layout map (slot 1
// of a data file's definition block) and the field names (slot 2), built
// from `DATOBJ` rows and read back in the four forms that GETLAYOUT hands
// out. Pure functions over images; nothing here touches a file.
//
// Map: u8 2, u8 alignment 2, u8 delimiter 0x00, u8 pad 0x20, u32 map length
// (16 + 4 n), u32 fields n, u32 field blocks n; then per field a block of
// u16 length, u8 type, u8 repeat count minus one (0).
// Names: per field a byte holding the name's length plus 2, the name and a
// zero byte; a field without a name is the single byte 1. No names at all
// give an empty slot.
#pragma once

#include <cstdint>
#include <span>

#include "isam/store/definition_block.h"
#include "isam/store/isam_definition.h"

namespace isam {

inline constexpr std::uint32_t kLayoutMapHead = 16;
inline constexpr std::uint32_t kLayoutBlock = 4;
inline constexpr std::uint8_t kLayoutKind = 2;
inline constexpr std::uint8_t kLayoutAlignment = 2;
inline constexpr std::uint8_t kLayoutDelimiter = 0x00;
inline constexpr std::uint8_t kLayoutPad = 0x20;
inline constexpr std::uint16_t kLayoutDefaultType = 146;  // what a row of type 0 stands for

// GETLAYOUT kinds; IX_LAYOUT_KIND_IGNORED may be added to any of them.
inline constexpr int IX_LAYOUT_MAP = 1;     // the map
inline constexpr int IX_LAYOUT_NAMES = 2;   // the names
inline constexpr int IX_LAYOUT_BOTH = 3;    // the map followed by the names
inline constexpr int IX_LAYOUT_ROWS = 4;    // DATOBJ rows followed by the names they point to
inline constexpr int IX_LAYOUT_KIND_IGNORED = 0x0100;

// `dodaflen`: the length stored for a field of `type` given `length`.
// Returns: the length when not 0; else for a type below 109 its width; else
// for a type below 146 -IX_FIELD_NO_LENGTH (the type needs a length); else 0.
int dodaflen(std::uint16_t type, std::uint16_t length);

// `ixadjfld`: reverses the leading bytes of `field` that a field of `type`
// reverses between file and host layout. 1 when it reversed them, 0 when the
// type reverses nothing, -1 (nothing changed) for a type past the reversal
// table or a field shorter than those bytes.
int ixadjfld(std::uint8_t type, std::span<std::uint8_t> field);

// The map of `rows` (a type 0 stored as kLayoutDefaultType).
// Returns: IX_NO_ERROR or the error.
// Errors: IX_FIELD_NO_LENGTH a type from 109 to 145 without a length, or a
// type above 255, which a block cannot hold; IX_DEF_ALLOC no memory.
int build_layout_map(std::span<const DATOBJ> rows, ixslotimage& out);

// The names of `rows`; length 0 when none has a name.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NAME_TOO_LONG a name of more than 253 characters, whose length
// byte would wrap; IX_DEF_ALLOC no memory.
int build_layout_names(std::span<const DATOBJ> rows, ixslotimage& out);

// Kinds 1 to 3 (the ignored bit removed): sets `needed` to the bytes the
// kind hands out and copies them into `buffer` when they fit its `length`.
// Returns: IX_NO_ERROR, or IX_BAD_MODE for any other kind.
int layout_bytes(std::span<const std::uint8_t> map, std::span<const std::uint8_t> names,
                 int kind, void* buffer, std::uint32_t length, std::uint32_t& needed);

// Kind 4: `needed` = room for n + 1 rows and the names (0 for a layout of no
// fields). A given buffer is zeroed over its `length` first; when it is long
// enough it receives rows 1 to n (name pointers into the names copied right
// after the rows, position = the running offset after the padding for the
// row's type under `alignment`, -1 meaning the map's own), then a row that is
// zero but for its end mark.
// Requires: `buffer` aligned for DATOBJ (IX_NO_BUFFER otherwise).
// Returns: IX_NO_ERROR or the error.
// Errors, with nothing but the zeroing done: IX_DEF_TOO_LARGE a map whose
// blocks run past it or do not add up to its field count, or a names slot
// whose entries run past it, lack their zero byte or end before the blocks.
int layout_rows(std::span<const std::uint8_t> map, std::span<const std::uint8_t> names,
                int alignment, void* buffer, std::uint32_t length, std::uint32_t& needed);

}  // namespace isam
