/*
 * Keeps the current instance pointer, mirrors each reported error into that instance, and releases
 * an instance's parts when it is destroyed.
 */
#include "isam/instance.h"

#include "isam/cond_set.h"
#include "isam/file_control.h"
#include "isam/isam_tables.h"
#include "isam/node_buffer.h"
#include "isam/registry.h"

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
