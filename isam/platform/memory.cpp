/*
 * Hands out zeroed heap blocks and keeps their addresses in one process-wide set, which decides on
 * release whether a pointer may reach free.
 */
#include "isam/platform/memory.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <unordered_set>

namespace {

// Built on first use, so allocations made during static initialisation find it ready.
std::unordered_set<void*>& live_blocks() {
  static std::unordered_set<void*> blocks;
  return blocks;
}

}  // namespace

void* memoryMac(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0) return nullptr;
  if (count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  void* p = std::calloc(count, size);
  if (p == nullptr) return nullptr;
  // Recording a block can itself run out of memory; the block is then given back, since
  // memoryfreeMac would ignore an unrecorded one.
  try {
    live_blocks().insert(p);
  } catch (const std::bad_alloc&) {
    std::free(p);
    return nullptr;
  }
  return p;
}

void* mballc(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0) return memoryMac(1, 1);
  return memoryMac(count, size);
}

void memoryfreeMac(void* p) {
  if (p == nullptr) return;
  if (live_blocks().erase(p) == 0) return;
  std::free(p);
}

void mbfren(void** p) {
  if (p == nullptr) return;
  memoryfreeMac(*p);
  *p = nullptr;
}

bool ixmemlive(const void* p) {
  return p != nullptr && live_blocks().count(const_cast<void*>(p)) != 0;
}

void* ixsysalloc(std::size_t size) {
  if (size == 0) return nullptr;
  return std::calloc(1, size);
}

void ixsysfree(void* p) { std::free(p); }
