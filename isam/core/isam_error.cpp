/*
 * Notes an ISAM error and its file number in the current instance.
 */
#include "isam/core/isam_error.h"

#include <cstdint>

#include "isam/core/instance.h"

int ierr(int error, int filno) {
  if (ixWNGV != nullptr) {
    ixWNGV->isam_err = static_cast<int16_t>(error);
    ixWNGV->isam_fil = static_cast<int16_t>(filno);
  }
  return error;
}
