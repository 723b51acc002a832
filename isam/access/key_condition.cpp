/*
 * Both functions only choose which file's condition set applies; evaluation and lookup stay with
 * the condition-index routines they call.
 */
#include "isam/access/key_condition.h"

#include "isam/access/cond_index.h"
#include "isam/control/file_control.h"

int ixkeycondition(int filno, const ixkeyrow& row, const uint8_t* record, uint32_t length) {
  const uint16_t held = row.key_flags & (IX_KEYF_STORED_COND | IX_KEYF_TEMP_COND);
  if (held == 0) return 1;
  const wfils* owner = ixfcbat(held == IX_KEYF_TEMP_COND ? filno : row.data_file);
  // An owner that is not found passes a null set on, leaving the evaluator to answer.
  return ixevalcidx(owner == nullptr ? nullptr : owner->conditions.get(), row.key_number, record, length);
}

bool ixcondheld(int datfile, int key_number) { return ixchkcidx(datfile, key_number) != 0; }
