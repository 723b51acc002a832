#include "schema/layout_structure.h"

#include "schema/member_files.h"

namespace schema {
namespace {

// Past the limit a row is dropped and takes no name.
void addRow(LayoutStructure& out, LayoutRow row) {
  if (out.rowCount >= kMaxLayoutRows) return;
  out.rows[out.rowCount++] = row;
  ++out.namesTaken;
}

}  // namespace

void buildLayoutRows(int n, std::uint32_t recordSize, bool skipFillerName, LayoutStructure& out) {
  out.rowCount = 0;
  out.namesTaken = 0;
  for (const LayoutRow& row : kRecordHeaderRows) addRow(out, row);
  if (!isMemberFileNumber(n)) return;

  for (const LayoutRun& run : memberLayoutRuns(n))
    for (int k = 0; k < run.repeat; ++k) addRow(out, {run.type, run.length});

  // The remainder is cut to 16 bits as the stored row length is.
  const std::uint32_t declared = declaredLayoutBytes(n);
  const auto remainder = static_cast<std::uint16_t>(recordSize - declared);
  switch (memberLayoutClass(n)) {
    case LayoutClass::kOneLayout:
      if (recordSize > declared)
        addRow(out, {kBytes, remainder});
      else if (skipFillerName)
        ++out.namesTaken;
      break;
    case LayoutClass::kSeveralKinds:
      addRow(out, {kBytes, remainder});
      break;
    case LayoutClass::kVariable:
      break;
  }
}

}  // namespace schema
