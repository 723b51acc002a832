#pragma once

#include <cstdint>

#include "dmtypes/member_file_init.h"
#include "isam/store/isam_definition.h"
#include "schema/field_name_list.h"
#include "schema/layout_structure.h"

namespace schema {

// Rows of the transaction-list member "trnpr".
inline constexpr int kTransListLayoutRowCount = 6;

// Builds the engine's layout rows of member file n over the client's names:
// the rows of buildLayoutRows for the record size of `init`, each taking the
// next name of `names` (null names when the cursor has no list), and with
// skipFillerName the filler name of a one-layout file without a filler row
// passed over. `rows` has room for kMaxLayoutRows; *rowCount receives the
// count. The rows point into the list, which must outlive them. False when
// the list ends (or reaches the member end tag) before the member's last
// name; *rowCount and `names` then stand where the walk stopped.
bool CreateLayoutStructure(int n, std::int16_t* rowCount, DATOBJ* rows, FieldNameCursor& names,
                           bool skipFillerName, const MEMFCBInit& init);

// The six rows of "trnpr" over the next six names; false as above.
bool CreateTransListLayout(DATOBJ (&rows)[kTransListLayoutRowCount], FieldNameCursor& names);

}  // namespace schema
