/*
 * Answers from the schema's member-file table, whose rows are walked from 1; only the member
 * definition also needs a current state, for its record length.
 */
#include "datamanager/member_file_defs.h"

#include <algorithm>

#include "datamanager/dm_global.h"
#include "schema/member_file_table.h"

bool dmGetMEMFCBInit(std::int16_t n, MEMFCBInit* out) {
  if (DMGVar == nullptr) return false;
  return schema::fillMEMFCBInit(n, DMGVar->GetDefRecSize(n), out);
}

void dmGetTransFileIsamFCBInit(IsamFCBInit* out) {
  if (out != nullptr) *out = schema::gTransFileIsamFCBInit;
}

std::int16_t dmGetMaxKeySize() {
  int longest = 0;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    const schema::MemberTableRow& row = schema::gMEMFCBInitList[n];
    // The cap keeps a larger count in the row from reading past the key lengths.
    const int indexes = std::min<int>(row.fIndexCount, kMaxIndexesPerFile);
    for (int k = 0; k < indexes; ++k) longest = std::max<int>(longest, row.fKeyLengths[k]);
  }
  return static_cast<std::int16_t>(longest + 4);
}

std::int16_t dmGetMaxZeroRecSize() {
  // 36 is the floor: rows of 20 and 30 still answer 36.
  int largest = 36;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    largest = std::max<int>(largest, schema::gMEMFCBInitList[n].fZeroRecSize);
  }
  return static_cast<std::int16_t>(largest);
}
