// Checks of the parts that several kinds of engine file share: one B-tree
// counted into the report, and the record area of a physical file made of
// variable-length records (a standalone variable-length file or a superfile
// host) with its own space index and resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/disk_header.h"
#include "testing/disk_index_walk.h"
#include "testing/disk_report.h"
#include "testing/disk_var_records.h"

namespace testing_support {

// walk_disk_index, with the tree and its keys counted in the report.
DiskIndexWalk walk_disk_tree(DiskBytes file, const DiskHeader& index, const std::string& where,
                             const DiskNodePlacement& placement, DiskReport& report);

struct DiskVariableArea {
  std::uint32_t header_size = 0;  // 10 standalone, 18 in a superfile
  DiskVarRecords records;
  std::vector<DiskSpaceKey> space_keys;  // of the file's own space index
};

// Tiles the records from the node size (the first bytes after the header
// area) to the logical end, walks the file's own space index (nodes as
// records) and its resource chain. The free-space match is left to the
// caller, which may have further space indexes (variable-length members).
DiskVariableArea walk_disk_variable_area(DiskBytes file, const DiskHeader& h, const std::string& where,
                                         DiskReport& report);

}  // namespace testing_support
