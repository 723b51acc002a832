// The stored form of an ISAM definition (slot 0 of a data file's definition
// block), in host order, and its way back to a usable `ifil`.
//
// Long form, offsets from the slot's start:
//   0 u32 file name word; 4 seven u16: data file number, record length, data
//   extension size, data file mode, index count, index extension size, index
//   file mode; 18 zero; 20 three u32 words: index array, first and last field
//   name; 32 the resulting file number; 34 zero;
//   36 one 32-byte entry per index: six u16 (key length, key type,
//   duplicates, null key, empty character, segment count), then five u32
//   words: segments, index name, index file name, alternate sequence, pad
//   byte;
//   then every key segment (offset, length, mode: three u16), index after
//   index; the data file name and its zero; two 64-byte zero-filled field
//   names; per index its name and zero, index file name and zero, 512-byte
//   alternate sequence, pad byte and 3 zeros, each only when present; last the
//   data-file and index-file extensions, 8 zero-filled bytes each.
// The short form has 20-byte index entries (six u16, segments and index name
// words only).
//
// A pointer never goes into the image: a pointer word holds 1 when the
// pointer is set and 0 when it is null. Only the four presence words of an
// index entry (name, file name, sequence, pad byte) are read back, any
// non-zero value meaning present.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "isam/store/definition_block.h"
#include "isam/store/isam_definition.h"

namespace isam {

inline constexpr std::uint32_t kDefinitionFilePart = 36;
inline constexpr std::uint32_t kDefinitionLongEntry = 32;
inline constexpr std::uint32_t kDefinitionShortEntry = 20;
inline constexpr std::uint32_t kDefinitionSegment = 6;
inline constexpr std::uint32_t kDefinitionFieldNames = 2 * IX_FIELD_NAME_AREA;
inline constexpr std::uint32_t kDefinitionAltSequence = 2 * IX_ALT_SEQUENCE_ENTRIES;
inline constexpr std::uint32_t kDefinitionPadPart = 4;  // the pad byte and 3 zeros
inline constexpr std::uint32_t kDefinitionExtensions = 2 * IX_EXTENSION_SIZE;

// `cptifil`: builds the long-form image of `def`. `data_ext` and `index_ext`
// are the extensions in use (null: none); the index-file extension is stored
// only when the first index takes its name from the data file, else zero
// bytes. A first or last field name is stored up to its 63rd character.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NO_DEFINITION no definition, no file name, no index array for a
// positive count, or an index without segments; IX_TOO_MANY_INDEXES an index
// count outside 0-32; IX_TOO_MANY_SEGMENTS a segment count outside 0-12;
// IX_NAME_TOO_LONG an extension of more than 7 characters; IX_DEF_NO_MEMORY.
int cptifil(const ifil* def, const char* data_ext, const char* index_ext, ixslotimage& out);

// A definition read back from an image: `def` and the arrays it points to
// live here; its names and pad bytes point into the image, which must stay
// in place as long as the view is used.
struct ifilview {
  ifilview() = default;
  ifilview(const ifilview&) = delete;
  ifilview& operator=(const ifilview&) = delete;

  ifil def{};
  iidx indexes[IX_MAX_INDEXES]{};
  iseg segments[IX_MAX_INDEXES * IX_MAX_SEGMENTS]{};
  std::unique_ptr<std::int16_t[]> alt_sequences;  // per index with a sequence, in index order
};

// `makifil`: rebuilds `out` from the image in `image`. `features` is the
// data file header's feature word: without bit 0x0001 the image is the short
// form, which is widened in place to the long form; `image` must then end
// with 12 spare bytes per index (the stored bytes shift to the end, the last
// 12 per index falling off). The data file number and resulting file number
// are taken as stored. When `data_ext` / `index_ext` are given the stored
// extensions are copied there (8 bytes each). `*used` (when given) receives
// the bytes the definition takes, extensions excluded.
// Every count, offset and name is checked against `image` before use. On
// error `out` is left cleared, and a short-form image may have been widened.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_DEF_TOO_LARGE a part, name, sequence or extension runs past the
// image, or a name has no zero byte inside it; IX_TOO_MANY_INDEXES an index
// count outside 0-32; IX_TOO_MANY_SEGMENTS a segment count outside 0-12;
// IX_DEF_NO_MEMORY no memory for the alternate sequences.
int makifil(std::span<std::uint8_t> image, std::uint32_t features, char* data_ext,
            char* index_ext, ifilview& out, std::uint32_t* used);

// `movbak`: moves `count` bytes at `p` forward by `distance` (overlap allowed).
void movbak(std::uint8_t* p, std::uint32_t distance, std::uint32_t count);

// The number of indexes a stored image counts (offset 12, signed), or
// nothing when the image is shorter than its file part.
std::optional<int> image_index_count(std::span<const std::uint8_t> image);

}  // namespace isam
