/*
 * Keeps the choice of block layer for the whole program in one pointer, where null stands for the
 * built-in layer, and allocates the zeroed images in which slot contents are handed over.
 */
#include "isam/store/definition_block.h"

#include <new>

#include "isam/store/definition_file.h"

namespace {

ixdefblock* g_block = nullptr;

}  // namespace

bool ixslotalloc(ixslotimage& out, std::uint32_t length) {
  out.bytes.reset();
  out.length = 0;
  if (length == 0) return true;
  out.bytes.reset(new (std::nothrow) std::uint8_t[length]());
  if (out.bytes == nullptr) return false;
  out.length = length;
  return true;
}

ixdefblock& ixdefblk_builtin() { return ixdefblk_file(); }

ixdefblock& ixdefblk() { return g_block != nullptr ? *g_block : ixdefblk_builtin(); }

void ixsetdefblk(ixdefblock* block) { g_block = block; }
