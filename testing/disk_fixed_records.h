// The chain of deleted fixed-length records: header offset 4 heads it, and
// each deleted record begins with the byte 0xFF and the little-endian
// position of the next (0 ends the chain).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/disk_bytes.h"
#include "testing/disk_header.h"

namespace testing_support {

// Checks that a chain position may hold a record of this file; reports and
// returns false when the walk must stop.
using DiskRecordPlacement = std::function<bool(std::uint32_t position, const std::string& where, DiskFindings&)>;

// Walks the chain from the header's offset 4; a record's bytes start at
// position + data_offset (18 in a superfile member). Returns the positions
// on the chain, head first; a cycle, a bad mark or a placement refusal ends
// the walk with a finding.
std::vector<std::uint32_t> walk_disk_deleted_chain(DiskBytes file, const DiskHeader& h, std::uint32_t data_offset,
                                                   const DiskRecordPlacement& placement, const std::string& where,
                                                   DiskFindings& findings);

}  // namespace testing_support
