#include "isam/core/instance.h"

#include "isam/access/cond_set.h"
#include "isam/access/isam_tables.h"
#include "isam/control/file_control.h"
#include "isam/core/registry.h"
#include "isam/tree/node_buffer.h"

ixinstblk* ixWNGV = nullptr;

int uerr(int code) {
  if (ixWNGV != nullptr) ixWNGV->uerr_cod = static_cast<int16_t>(code);
  return code;
}

ixinstblk::~ixinstblk() {
  ixfcbfree(*this);
  ixnodfree(*this);
  ixisamdrop(*this);
  delete cond_stack;
}
