/*
 * Appends each copy's bytes to one shared array and records their offset and length, with an index
 * leading from kind and position to that record; copies go only all together, so offsets and
 * record numbers hold until then.
 */
#include "isam/control/kept_bytes.h"

#include <new>

bool ixkeptbytes::add(ixkeptkind kind, uint32_t position, const void* bytes, uint32_t length) {
  // A copy that fills the budget exactly is still taken.
  if (bytes_.size() + length > kBudget) return false;
  const uint64_t k = key(kind, position);
  if (index_.get(k) != decltype(index_)::kNone) return false;
  const std::size_t at = bytes_.size();
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Each step undoes the ones before when memory runs out, so a refused
  // copy leaves nothing behind.
  try {
    bytes_.insert(bytes_.end(), p, p + length);
    copies_.push_back(copy{at, length});
  } catch (const std::bad_alloc&) {
    // Shrinking allocates nothing, so the undo cannot itself run out of memory.
    bytes_.resize(at);
    return false;
  }
  try {
    index_.put(k) = static_cast<uint32_t>(copies_.size() - 1);
  } catch (const std::bad_alloc&) {
    copies_.pop_back();
    bytes_.resize(at);
    return false;
  }
  return true;
}

bool ixkeptbytes::has(ixkeptkind kind, uint32_t position) const {
  return index_.get(key(kind, position)) != decltype(index_)::kNone;
}

const uint8_t* ixkeptbytes::find(ixkeptkind kind, uint32_t position, uint32_t* length) const {
  const uint32_t i = index_.get(key(kind, position));
  if (i == decltype(index_)::kNone) return nullptr;
  *length = copies_[i].length;
  // Records hold offsets, not pointers, because the array may move as it grows.
  return bytes_.data() + copies_[i].at;
}

void ixkeptbytes::clear() {
  index_.clear();
  copies_.clear();
  bytes_.clear();
}
