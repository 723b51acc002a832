// The table that finds a node buffer again by (file number, node position).
//
// Open addressing with linear probing: a slot holds the key and the buffer,
// so a lookup reads the slots from the key's home on, usually one cache
// line, and never touches a buffer that is not the one wanted. The table has
// at least twice as many slots as the buffers it can hold (a power of two),
// so runs of taken slots stay short; a removal shifts the run's later
// entries back rather than leaving markers, so lookups never slow down with
// the buffers' turnover.
#pragma once

#include <cstdint>
#include <memory>

struct trebuf;

namespace isam {

class node_table {
 public:
  node_table() = default;
  node_table(const node_table&) = delete;
  node_table& operator=(const node_table&) = delete;

  // Makes an empty table for up to `entries` keys (at least 1), dropping any
  // it held.
  // Returns: false when memory is lacking (the table then holds nothing and
  // has no slots).
  bool reset(std::uint32_t entries);

  // Returns: the number of slots (a power of two, 0 before reset).
  std::uint32_t slots() const { return slots_ ? mask_ + 1 : 0; }

  // Returns: the keys entered.
  std::uint32_t size() const { return size_; }

  // Returns: the slot a key's probe starts at; 0 when the table has no slots.
  std::uint32_t home(int filno, std::uint32_t node) const {
    if (!slots_) return 0;
    // Fibonacci hashing of the whole key: a file's nodes lie a node size
    // apart, and those of several files at the same offsets, so the low bits
    // of the key alone would crowd a few runs.
    const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(filno)} << 32) | node;
    return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // Returns: the buffer entered under the key, nullptr when none.
  // Inline: every node request of a tree walk asks it.
  trebuf* find(int filno, std::uint32_t node) const {
    if (!slots_ || node == 0) return nullptr;
    const slot& s = slots_[probe(filno, node)];
    return s.node != 0 ? s.buffer : nullptr;
  }

  // Enters `buffer` under the key; a buffer entered under the same key
  // before is no longer found.
  // Requires: a table with slots, fewer keys entered than reset's `entries`
  // unless the key is entered already.
  // Returns: the buffer that was entered under the key, nullptr when none.
  trebuf* insert(int filno, std::uint32_t node, trebuf* buffer);

  // Removes the key when `buffer` is the one entered under it.
  // Returns: whether it was.
  bool erase(int filno, std::uint32_t node, const trebuf* buffer);

  // Removes every key.
  void clear();

 private:
  struct slot {
    std::uint32_t node = 0;   // 0 = free: node 0 is never a node's position
    std::int32_t filno = 0;
    trebuf* buffer = nullptr;
  };

  // The slot of the key, or the free slot that ends its run.
  std::uint32_t probe(int filno, std::uint32_t node) const {
    std::uint32_t at = home(filno, node);
    while (slots_[at].node != 0 && (slots_[at].node != node || slots_[at].filno != filno)) at = (at + 1) & mask_;
    return at;
  }

  std::unique_ptr<slot[]> slots_;
  std::uint32_t mask_ = 0;    // slots - 1
  int shift_ = 64;            // 64 - log2(slots): the hash's top bits pick the home
  std::uint32_t size_ = 0;
};

}  // namespace isam
