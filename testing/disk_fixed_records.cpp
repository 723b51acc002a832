/*
 * Follows the links of deleted records from the header's head, with each position vetted by the
 * caller's placement before its bytes are read, and returns only the positions that passed every
 * test.
 */
#include "testing/disk_fixed_records.h"

#include <set>

namespace testing_support {

std::vector<std::uint32_t> walk_disk_deleted_chain(DiskBytes file, const DiskHeader& h, std::uint32_t data_offset,
                                                   const DiskRecordPlacement& placement, const std::string& where,
                                                   DiskFindings& findings) {
  std::vector<std::uint32_t> chain;
  std::set<std::uint32_t> seen;
  for (std::uint32_t position = h.deleted_head; position != 0;) {
    const std::string here = where + ", deleted record " + disk_hex(position);
    if (!seen.insert(position).second) {
      findings.add(here, "reached twice: the deleted chain loops");
      break;
    }
    if (!placement(position, here, findings)) break;
    const std::uint64_t mark = std::uint64_t{position} + data_offset;
    std::uint32_t next = 0;
    // Reading the link first also proves that file[mark] is in bounds, since the link lies just
    // after it. With position 0x200 and data offset 18, the mark is at 0x212 and the link at 0x213
    // to 0x216.
    if (!disk_le32(file, mark + 1, next)) {
      findings.add(here, "mark runs past the end of the file");
      break;
    }
    if (file[mark] != 0xFF) {
      findings.add(here, "first byte " + disk_hex(file[mark]) + ", not 0xff");
      break;
    }
    chain.push_back(position);
    position = next;
  }
  return chain;
}

}  // namespace testing_support
