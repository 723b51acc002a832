// Variable-length records as they tile a variable-length data file or a
// superfile host, and the match between the free records among them and the
// keys of the space indexes that record free space.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/disk_bytes.h"
#include "testing/disk_index_walk.h"
#include "testing/disk_node.h"
#include "testing/disk_resources.h"

namespace testing_support {

// Record markers.
inline constexpr std::uint16_t kDiskInUse = 0xFAFA;
inline constexpr std::uint16_t kDiskFree = 0xFDFD;
inline constexpr std::uint16_t kDiskGivenBack = 0xFCFC;  // freed by a superfile member
inline constexpr std::uint16_t kDiskSpaceNode = 0xFBBF;  // space-index node outside a superfile

inline constexpr std::uint32_t kDiskShortVarHeader = 10;  // standalone variable-length file
inline constexpr std::uint32_t kDiskLongVarHeader = 18;   // superfile host and members

struct DiskVarRecord {
  std::uint32_t position = 0;
  std::uint16_t marker = 0;
  std::uint32_t total = 0;    // space, header included
  std::uint32_t used = 0;     // data bytes (after 22 header bytes for a resource)
  std::uint32_t ordinal = 0;  // 18-byte form: owning member's ordinal
  std::uint32_t link = 0;     // 18-byte form: member's previous record
};

using DiskVarRecords = std::map<std::uint32_t, DiskVarRecord>;

// Reads record headers of header_size bytes from begin, each one where the
// last ends, up to end (one past the logical end). Every marker must be one
// of the five, each total must hold its header and used bytes, and the totals
// must reach end exactly. Stops at the first header that cannot be followed.
DiskVarRecords walk_disk_var_records(DiskBytes file, std::uint32_t header_size, std::uint64_t begin,
                                     std::uint64_t end, const std::string& where, DiskFindings& findings);

// A key of a space index: owner ordinal, total, position (each big-endian in
// the key), and the index it came from, for findings.
struct DiskSpaceKey {
  std::uint32_t ordinal;
  std::uint32_t total;
  std::uint32_t position;
  std::string index;
};

// Decodes the 12-byte space-index keys of a walked tree.
void append_disk_space_keys(const std::vector<DiskNodeEntry>& leaf_entries, const std::string& index,
                            std::vector<DiskSpaceKey>& keys);

// Checks that every key names a free record of that total and owner, that no
// record is named twice, and that every free record is named. Free records
// the format leaves unindexed are accepted: in a superfile, an alignment pad
// (shorter than a page plus a header, ending on a page boundary) and a
// resource given back by a member (0xFCFC with both chain links 0).
// page is 0 outside a superfile.
void match_disk_free_space(const DiskVarRecords& records, const std::vector<DiskSpaceKey>& keys,
                           std::uint32_t page, DiskBytes file, const std::string& where, DiskFindings& findings);


// Nodes kept as records of a variable-length file: the record header just
// before the node carries the node marker (0xFAFA with the 18-byte form,
// 0xFBBF with the 10-byte form), a total of header plus node size, the node
// size as used length and, in the 18-byte form, the owner's ordinal and the
// given link. With page nonzero the record starts on a page boundary.
DiskNodePlacement disk_record_node_placement(const DiskVarRecords& records, std::uint32_t header_size,
                                             std::uint32_t node_size, std::uint32_t ordinal, std::uint32_t link,
                                             std::uint32_t page);

// Resources kept as records: each is a record with the resource marker whose
// total is the resource's space.
DiskResourcePlacement disk_record_resource_placement(const DiskVarRecords& records);

}  // namespace testing_support
