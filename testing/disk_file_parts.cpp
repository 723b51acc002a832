/*
 * Combines the basic walks into larger steps that also keep the report's totals. The
 * variable-length area is built in a fixed order: records first, then the space index, then the
 * resources, because the last two are placed against the records already found.
 */
#include "testing/disk_file_parts.h"

namespace testing_support {

DiskIndexWalk walk_disk_tree(DiskBytes file, const DiskHeader& index, const std::string& where,
                             const DiskNodePlacement& placement, DiskReport& report) {
  DiskIndexWalk walk = walk_disk_index(file, index, where, placement, report.findings);
  ++report.trees;
  report.keys += walk.leaf_entries.size();
  return walk;
}

DiskVariableArea walk_disk_variable_area(DiskBytes file, const DiskHeader& h, const std::string& where,
                                         DiskReport& report) {
  DiskVariableArea area;
  area.header_size = h.kind == kDiskStandalone ? kDiskShortVarHeader : kDiskLongVarHeader;
  // Tiling starts at node_size and stops at logical_end + 1, the first byte after the used part;
  // the 64-bit sum keeps 0xffffffff from wrapping to 0.
  area.records = walk_disk_var_records(file, area.header_size, h.node_size, std::uint64_t{h.logical_end} + 1, where,
                                       report.findings);
  // The file's own space-index nodes are unaligned: only members with an
  // ordinal align their nodes to the page.
  const DiskIndexWalk space = walk_disk_tree(
      file, h, where + ", space index",
      disk_record_node_placement(area.records, area.header_size, h.node_size, h.ordinal, 0, 0), report);
  append_disk_space_keys(space.leaf_entries, where + ", space index", area.space_keys);
  if (h.resource_anchor != 0)
    walk_disk_resources(file, h.resource_anchor, h.ordinal, disk_record_resource_placement(area.records), where,
                        report.findings);
  return area;
}

}  // namespace testing_support
