/*
 * Follows the next links from the anchor, checking each resource against the one before it, until
 * a link names the anchor again. A header that can't be read, lacks the mark, is refused by the
 * placement or was already visited stops the walk; other findings let it go on. The anchor's own
 * previous link can be judged only after the circle closes.
 */
#include "testing/disk_resources.h"

#include <algorithm>
#include <set>
#include <utility>

namespace testing_support {

namespace {

constexpr std::uint32_t kAnchorUsed = 9;  // type, number and an empty name

bool read_resource(DiskBytes file, std::uint32_t position, DiskResource& r, std::uint16_t& marker) {
  if (!disk_holds(file, position, kDiskResourceHeader)) return false;
  const std::uint8_t* p = file.data() + position;
  marker = codec::load_le16(p);
  r.position = position;
  r.space = codec::load_le32(p + 2);
  r.used = codec::load_le32(p + 6);
  r.owner = codec::load_le32(p + 10);
  r.next = codec::load_le32(p + 14);
  r.previous = codec::load_le32(p + 18);
  r.type = codec::load_le32(p + 22);
  r.number = codec::load_le32(p + 26);
  return true;
}

}  // namespace

std::vector<DiskResource> walk_disk_resources(DiskBytes file, std::uint32_t anchor, std::uint32_t owner,
                                              const DiskResourcePlacement& placement, const std::string& where,
                                              DiskFindings& findings) {
  std::vector<DiskResource> chain;
  // Catches a loop that bypasses the anchor, such as A, B, C and back to B, which would never end.
  std::set<std::uint32_t> seen;
  std::uint32_t position = anchor;
  bool closed = false;
  for (;;) {
    const std::string here = where + ", resource " + disk_hex(position);
    if (!seen.insert(position).second) {
      findings.add(here, "reached twice without returning to the anchor");
      break;
    }
    DiskResource r;
    std::uint16_t marker = 0;
    if (!read_resource(file, position, r, marker)) {
      findings.add(here, "header runs past the end of the file");
      break;
    }
    if (marker != kDiskResourceMark) {
      findings.add(here, "marker " + disk_hex(marker) + ", not 0xfefe");
      break;
    }
    if (!placement(r, here, findings)) break;
    // Widened to 64 bits so that a huge used count can't wrap past the test; 9 used bytes need a
    // space of 31.
    if (std::uint64_t{kDiskResourceHeaderProper} + r.used > r.space)
      findings.add(here, "used " + std::to_string(r.used) + " bytes overrun its space of " + std::to_string(r.space));
    if (r.owner != owner) findings.add(here, "owner " + std::to_string(r.owner) + ", file's ordinal " + std::to_string(owner));
    const std::uint64_t name_at = std::uint64_t{position} + kDiskResourceHeader;
    const std::uint64_t data_end = std::uint64_t{position} + kDiskResourceHeaderProper + r.used;
    // The order matters: the first two tests keep the range non-empty and inside the file before
    // it is searched. With 9 used bytes, the range from offset 30 to 31 has room for just the
    // terminator.
    const bool named = r.used >= kAnchorUsed && data_end <= file.size() &&
                       std::find(file.begin() + name_at, file.begin() + data_end, 0) != file.begin() + data_end;
    if (!named) findings.add(here, "no terminated name within its used bytes");
    const std::uint32_t expected_previous = chain.empty() ? 0 : chain.back().position;
    if (chain.empty()) {
      if (r.type != 0 || r.number != 0 || r.used != kAnchorUsed)
        findings.add(here, "anchor is type " + std::to_string(r.type) + " number " + std::to_string(r.number) +
                               " with " + std::to_string(r.used) + " bytes, not 0, 0, 9");
    } else {
      if (r.previous != expected_previous)
        findings.add(here, "previous link " + disk_hex(r.previous) + ", chain came from " + disk_hex(expected_previous));
      // Type decides first, so (2, 9) may stand before (3, 1). The reference must not be used
      // after the push_back below, which can move the elements.
      const DiskResource& before = chain.back();
      if (std::pair(before.type, before.number) >= std::pair(r.type, r.number))
        findings.add(here, "(" + std::to_string(r.type) + ", " + std::to_string(r.number) +
                               ") not above the resource before it");
    }
    chain.push_back(r);
    // An anchor that links to itself closes the circle at once, as a chain of one.
    if (r.next == anchor) {
      closed = true;
      break;
    }
    position = r.next;
  }
  if (closed && chain.front().previous != chain.back().position)
    findings.add(where + ", resource " + disk_hex(anchor),
                 "anchor's previous link " + disk_hex(chain.front().previous) + ", last resource is " +
                     disk_hex(chain.back().position));
  return chain;
}

}  // namespace testing_support
