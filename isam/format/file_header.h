// The 128-byte header at the start of every engine file, held as native
// numbers and converted field by field to and from its little-endian bytes.
//
// decode and encode keep every byte: the fields that are always zero in files
// written here are carried as read, so a header written by another writer
// goes back to disk unchanged. Interpretation (version checks, the mirror
// flag, mode merging) belongs to open and create, not here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace isam {

inline constexpr std::size_t kFileHeaderSize = 128;
// The headers of an index file's further members, and of a superfile
// member's own index members, follow one another at this distance.
inline constexpr std::uint32_t kMemberHeaderStride = static_cast<std::uint32_t>(kFileHeaderSize);
// Index files and variable-length data files write offsets 0-11 (the extent
// fields) apart from the rest of the header.
inline constexpr std::size_t kShortHeaderSize = 12;

inline constexpr std::uint16_t kHeaderVersion = 129;

// Update state byte (offset 56).
inline constexpr std::uint8_t kUpdateClean = 0x00;
inline constexpr std::uint8_t kUpdateChanged = 0xFF;
inline constexpr std::uint8_t kUpdateCorrupt = 0x63;

// Feature bits (offset 100).
inline constexpr std::uint32_t kFeatureLongDefinition = 0x0001;
inline constexpr std::uint32_t kFeatureAltSequences = 0x0020;

struct FileHeader {
  std::uint32_t physical_end = 0;     //   0 last byte of space allocated to the file
  std::uint32_t deleted_head = 0;     //   4 chain of deleted fixed-length records, 0 empty
  std::uint32_t logical_end = 0;      //   8 last byte in use
  std::uint32_t resource_anchor = 0;  //  12 0 = resources not enabled
  std::uint32_t member_link = 0;      //  16 host: members ever created; member: last record allocated
  std::uint32_t serial_number = 0;    //  20
  std::uint32_t active_count = 0;     //  24 active records or key entries
  std::uint32_t root_node = 0;        //  28 index root, 0 = empty
  std::uint32_t zero32 = 0;           //  32
  std::uint32_t zero36 = 0;           //  36
  std::uint16_t version = 0;          //  40 must be kHeaderVersion
  std::uint16_t node_size = 0;        //  42
  std::uint16_t record_length = 0;    //  44 fixed length, or the fixed part of variable records
  std::uint16_t extension_size = 0;   //  46 growth step
  std::uint16_t file_mode = 0;        //  48
  std::uint16_t permanent_mode = 0;   //  50
  std::uint16_t leaf_key_space = 0;   //  52
  std::uint16_t nonleaf_key_space = 0;  // 54
  std::uint8_t update_state = 0;      //  56 kUpdateClean, kUpdateChanged or kUpdateCorrupt
  std::uint8_t key_type = 0;          //  57 key compression bits
  std::uint8_t duplicates = 0;        //  58 1 = duplicate keys allowed
  std::uint8_t key_type_bit10 = 0;    //  59 index: bit 0x10 of the creation key type; variable data: 2
  std::uint8_t key_pad = 0;           //  60 index key pad byte
  std::uint8_t layout_default1 = 0;   //  61 byte 0 of a record layout's map head
  std::uint8_t record_alignment = 0;  //  62 byte 1 of a record layout's map head
  std::uint8_t layout_default3 = 0;   //  63
  std::uint16_t file_type = 0;        //  64 0 fixed data, 1 index, 2 variable data
  std::uint16_t key_length = 0;       //  66
  std::uint16_t member_count = 0;     //  68 further index members in this physical file
  std::uint16_t member_number = 0;    //  70 0 = the host index
  std::uint32_t leftmost_leaf = 0;    //  72
  std::uint32_t member_ordinal = 0;   //  76 ordinal in the superfile host, 1 = member-name index
  std::uint32_t header_position = 0;  //  80 position of this header in its physical file
  std::uint32_t first_member = 0;     //  84 host: header position of its member-name index
  std::uint32_t zero88 = 0;           //  88
  std::uint16_t superfile_kind = 0;   //  92 0 standalone, 1 host, 2 member, 6 member-name index
  std::uint16_t leaf_entry_limit = 0;   // 94
  std::uint16_t name_length_bound = 0;  // 96
  std::uint16_t flags = 0;            //  98 bit 0x0001 mirrored; raw, 0xFFFF not mapped here
  std::uint32_t features = 0;         // 100 kFeature... bits
  std::uint32_t set_aside = 0;        // 104 moved out while the file is open
  std::uint32_t write_counter = 0;    // 108 incremented before every full header write
  std::uint32_t close_time = 0;       // 112 seconds since 1 January 1904
  std::uint32_t must_be_zero = 0;     // 116 non-zero refuses the open
  std::uint32_t zero120 = 0;          // 120
  std::uint32_t zero124 = 0;          // 124

  bool operator==(const FileHeader&) const = default;
};

// Reads all 128 bytes of `bytes` (little-endian) into a header.
FileHeader decode(std::span<const std::uint8_t, kFileHeaderSize> bytes);

// Writes `header` as its 128 little-endian bytes.
void encode(const FileHeader& header, std::span<std::uint8_t, kFileHeaderSize> bytes);

// Writes the short header: offsets 0, 4 and 8 as three little-endian u32.
void encode_short(const FileHeader& header, std::span<std::uint8_t, kShortHeaderSize> bytes);

}  // namespace isam
