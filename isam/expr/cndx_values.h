// Internal to the evaluator: texts as the evaluator sees them, field reads
// and the text functions.
#pragma once

#include <cstdint>
#include <span>

#include "isam/expr/cndx_eval.h"
#include "isam/expr/field_catalog.h"

namespace isam::expr {

// A text on the evaluator's stack. readable >= length counts the bytes that
// may be read from p on: up to the record's end for a field, the text and
// its terminating zero for a constant. Comparisons that look one byte past
// a text read 0 there when that byte is not readable.
struct CndxText {
  const std::uint8_t* p = nullptr;
  std::uint32_t length = 0;
  std::uint32_t readable = 0;
};

struct CndxFieldValue {
  std::int16_t expr_class = kClassNone;
  std::uint32_t word = 0;
  double real = 0.0;
  CndxText text;
};

// Value of field k of the record. kEvalOK, kEvalNoRecord, or kEvalBadField
// (no layout, k outside it, a type without a value, or the field beyond the
// record's end). A text field is cut at the record's end.
std::int16_t cndx_read_field(std::span<const std::uint8_t> record, const FieldCatalog* layout,
                             std::uint32_t k, CndxFieldValue* out);

// strcmp and stricmp: -1, 0 or 1; a shorter text is less whatever its bytes.
std::int32_t StrComp(const CndxText& a, const CndxText& b, bool fold_case);
// strncmp and strnicmp over at most n positions: -1, 0 or 1.
std::int32_t StrNComp(const CndxText& a, const CndxText& b, std::int32_t n, bool fold_case);
// memcmp of n bytes as unsigned values: negative, 0 or positive.
std::int32_t runMemoryCompare(const CndxText& a, const CndxText& b, std::int32_t n);
// atoi and atol: the text read as a decimal integer, held to 32 bits; 0 for
// texts longer than 126 bytes.
std::int32_t cndx_atol(const CndxText& t);
// atof: the text read as a real; 0.0 for texts longer than 126 bytes.
double cndx_atof(const CndxText& t);

}  // namespace isam::expr
