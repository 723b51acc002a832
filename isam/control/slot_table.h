// An open-addressed table from keys to 32-bit values, for the engine's
// per-transaction maps: once its vectors have grown, filling it again
// after a clear allocates nothing, and a clear costs the slots used, not
// the table's size.
//
// Invariants:
// - A slot is free exactly when its value is kNone, so kNone is never a
//   value the table holds.
// - At most half the slots are used, so a probe always ends at a free one.
// - Growth is all or nothing: a failed allocation leaves the table as it
//   was (callers that survive a lack of memory rely on it).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Key>
class ixslottable {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The value of `key`; kNone when the table has none.
  uint32_t get(Key key) const {
    if (table_.empty()) return kNone;
    return table_[place(table_, key)].value;
  }

  // The value of `key` for the caller to set: kNone when the key is new,
  // and then the caller must store a value other than kNone before the
  // next call. Valid until the next put or clear.
  // Throws: std::bad_alloc when the table must grow and cannot (it is
  // unchanged then).
  uint32_t& put(Key key) {
    if ((used_.size() + 1) * 2 > table_.size()) grow();
    slot& s = table_[place(table_, key)];
    if (s.value == kNone) {
      s.key = key;
      // Never reallocates: grow reserved room for every slot it may use.
      used_.push_back(static_cast<uint32_t>(&s - table_.data()));
    }
    return s.value;
  }

  bool empty() const { return used_.empty(); }

  // Forgets every key, keeping the memory.
  void clear() {
    for (uint32_t i : used_) table_[i].value = kNone;
    used_.clear();
  }

 private:
  struct slot {
    Key key{};
    uint32_t value = kNone;
  };

  // The slot of `key` in `table`: its own, or the free one where it would go.
  // The start is the product's top bits: keys are often positions on page
  // or node boundaries, whose low bits a product leaves zero.
  static std::size_t place(const std::vector<slot>& table, Key key) {
    const std::size_t mask = table.size() - 1;
    const int bits = std::countr_zero(table.size());
    std::size_t i = static_cast<std::size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (table[i].value != kNone && table[i].key != key) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<slot> bigger(std::max<std::size_t>(64, table_.size() * 2));
    std::vector<uint32_t> used;
    used.reserve(bigger.size() / 2);
    for (uint32_t i : used_) {
      const std::size_t at = place(bigger, table_[i].key);
      bigger[at] = table_[i];
      used.push_back(static_cast<uint32_t>(at));
    }
    table_.swap(bigger);
    used_.swap(used);
  }

  std::vector<slot> table_;      // a power of two in size, or empty
  std::vector<uint32_t> used_;   // the slots in use
};
