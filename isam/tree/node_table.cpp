#include "isam/tree/node_table.h"

#include <new>

namespace isam {

namespace {

constexpr std::uint32_t kMinSlots = 8;
constexpr std::uint32_t kMaxSlots = 1u << 31;

}  // namespace

bool node_table::reset(std::uint32_t entries) {
  slots_.reset();
  mask_ = 0;
  shift_ = 64;
  size_ = 0;
  std::uint32_t count = kMinSlots;
  int bits = 3;
  while (count < kMaxSlots && count / 2 < entries) {
    count *= 2;
    ++bits;
  }
  if (count / 2 < entries) return false;
  slots_.reset(new (std::nothrow) slot[count]);
  if (!slots_) return false;
  mask_ = count - 1;
  shift_ = 64 - bits;
  return true;
}

trebuf* node_table::insert(int filno, std::uint32_t node, trebuf* buffer) {
  if (!slots_ || node == 0) return nullptr;
  slot& s = slots_[probe(filno, node)];
  trebuf* before = s.node != 0 ? s.buffer : nullptr;
  if (before == nullptr) ++size_;
  s.node = node;
  s.filno = filno;
  s.buffer = buffer;
  return before;
}

bool node_table::erase(int filno, std::uint32_t node, const trebuf* buffer) {
  if (!slots_ || node == 0) return false;
  std::uint32_t hole = probe(filno, node);
  if (slots_[hole].node == 0 || slots_[hole].buffer != buffer) return false;
  --size_;
  // Backward shift: every later entry of the run whose home does not lie
  // cyclically in (hole, at] moves into the hole, so each key stays
  // reachable from its home without a gap.
  for (std::uint32_t at = (hole + 1) & mask_; slots_[at].node != 0; at = (at + 1) & mask_) {
    const std::uint32_t want = home(slots_[at].filno, slots_[at].node);
    if (((at - want) & mask_) >= ((at - hole) & mask_)) {
      slots_[hole] = slots_[at];
      hole = at;
    }
  }
  slots_[hole] = slot{};
  return true;
}

void node_table::clear() {
  for (std::uint32_t i = 0; slots_ && i <= mask_; ++i) slots_[i] = slot{};
  size_ = 0;
}

}  // namespace isam
