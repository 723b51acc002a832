// The ISAM level's error: a number beside the engine error, with the file
// number it concerns, left by every ISAM operation (0 = success).
#pragma once

#include <cstdint>

#include "isam/core/instance.h"

// Sets the current instance's ISAM error and its file number; with no
// instance current it sets nothing. Inline: every ISAM call sets it several
// times over, and the call cost more than the two stores.
// Returns: `error`.
inline int ierr(int error, int filno) {
  if (ixWNGV != nullptr) {
    ixWNGV->isam_err = static_cast<int16_t>(error);
    ixWNGV->isam_fil = static_cast<int16_t>(filno);
  }
  return error;
}
