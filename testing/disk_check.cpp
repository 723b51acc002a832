/*
 * Judges the raw bytes of one engine file, gathering problems as findings instead of stopping at
 * the first. The header at offset 0 is decoded and checked, then its kind and file type pick the
 * walker. The index and fixed-length walkers build placement callbacks, which the shared tree,
 * chain and resource walks ask whether a position read from the file is acceptable. Those
 * callbacks hold references to the header, so it must outlive the walks.
 */
#include "testing/disk_check.h"

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "testing/disk_file_parts.h"
#include "testing/disk_fixed_records.h"
#include "testing/disk_header.h"
#include "testing/disk_resources.h"
#include "testing/disk_superfile.h"

namespace testing_support {

namespace {

constexpr const char* kFile = "file header";

// Integer division drops the remainder: 128 in units of 100 gives 227 / 100 * 100 = 200, while 128
// in units of 128 stays 128. The unit must not be zero; both callers rule that out first.
std::uint64_t round_up(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Resources of a standalone fixed-length file or index take whole units
// (records or nodes) inside the used part of the file, after the headers.
DiskResourcePlacement unit_resource_placement(const DiskHeader& h, std::uint64_t first, std::uint32_t unit) {
  return [&h, first, unit](const DiskResource& r, const std::string& where, DiskFindings& findings) {
    // logical_end is the offset of the last used byte, hence the + 1. The sum is made in 64 bits
    // because two large 32-bit values from a damaged file could wrap and pass.
    if (r.position < first || r.position % unit != 0 || r.space == 0 || r.space % unit != 0 ||
        std::uint64_t{r.position} + r.space > std::uint64_t{h.logical_end} + 1) {
      findings.add(where, "space " + disk_hex(r.space) + " is not whole units of " + std::to_string(unit) +
                              " inside the used part of the file");
      return false;
    }
    return true;
  };
}

// An index file keeps the headers of its host index and its further members
// at 128-byte steps, then its nodes on node boundaries.
void check_index_file(DiskBytes file, const DiskHeader& h, DiskReport& report) {
  if (!disk_tree_walkable(h)) return;  // the header check reported the layout
  const std::uint32_t node = h.node_size;
  // With 512-byte nodes, 3 further members give (3 + 1) * 128 = 512, so nodes start at 512; a
  // fourth gives 640 and moves the first node to 1024.
  const std::uint64_t first_node = round_up((std::uint64_t{h.further_members} + 1) * kDiskHeaderSize, node);
  // Shared by the host tree and the member trees: a member's own logical end is no extent, so the
  // bound has to come from the host header.
  const DiskNodePlacement placement = [&h, node, first_node](std::uint32_t position, const std::string& where,
                                                             DiskFindings& findings) {
    if (position < first_node || position % node != 0 ||
        std::uint64_t{position} + node > std::uint64_t{h.logical_end} + 1) {
      findings.add(where, "not on a node boundary inside the used part of the file");
      return false;
    }
    return true;
  };
  if (h.member_number != 0) report.findings.add(kFile, "member number " + std::to_string(h.member_number));
  walk_disk_tree(file, h, "index", placement, report);
  // The cap of 31 bounds the work when the count is damaged; the header check has already reported
  // a larger one.
  for (std::uint32_t m = 1; m <= h.further_members && m <= 31; ++m) {
    const std::string where = "index member " + std::to_string(m);
    DiskHeader member;
    if (!decode_disk_header(file, m * kDiskHeaderSize, member)) {
      report.findings.add(where, "header past the end of the file");
      break;
    }
    check_disk_header(member, m * kDiskHeaderSize, file, where, report.findings);
    // A member's tree is walked only if it agrees with the host, because the placement tests
    // positions against the host's node size.
    if (member.member_number != m || member.file_type != kDiskIndex || member.kind != h.kind ||
        member.node_size != h.node_size)
      report.findings.add(where, "member number " + std::to_string(member.member_number) + ", type " +
                                     std::to_string(member.file_type) + ", kind " + std::to_string(member.kind) +
                                     ", node size " + std::to_string(member.node_size) +
                                     " disagree with the host index");
    else if (disk_tree_walkable(member))
      walk_disk_tree(file, member, where, placement, report);
  }
  if (h.resource_anchor != 0)
    walk_disk_resources(file, h.resource_anchor, h.ordinal, unit_resource_placement(h, first_node, node), kFile,
                        report.findings);
}

// A fixed-length file is whole record slots: the header's, then records,
// deleted records and resource units; the active count is what is left.
void check_fixed_file(DiskBytes file, const DiskHeader& h, DiskReport& report) {
  const std::uint32_t length = h.record_length;
  if (length < 5) return;  // the header check reported it
  // The header takes whole slots too: with 100-byte records it fills two, and the first record is
  // at 200.
  const std::uint64_t first = round_up(kDiskHeaderSize, length);
  const std::uint64_t end = std::uint64_t{h.logical_end} + 1;
  // Returning here also protects the slot count below, where end - first is unsigned and would
  // wrap if end were smaller.
  if (end % length != 0 || end < first) {
    report.findings.add(kFile, "logical end " + disk_hex(h.logical_end) + " is not on a record boundary");
    return;
  }
  // Must be filled before the deleted chain is walked, because the record placement looks
  // positions up here. It holds one entry per slot, so 300 bytes of resource in 100-byte slots
  // count as three.
  std::set<std::uint64_t> resource_slots;
  if (h.resource_anchor != 0)
    for (const DiskResource& r : walk_disk_resources(file, h.resource_anchor, h.ordinal,
                                                     unit_resource_placement(h, first, length), kFile,
                                                     report.findings))
      for (std::uint64_t at = r.position; at < std::uint64_t{r.position} + r.space; at += length)
        resource_slots.insert(at);
  const DiskRecordPlacement placement = [&](std::uint32_t position, const std::string& where,
                                            DiskFindings& findings) {
    if (position < first || position % length != 0 || std::uint64_t{position} + length > end) {
      findings.add(where, "not a record slot of the file");
      return false;
    }
    if (resource_slots.count(position)) {
      findings.add(where, "inside a resource's space");
      return false;
    }
    return true;
  };
  const auto deleted = walk_disk_deleted_chain(file, h, 0, placement, "deleted chain", report.findings);
  const std::uint64_t slots = (end - first) / length;
  const std::uint64_t taken = resource_slots.size() + deleted.size();
  // Testing taken > slots first keeps the unsigned subtraction from wrapping. With 100-byte
  // records and logical end 999 there are (1000 - 200) / 100 = 8 slots; one resource slot and two
  // deleted records leave 5, which the active count must equal.
  if (taken > slots || slots - taken != h.active_count)
    report.findings.add(kFile, std::to_string(slots) + " record slots, " + std::to_string(resource_slots.size()) +
                                   " in resources, " + std::to_string(deleted.size()) + " deleted; active count is " +
                                   std::to_string(h.active_count));
}

// The area walk supplies both sides of the match: the records it tiled and the keys of the file's
// one space index.
void check_variable_file(DiskBytes file, const DiskHeader& h, DiskReport& report) {
  const DiskVariableArea area = walk_disk_variable_area(file, h, "variable-length file", report);
  match_disk_free_space(area.records, area.space_keys, 0, file, "variable-length file", report.findings);
}

}  // namespace

DiskReport check_disk_file(DiskBytes file) {
  DiskReport report;
  DiskHeader h;
  if (!decode_disk_header(file, 0, h)) {
    report.findings.add(kFile, "the file is shorter than its 128-byte header");
    return report;
  }
  check_disk_header(h, 0, file, kFile, report.findings);
  // Kind is tested before file type, so a host goes to the superfile check whatever its type.
  if (h.kind == kDiskHost) {
    check_disk_superfile(file, h, report);
  } else if (h.kind != kDiskStandalone) {
    report.findings.add(kFile, "kind " + std::to_string(h.kind) + " at offset 0: a member is no file of its own");
  } else if (h.file_type == kDiskIndex) {
    check_index_file(file, h, report);
  } else if (h.file_type == kDiskFixedData) {
    check_fixed_file(file, h, report);
  } else if (h.file_type == kDiskVariableData) {
    check_variable_file(file, h, report);
  }
  return report;
}

DiskReport check_disk_path(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    DiskReport report;
    report.findings.add(path, "cannot be read");
    return report;
  }
  // The extra parentheses keep this from being parsed as a function declaration. The vector must
  // live through the call below, which sees the bytes through a non-owning span.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return check_disk_file(bytes);
}

}  // namespace testing_support
