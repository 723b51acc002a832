// The 18-byte header that starts every index node on disk.
//
// Disk layout (little-endian):
//   0 u32 successor      right sibling on the same level, 0 = rightmost
//   4 u32 predecessor    left sibling (leaves only), kReleasedNode = released
//   8 u16 entry count
//  10 u16 bytes of the entry area in use
//  12 u16 exception count (0 in every node this engine writes)
//  14 u16 zero
//  16 u8  member number of the owning index
//  17 u8  leaf flag: 1 leaf, 0 non-leaf
#pragma once

#include <cstdint>

namespace isam {

inline constexpr int kNodeHeaderSize = 18;

// A predecessor of all ones marks a node given back by a writer; every walk
// that meets one starts again from the root.
inline constexpr std::uint32_t kReleasedNode = 0xFFFFFFFF;

struct node_header {
  std::uint32_t successor = 0;
  std::uint32_t predecessor = 0;
  std::uint16_t entry_count = 0;
  std::uint16_t bytes_used = 0;
  std::uint16_t exception_count = 0;
  std::uint16_t zero = 0;
  std::uint8_t member = 0;
  std::uint8_t leaf = 0;
};

// Disk order to host order: reads kNodeHeaderSize bytes at disk.
node_header rev_nhdr(const std::uint8_t* disk);

// Host order to disk order: writes kNodeHeaderSize bytes at disk.
void rev_nhdr(const node_header& host, std::uint8_t* disk);

}  // namespace isam
