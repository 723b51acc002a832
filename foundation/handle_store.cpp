/*
 * Keeps each block's size in a record whose first member is the master pointer, so a Handle is the
 * record's own address and record_of only casts it back. A Handle therefore stays the same while
 * its block moves or goes. Resizing and reallocating obtain the new block before they change the
 * record, which keeps the old one in force when memory is short.
 */
#include "foundation/handle_store.h"

#include <new>

#include "foundation/heap_block.h"

namespace foundation {

namespace {

// The master pointer is the first member, so a Handle (its address) and the
// record's address are interconvertible.
struct HandleRecord {
  char* master;
  std::uint32_t size;
};

HandleRecord* record_of(char** h) { return reinterpret_cast<HandleRecord*>(h); }

}  // namespace

char** handle_new(std::uint32_t size, bool zero) {
  auto* rec = new (std::nothrow) HandleRecord{nullptr, 0};
  if (rec == nullptr) return nullptr;
  rec->master = static_cast<char*>(heap_block_alloc(size, zero));
  if (rec->master == nullptr) {
    delete rec;
    return nullptr;
  }
  rec->size = size;
  return &rec->master;
}

std::uint32_t handle_size(char** h) { return h == nullptr ? 0 : record_of(h)->size; }

bool handle_set_size(char** h, std::uint32_t size) {
  if (h == nullptr) return false;
  HandleRecord* rec = record_of(h);
  void* block = heap_block_resize(rec->master, size);
  if (block == nullptr) return false;
  rec->master = static_cast<char*>(block);
  rec->size = size;
  return true;
}

bool handle_reallocate(char** h, std::uint32_t size) {
  if (h == nullptr) return false;
  HandleRecord* rec = record_of(h);
  void* block = heap_block_alloc(size, true);
  if (block == nullptr) return false;
  heap_block_free(rec->master);
  rec->master = static_cast<char*>(block);
  rec->size = size;
  return true;
}

void handle_empty(char** h) {
  if (h == nullptr) return;
  HandleRecord* rec = record_of(h);
  heap_block_free(rec->master);
  // The NULL keeps a later handle_dispose from freeing the block twice and lets handle_set_size
  // start afresh from this Handle.
  rec->master = nullptr;
  rec->size = 0;
}

void handle_dispose(char** h) {
  if (h == nullptr) return;
  HandleRecord* rec = record_of(h);
  heap_block_free(rec->master);
  delete rec;
}

}  // namespace foundation
