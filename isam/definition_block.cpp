/*
 * Hands out one process-wide definition block: the one last set, or a built-in whose operations
 * fail with an error through uerr.
 */
#include "isam/definition_block.h"

#include <new>

#include "isam/errors.h"
#include "isam/registry.h"

namespace {

class no_block final : public ixdefblock {
 public:
  int read_slot(int, int, ixslotimage&) override { return uerr(IX_RES_NOT_ENABLED); }
  int write_slot(int, int, std::span<const std::uint8_t>, std::uint32_t) override {
    return uerr(IX_RES_NOT_ENABLED);
  }
  int enable_resources(int) override { return uerr(IX_NOT_SUPPORTED); }
};

// Not owned: replacing it deletes nothing, so a block must outlive its use here.
ixdefblock* g_block = nullptr;

}  // namespace

bool ixslotalloc(ixslotimage& out, std::uint32_t length) {
  out.bytes.reset();
  out.length = 0;
  if (length == 0) return true;
  // The trailing parentheses zero the bytes; a failed allocation leaves the image empty.
  out.bytes.reset(new (std::nothrow) std::uint8_t[length]());
  if (out.bytes == nullptr) return false;
  out.length = length;
  return true;
}

ixdefblock& ixdefblk_builtin() {
  static no_block block;
  return block;
}

ixdefblock& ixdefblk() { return g_block != nullptr ? *g_block : ixdefblk_builtin(); }

void ixsetdefblk(ixdefblock* block) { g_block = block; }
