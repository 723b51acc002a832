// ISAM definitions in memory: a data file with its indexes (`ifil`, `iidx`,
// `iseg`), one field of a record layout (`DATOBJ`) and the block form of a
// definition request (`ifilblk`).
//
// These are native structures: pointers and sizes are the host's own and
// never go into a file. Their stored byte forms (slots 0, 1 and 2 of a data
// file's definition block) are built and read by isam/store/definition_image.h and
// isam/store/layout_image.h.
#pragma once

#include <cstdint>

inline constexpr int IX_MAX_INDEXES = 32;            // indexes of one definition
inline constexpr int IX_MAX_SEGMENTS = 12;           // key segments of one index
inline constexpr int IX_ALT_SEQUENCE_ENTRIES = 256;  // 16-bit values of a collating table
inline constexpr int IX_FIELD_NAME_AREA = 64;        // stored first / last field name, terminator included
inline constexpr int IX_EXTENSION_SIZE = 8;          // a file-name extension, terminator included

// Data file mode bits that the ISAM layer reads (the others go to the file layer).
inline constexpr std::uint16_t IX_DM_SHARED = 0x0001;
inline constexpr std::uint16_t IX_DM_VARIABLE = 0x0004;
inline constexpr std::uint16_t IX_DM_READONLY = 0x0008;
inline constexpr std::uint16_t IX_DM_SUPERFILE = 0x0200;       // superfile host: no name extension
inline constexpr std::uint16_t IX_DM_NO_DEFINITION = 0x0800;   // keep no definition in the file

// One key segment: `length` bytes at `offset` of the record, transformed by `mode`.
struct iseg {
  std::int16_t offset = 0;
  std::int16_t length = 0;
  std::int16_t mode = 0;
};

// One index of a definition.
struct iidx {
  std::int16_t key_length = 0;     // stored length, the 4-byte record position of a duplicates index included
  std::int16_t key_type = 0;       // key compression kind
  std::int16_t duplicates = 0;     // 1: equal key values allowed
  std::int16_t null_key = 0;       // 1: a key of nothing but `empty_char` is not stored
  std::int16_t empty_char = 0;
  std::int16_t segment_count = 0;  // 1 to IX_MAX_SEGMENTS
  iseg* segments = nullptr;        // the index's first segment
  const char* index_name = nullptr;       // optional; kept and restored only
  // Set: the index starts an index file of this name. Null: it is a further
  // member of the preceding index file; the first index then takes the data
  // file's name.
  const char* index_file_name = nullptr;
  const std::int16_t* alt_sequence = nullptr;  // optional, IX_ALT_SEQUENCE_ENTRIES values
  const std::uint8_t* pad_byte = nullptr;      // optional key pad byte
};

// The definition of a data file and its indexes.
struct ifil {
  const char* file_name = nullptr;    // data file name without its extension
  std::int16_t data_filno = -1;       // number to open or create under; -1: the engine chooses
  std::uint16_t record_length = 0;    // fixed length, or the fixed part of variable records
  std::uint16_t data_extension = 0;   // growth step of the data file
  std::uint16_t data_mode = 0;        // IX_DM_... and file-layer bits
  std::int16_t index_count = 0;       // 0 to IX_MAX_INDEXES
  std::uint16_t index_extension = 0;  // growth step of the index files
  std::int16_t index_mode = 0;
  iidx* indexes = nullptr;            // index_count entries, in index order
  const char* first_field = nullptr;  // optional; kept and restored only
  const char* last_field = nullptr;   // optional; kept and restored only
  std::int16_t result_filno = -1;     // set by create and open; -1 after a close
};

inline constexpr std::uint16_t IX_LAYOUT_END_MARK = 0xFFFF;

// One field of a record layout.
struct DATOBJ {
  const char* name = nullptr;   // may be null
  std::int32_t position = 0;    // ignored on input; the field's byte offset in layouts read back
  std::uint16_t type = 0;       // field type code (isam/format/field_types.h); 0 is taken as 146
  std::uint16_t length = 0;     // byte width; 0: the type's own width
  std::uint16_t end_mark = 0;   // IX_LAYOUT_END_MARK in the row after the last of a layout read back
};

// The block form of a definition request. An empty extension means the
// instance's default (".dat", ".idx"); one made only of blanks means none.
struct ifilblk {
  std::uint32_t value = 0;          // carried, not used by this engine
  char text32[32] = {};             // carried, not used by this engine
  char text10[10] = {};             // carried, not used by this engine
  char data_ext[IX_EXTENSION_SIZE] = {};
  char index_ext[IX_EXTENSION_SIZE] = {};
  ifil* def = nullptr;
};
