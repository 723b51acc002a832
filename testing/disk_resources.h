// The resource chain of one engine file: a circular, doubly linked list of
// 30-byte little-endian resource headers starting at the anchor (header
// offset 12), kept in ascending (type, number) order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/disk_bytes.h"

namespace testing_support {

inline constexpr std::uint16_t kDiskResourceMark = 0xFEFE;      // record marker of a resource
inline constexpr std::uint32_t kDiskResourceHeaderProper = 22;  // marker, space, used, owner and the links
inline constexpr std::uint32_t kDiskResourceHeader = 30;        // the header proper, type and number

struct DiskResource {
  std::uint32_t position = 0;
  std::uint32_t space = 0;  // bytes reserved, header included
  std::uint32_t used = 0;   // data bytes after the first 22
  std::uint32_t owner = 0;
  std::uint32_t next = 0;
  std::uint32_t previous = 0;
  std::uint32_t type = 0;
  std::uint32_t number = 0;
};

// Checks that a resource may stand where it is (inside the file, in a record
// of its own); reports and returns false when the walk must stop.
using DiskResourcePlacement = std::function<bool(const DiskResource&, const std::string& where, DiskFindings&)>;

// Walks the chain from the anchor: every header carries 0xFEFE, its used
// bytes fit its space and hold a terminated name, its owner is the file's
// ordinal, its previous link names the resource before it, the first is the
// anchor (type 0, number 0, 9 bytes, no name) and the rest ascend strictly.
// Returns the resources read, anchor first.
std::vector<DiskResource> walk_disk_resources(DiskBytes file, std::uint32_t anchor, std::uint32_t owner,
                                              const DiskResourcePlacement& placement, const std::string& where,
                                              DiskFindings& findings);

}  // namespace testing_support
