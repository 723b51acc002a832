#include "isam/control/kept_bytes.h"

#include <new>

bool ixkeptbytes::add(ixkeptkind kind, uint32_t position, const void* bytes, uint32_t length) {
  if (bytes_.size() + length > kBudget) return false;
  try {
    const auto [it, added] = copies_.try_emplace(key(kind, position), copy{bytes_.size(), length});
    if (!added) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    try {
      bytes_.insert(bytes_.end(), p, p + length);
    } catch (const std::bad_alloc&) {
      copies_.erase(it);
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ixkeptbytes::has(ixkeptkind kind, uint32_t position) const {
  return !copies_.empty() && copies_.contains(key(kind, position));
}

const uint8_t* ixkeptbytes::find(ixkeptkind kind, uint32_t position, uint32_t* length) const {
  if (copies_.empty()) return nullptr;
  const auto it = copies_.find(key(kind, position));
  if (it == copies_.end()) return nullptr;
  *length = it->second.length;
  return bytes_.data() + it->second.at;
}

void ixkeptbytes::clear() {
  copies_.clear();
  bytes_.clear();
}
