#pragma once

#include <cstdint>
#include <span>

#include "schema/record_plans.h"

namespace schema {

// The fix-up's work on a record's bytes, in the phases DMAlterRec runs them.
// None of these allocates or fails; each touches only bytes inside the span.

// Phase 1: converts the bit-field areas and multi-bit fields of `plan`
// toward file layout (toFile) or toward host layout. The two directions are
// exact inverses. Requires record.size() >= plan.reach.
void convertBitFields(std::span<std::uint8_t> record, const RecordPlan& plan, bool toFile);

// Phase 3: reverses each number of the plan's swap list; its own inverse.
// Requires record.size() >= plan.reach.
void swapTailNumbers(std::span<std::uint8_t> record, const RecordPlan& plan);

// Phase 2, toward file layout, in two steps so that the caller can grow the
// record between them: the number of CR bytes from textStart to the end
// (0 when textStart is negative or at or beyond the end) ...
std::uint32_t countCarriageReturns(std::span<const std::uint8_t> record, int textStart);

// ... then, in a record grown from `length` bytes by that count, an LF after
// every CR of the text, the bytes after it moved toward the end. Requires
// grown.size() == length + countCarriageReturns(first length bytes).
void insertLineFeeds(std::span<std::uint8_t> grown, std::uint32_t length, int textStart);

// Phase 2, toward host layout: removes every LF from textStart to the end,
// closing up the bytes after it, and returns how many it removed; the
// record's last bytes are then stale and the caller shrinks it by that many.
std::uint32_t removeLineFeeds(std::span<std::uint8_t> record, int textStart);

}  // namespace schema
