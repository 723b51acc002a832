#pragma once

#include <cstdint>
#include <span>

#include "schema/field_types.h"

namespace schema {

// How a member file's layout ends after its own fields.
enum class LayoutClass : std::uint8_t {
  kOneLayout,     // fixed length: a filler row pads the layout to the record size
  kSeveralKinds,  // fixed length: a tail row whose real layout depends on the record kind
  kVariable,      // fixed part and variable part: no trailing row
};

// One layout row in neutral form: the engine's type code and the length it
// is given (the byte count for kBytes and kChars, 0 for every other type).
struct LayoutRow {
  std::uint16_t type;
  std::uint16_t length;
  friend bool operator==(const LayoutRow&, const LayoutRow&) = default;
};

// A run of equal rows of one member file's own fields.
struct LayoutRun {
  std::uint8_t member;
  std::uint16_t type;
  std::uint16_t length;
  std::uint8_t repeat;
};

// The four rows of the 16-byte record header that begin every layout.
inline constexpr LayoutRow kRecordHeaderRows[4] = {
    {kBytes, 8}, {kU32, 0}, {kU16, 0}, {kU16, 0}};

// The six rows of the transaction-list member "trnpr".
inline constexpr LayoutRow kTransListLayoutRows[6] = {
    {kBytes, 8}, {kU32, 0}, {kS16, 0}, {kS16, 0}, {kS32, 0}, {kBlob, 0}};

// The class of member file n; requires isMemberFileNumber(n).
LayoutClass memberLayoutClass(int n);

// The own rows of member file n after the header, in row order; empty for a
// number outside 1..47.
std::span<const LayoutRun> memberLayoutRuns(int n);

// Bytes declared by the header and the own rows of member file n (its fixed
// part for a variable file); kRecordHeaderSize outside 1..47.
std::uint32_t declaredLayoutBytes(int n);

}  // namespace schema
