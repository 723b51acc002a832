// Copies of the bytes a holding file's disk holds under its first held
// change of a page, a node or a header (isam/control/held_writes.h), so
// that forgetting the held writes can put them back instead of reading
// the disk again.
//
// Invariants:
// - A copy is keyed by what it is a copy of (its kind) and its position;
//   the first copy of a key stays: later ones come after a change.
// - The copies together stay within a budget; past it a copy is refused
//   and the caller reads the disk as it would without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/control/slot_table.h"

// What a kept copy is of: the engine keeps one of each at a position.
enum class ixkeptkind : uint8_t { page, node, header };

class ixkeptbytes {
 public:
  // Keeps `length` bytes of `bytes` as those of (`kind`, `position`).
  // Returns: false when the key is kept already, the budget would be
  // passed or memory is lacking (nothing kept then).
  bool add(ixkeptkind kind, uint32_t position, const void* bytes, uint32_t length);

  // True when (`kind`, `position`) is kept.
  bool has(ixkeptkind kind, uint32_t position) const;

  // The bytes kept for (`kind`, `position`) and their count in *length;
  // nullptr when none are. Valid until the next add or clear.
  const uint8_t* find(ixkeptkind kind, uint32_t position, uint32_t* length) const;

  // Forgets every copy, keeping the memory for the next ones.
  void clear();

  // The bytes all copies may take.
  static constexpr std::size_t kBudget = std::size_t{16} << 20;

 private:
  struct copy {
    std::size_t at;
    uint32_t length;
  };
  static uint64_t key(ixkeptkind kind, uint32_t position) {
    return (uint64_t{static_cast<uint8_t>(kind)} << 32) | position;
  }

  // Vectors kept across clears: a transaction's copies allocate nothing
  // once they have grown.
  ixslottable<uint64_t> index_;   // key -> its copy in copies_
  std::vector<copy> copies_;
  std::vector<uint8_t> bytes_;
};
