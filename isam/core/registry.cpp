/*
 * Keeps engine instances in a circular linked list reached through ixWNGV, which points at the
 * current block and is null while the ring is empty. Lookup, insertion and removal start from that
 * pointer, and removal relies on the predecessor that the search hands back together with the
 * block.
 */
#include "isam/core/registry.h"

#include <cstring>
#include <new>

#include "isam/core/errors.h"

namespace {

bool same_name(const ixinstblk* inst, const char* name) {
  return std::strncmp(inst->name, name, IX_NAME_SIZE - 1) == 0;
}

// The instance called `name` and the one before it in the ring.
struct found_instance {
  ixinstblk* block = nullptr;
  ixinstblk* previous = nullptr;
};

found_instance find(const char* name) {
  if (ixWNGV == nullptr || name == nullptr) return {};
  ixinstblk* prev = ixWNGV;
  ixinstblk* cur = ixWNGV->next;
  // The walk starts behind the current block and tests that block last, so a ring of one is still
  // tested once, with the block as its own predecessor.
  do {
    if (same_name(cur, name)) return {cur, prev};
    prev = cur;
    cur = cur->next;
  } while (prev != ixWNGV);
  return {};
}

}  // namespace

unsigned long ixregistry_frees = 0;

int REGISAM(const char* name) {
  if (name == nullptr) name = "";
  if (find(name).block != nullptr) return IX_INSTANCE_EXISTS;
  auto* inst = new (std::nothrow) ixinstblk;
  if (inst == nullptr) return uerr(IX_NO_MEMORY);
  // The last byte of the name is not written here, so termination relies on the block starting
  // zeroed.
  std::strncpy(inst->name, name, IX_NAME_SIZE - 1);
  if (ixWNGV == nullptr) {
    inst->next = inst;
  } else {
    inst->next = ixWNGV->next;
    ixWNGV->next = inst;
  }
  ixWNGV = inst;
  return 0;
}

int SWTISAM(const char* name) {
  if (ixWNGV == nullptr) return IX_NO_INSTANCE;
  // Names are unique (REGISAM), and the instance asked for is most often
  // the current one already: every Data Manager call switches first.
  if (name != nullptr && same_name(ixWNGV, name)) return 0;
  found_instance f = find(name);
  if (f.block == nullptr) return IX_INSTANCE_UNKNOWN;
  ixWNGV = f.block;
  return 0;
}

int UNRISAM(const char* name) {
  if (ixWNGV == nullptr) return IX_NO_INSTANCE;
  found_instance f = find(name);
  if (f.block == nullptr) return IX_INSTANCE_UNKNOWN;
  // A block that links to itself is the last one and leaves the ring empty.
  if (f.block->next == f.block) {
    ixWNGV = nullptr;
  } else {
    f.previous->next = f.block->next;
    if (ixWNGV == f.block) ixWNGV = f.previous;
  }
  delete f.block;
  ++ixregistry_frees;
  return 0;
}

ixinstblk* GETISAM(const char* name) { return find(name).block; }

const char* WCHISAM() { return ixWNGV != nullptr ? ixWNGV->name : nullptr; }

const char* NXTISAM() {
  if (ixWNGV == nullptr) return nullptr;
  ixWNGV = ixWNGV->next;
  return ixWNGV->name;
}
