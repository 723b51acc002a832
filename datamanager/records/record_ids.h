// Record and set identifiers: handed out from the counters of each member's
// zero record (zero_record.h), every value probed in its index first, so
// that a counter that has fallen behind (after a restore or a crash) costs
// probes and never yields a duplicate.
//
// Identifiers handed out lie in 1..kLastProbedID; a probe that would step
// past it goes on at 1. Every operation requires the owner's engine
// instance to be current and the block open; those that read or rewrite
// the zero record ask the current state (DMGVar) whether its transaction
// was aborted.
#pragma once

#include <cstdint>

#include "datamanager/members/mem_fcb.h"
#include "dmtypes/dm_error.h"

// Non-zero: record identifiers (index 1, counter at offset 20); 0: set
// identifiers (the member's set index, counter at offset 28).
using RecSetIDMode = std::int16_t;
inline constexpr RecSetIDMode kRecordIDMode = 1;
inline constexpr RecSetIDMode kSetIDMode = 0;

inline constexpr std::int32_t kLastProbedID = 2147483639;
// The value a probe never hands out: it steps from one below it to 1.
inline constexpr std::int32_t kIDWrapAt = 2147483640;

// The counter's offset in a zero-record image: kZeroRecNextRecordAt or kZeroRecNextSetAt.
std::uint32_t dmGetRecSetIDPtr(RecSetIDMode mode);
// The index the mode's identifiers lead: 1 for record identifiers; for set
// identifiers index 2 of members 7 and 8, 6 of 15, 20 of 32, else 0 (none).
std::int16_t dmGetRecSetIDIndex(const MEMFCB& block, RecSetIDMode mode);

// A counter as stored, read as the first candidate of a probe: 0, negative
// or kIDWrapAt and above count as 1 (a stored value outside the probe's
// range would be handed out as it is, or overflow as it steps).
std::int32_t dmCounterAsCandidate(std::int32_t stored);

// Reads the zero record, found by the block's zero-record name, into
// `buffer` (kZeroRecImageSize bytes). While the engine answers that it is
// locked (42) the read is tried again, 5 times in all. Any failure, 42 the
// fifth time included: kDMEngineCallFailed (kDMFnGetRecZRes,
// kIxFnRESREAD, e).
DMError dmGetRecZRes(MEMFCB& block, void* buffer);

// The first identifier at or after `id` (a candidate outside 1..kLastProbedID
// starts at 1) that the mode's index does not hold, in place. kDMAllIDsUsed
// (kDMFnUnusedRecID / kDMFnUnusedSetID) when the probe comes round to
// its start; kDMInternal (kDMFnNoSetIndex) for set identifiers of a
// member without set index; the lookups' other errors.
DMError dmGetUnusedRecID(MEMFCB& block, std::int32_t& id);
DMError dmGetUnusedSetID(MEMFCB& block, std::int32_t& id);
DMError dmGetUnusedRecSetID(MEMFCB& block, RecSetIDMode mode, std::int32_t& id);

// The highest identifier the mode's index holds. An empty index answers
// the engine's not-found (kDMEngineCallFailed, kDMFnFindKey, kIxFnFinders, 101);
// kDMInternal (kDMFnNoSetIndex) as above.
DMError dmGetLastRecID(MEMFCB& block, std::int32_t& id);
DMError dmGetLastSetID(MEMFCB& block, std::int32_t& id);
DMError dmGetLastRecSetID(MEMFCB& block, RecSetIDMode mode, std::int32_t& id);

// Allocates: the mode's counter is read, probed from, and set to the value
// found + 1 in the rewritten zero record; the value goes to *id (0 first,
// when id is given). kDMTransAborted (kDMFnGetNextID) inside an
// aborted transaction; dmGetRecZRes's and the probe's errors;
// kDMEngineCallFailed (kDMFnGetNextID, kIxFnUPDRES, e) when the
// rewrite fails. A failure leaves the counter as it was.
DMError dmGetNextID(MEMFCB& block, RecSetIDMode mode, std::int32_t* id);
DMError dmGetNextRecID(MEMFCB& block, std::int32_t* id);

// Moves the mode's counter to the first free identifier after the larger
// of `id` and the highest in use (after `id` on an empty index): 1 when
// that is kIDWrapAt. kDMTransAborted (kDMFnReSyncNextID) inside an
// aborted transaction; kDMAllIDsUsed (kDMFnReSyncNextID) when it is
// above kIDWrapAt; the lookups' errors; kDMEngineCallFailed (
// kDMFnReSyncNextID, kIxFnUPDRES, e) when the rewrite fails. The counter
// may move down as well as up.
DMError dmReSyncNextID(MEMFCB& block, RecSetIDMode mode, std::int32_t id);
DMError dmReSyncNextRecID(MEMFCB& block, std::int32_t id);
