// The 128-byte engine file header, decoded from its little-endian bytes by a
// reading of the format of its own (no engine code), and the checks that hold
// for every header whatever role the file plays.
#pragma once

#include <cstdint>
#include <string>

#include "testing/disk_bytes.h"

namespace testing_support {

inline constexpr std::uint32_t kDiskHeaderSize = 128;
inline constexpr std::uint16_t kDiskVersion = 129;
inline constexpr std::uint32_t kDiskNoExtent = 0xFFFFFFFF;  // offsets 0 and 8 of a member

// Values of offset 64 and offset 92.
enum DiskFileType : std::uint16_t { kDiskFixedData = 0, kDiskIndex = 1, kDiskVariableData = 2 };
enum DiskKind : std::uint16_t { kDiskStandalone = 0, kDiskHost = 1, kDiskMember = 2, kDiskNameIndex = 6 };

struct DiskHeader {
  std::uint32_t physical_end = 0;    // 0
  std::uint32_t deleted_head = 0;    // 4
  std::uint32_t logical_end = 0;     // 8
  std::uint32_t resource_anchor = 0; // 12
  std::uint32_t counter = 0;         // 16: members ever created (host), last record (member)
  std::uint32_t serial = 0;          // 20
  std::uint32_t active_count = 0;    // 24
  std::uint32_t root = 0;            // 28
  std::uint32_t zero_32 = 0;         // 32
  std::uint32_t zero_36 = 0;         // 36
  std::uint16_t version = 0;         // 40
  std::uint16_t node_size = 0;       // 42
  std::uint16_t record_length = 0;   // 44
  std::uint16_t extension_size = 0;  // 46
  std::uint16_t mode = 0;            // 48
  std::uint16_t permanent_mode = 0;  // 50
  std::uint16_t leaf_key_space = 0;  // 52
  std::uint16_t nonleaf_key_space = 0;  // 54
  std::uint8_t update_state = 0;     // 56
  std::uint8_t key_type = 0;         // 57
  std::uint8_t duplicates = 0;       // 58
  std::uint8_t key_type_bit10 = 0;   // 59
  std::uint8_t pad_byte = 0;         // 60
  std::uint8_t layout_default1 = 0;  // 61
  std::uint8_t alignment = 0;        // 62
  std::uint8_t layout_default3 = 0;  // 63
  std::uint16_t file_type = 0;       // 64
  std::uint16_t key_length = 0;      // 66
  std::uint16_t further_members = 0; // 68
  std::uint16_t member_number = 0;   // 70
  std::uint32_t leftmost_leaf = 0;   // 72
  std::uint32_t ordinal = 0;         // 76
  std::uint32_t header_position = 0; // 80
  std::uint32_t first_member = 0;    // 84
  std::uint32_t zero_88 = 0;         // 88
  std::uint16_t kind = 0;            // 92
  std::uint16_t leaf_entry_limit = 0;  // 94
  std::uint16_t name_bound = 0;      // 96
  std::uint16_t flags = 0;           // 98
  std::uint32_t features = 0;        // 100
  std::uint32_t set_aside = 0;       // 104
  std::uint32_t write_counter = 0;   // 108
  std::uint32_t close_time = 0;      // 112
  std::uint32_t must_be_zero = 0;    // 116
  std::uint32_t zero_120 = 0;        // 120
  std::uint32_t zero_124 = 0;        // 124
};

// Decodes the header at offset; false when the file ends before its last byte.
bool decode_disk_header(DiskBytes file, std::uint64_t offset, DiskHeader& out);

// Checks what every header must satisfy: version, file type, kind, zero
// fields, update state, key layout of an index (or of a variable-length
// file's space index), extents against the file's length, and that offset 80
// names the position it was read from. Findings go under `where`.
void check_disk_header(const DiskHeader& h, std::uint64_t position, DiskBytes file, const std::string& where,
                       DiskFindings& findings);

// True when the file keeps a B-tree in this header: an index, or a
// variable-length data file with its space index.
inline bool disk_has_tree(const DiskHeader& h) { return h.file_type == kDiskIndex || h.file_type == kDiskVariableData; }

// True when the key layout fields leave a tree that can be walked at all
// (check_disk_header reports each field that is off).
bool disk_tree_walkable(const DiskHeader& h);

}  // namespace testing_support
