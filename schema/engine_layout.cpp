#include "schema/engine_layout.h"

#include <iterator>
#include <span>

#include "schema/member_layouts.h"

namespace schema {
namespace {

static_assert(std::size(kTransListLayoutRows) == kTransListLayoutRowCount);

// Fills rows from the neutral ones, one name each; false when a name is missing.
bool fillRows(std::span<const LayoutRow> from, DATOBJ* rows, std::int16_t* rowCount, FieldNameCursor& names) {
  *rowCount = 0;
  for (const LayoutRow& row : from) {
    const char* name = nullptr;
    if (!takeFieldName(names, &name)) return false;
    rows[*rowCount] = DATOBJ{name, 0, row.type, row.length, 0};
    ++*rowCount;
  }
  return true;
}

}  // namespace

bool CreateLayoutStructure(int n, std::int16_t* rowCount, DATOBJ* rows, FieldNameCursor& names,
                           bool skipFillerName, const MEMFCBInit& init) {
  LayoutStructure layout;
  buildLayoutRows(n, init.fRecordLength, skipFillerName, layout);
  if (!fillRows({layout.rows, static_cast<std::size_t>(layout.rowCount)}, rows, rowCount, names)) return false;
  // The filler name is passed over only where there is a list to pass over.
  if (layout.namesTaken > layout.rowCount && names.next != nullptr) {
    const char* filler = nullptr;
    return takeFieldName(names, &filler);
  }
  return true;
}

bool CreateTransListLayout(DATOBJ (&rows)[kTransListLayoutRowCount], FieldNameCursor& names) {
  std::int16_t count = 0;
  return fillRows(kTransListLayoutRows, rows, &count, names);
}

}  // namespace schema
