/*
 * Keeps the current-instance pointer and the error accessors that work without one; uerr stores 16
 * bits but returns the code whole.
 */
#include "isam/core/instance.h"

#include "isam/core/errors.h"
#include "isam/core/registry.h"

ixinstblk* ixWNGV = nullptr;

int ixerror() { return ixWNGV != nullptr ? ixWNGV->uerr_cod : IX_NOT_INITIALISED; }

ixplatstate* ixplatcur() { return ixWNGV != nullptr ? &ixWNGV->plat : nullptr; }

int uerr(int code) {
  if (ixWNGV != nullptr) ixWNGV->uerr_cod = static_cast<int16_t>(code);
  return code;
}

void ixrelease(ixinstblk& inst, ixreleaseslot slot) {
  if (ixreleasefn release = inst.releases[slot]) release(inst);
}

ixinstblk::~ixinstblk() {
  // Runs before any member is destroyed, so release functions can still use the pools.
  for (int slot = 0; slot < IX_RELEASE_SLOTS; ++slot) ixrelease(*this, static_cast<ixreleaseslot>(slot));
}
