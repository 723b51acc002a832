/*
 * Hands out record and set identifiers from a stored counter that is merely a starting point: the
 * index lookup decides whether a candidate is free. An allocation reads the zero-record image,
 * probes from its counter with FindKey, then writes the image back with the counter moved past the
 * value found. A resync takes its start from the last key of the index and the caller's value
 * instead. The mode picks both the counter's offset and the index, so one call must use the same
 * mode throughout. An error in reading or probing ends the sequence before the rewrite.
 */
#include "datamanager/records/record_ids.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/files/zero_record.h"
#include "datamanager/records/dm_member_access.h"
#include "datamanager/state/dm_global.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/store/resources.h"

namespace {

// A zero record locked by another holder is read this often in all.
constexpr int kZeroRecReadTries = 5;

// Members whose records gather in sets, with the index whose key the set
// identifier leads.
struct SetIndex {
  std::int16_t member;
  std::int16_t index;
};
constexpr SetIndex kSetIndexes[] = {{7, 2}, {8, 2}, {15, 6}, {32, 20}};


bool isNotFound(const DMError& e) {
  return e.fErrorCode == kDMEngineCallFailed && e.fNativeErrorCode == IX_NO_MORE;
}

// The current state is inside a transaction that was aborted: what it would
// hand out now is undone with the rest.
bool abortedTransaction() {
  if (DMGVar == nullptr) return false;
  const DMTransController& trans = DMGVar->GetTransController();
  return trans.GetDepth() > 0 && trans.IsAborted();
}

// The candidate after `id`: 1 in place of kIDWrapAt.
std::int32_t nextCandidate(std::int32_t id) { return id >= kLastProbedID ? 1 : id + 1; }

// Counters are little-endian in the image, while identifiers in index keys are big-endian
// (DMIDKey), so the two loads are not interchangeable: bytes 01 00 00 00 are 1 here but 16777216
// in a key.
std::int32_t loadCounter(const std::uint8_t* image, RecSetIDMode mode) {
  return static_cast<std::int32_t>(codec::load_le32(image + dmGetRecSetIDPtr(mode)));
}

// Stores the counter and rewrites the zero record: -3000 (dmFunction, UPDRES, e).
DMError storeCounter(MEMFCB& block, std::uint8_t* image, RecSetIDMode mode, std::int32_t counter,
                     std::int32_t dmFunction) {
  // The image must be one that dmGetRecZRes filled: the whole of it is written, so the other
  // mode's counter goes back as it was read.
  codec::store_le32(image + dmGetRecSetIDPtr(mode), static_cast<std::uint32_t>(counter));
  if (const int e = UPDRES(block.GetFileNumber(), image, kZeroRecImageSize); e != 0) {
    return dmEngineError(dmFunction, kIxFnUPDRES, e);
  }
  return {};
}

}  // namespace

std::uint32_t dmGetRecSetIDPtr(RecSetIDMode mode) {
  return mode != kSetIDMode ? kZeroRecNextRecordAt : kZeroRecNextSetAt;
}

std::int16_t dmGetRecSetIDIndex(const MEMFCB& block, RecSetIDMode mode) {
  if (mode != kSetIDMode) return 1;
  for (const SetIndex& s : kSetIndexes) {
    if (s.member == block.GetMemberFileNumber()) return s.index;
  }
  return 0;
}

std::int32_t dmCounterAsCandidate(std::int32_t stored) {
  return stored >= 1 && stored <= kLastProbedID ? stored : 1;
}

DMError dmGetRecZRes(MEMFCB& block, void* buffer) {
  const ixresid id{0, 0, block.GetZeroRecName(), 0};
  int e = 0;
  for (int tries = 0; tries < kZeroRecReadTries; ++tries) {
    // Non-zero means success here, and on 0 the reason comes from ixerror. The loop does not pause
    // between tries, and an error other than IX_LOCKED ends it at once.
    if (GETRES(block.GetFileNumber(), id, buffer, kZeroRecImageSize, IX_GR_NAME) != 0) return {};
    e = ixerror();
    if (e != IX_LOCKED) break;
  }
  return dmEngineError(kDMFnGetRecZRes, kIxFnRESREAD, e);
}

DMError dmGetUnusedRecID(MEMFCB& block, std::int32_t& id) {
  id = dmCounterAsCandidate(id);
  // Taken after the clamp, because the steps stay within 1..kLastProbedID and must be able to meet
  // the start again; with a raw 0 the probe of a full index would never end.
  const std::int32_t start = id;
  const std::uint32_t keyLength = std::max<std::uint32_t>(block.GetIndexKeyLength(1), 4);
  for (;;) {
    DMIDKey key(static_cast<std::uint32_t>(id));
    std::uint32_t position = 0;
    const DMError found = block.FindKey(kFindEqual, 1, kKeyFlagTransformIn, key.bytes, keyLength, &position, false);
    if (isNotFound(found)) return {};
    if (found.fErrorCode != 0) return found;
    id = nextCandidate(id);
    if (id == start) return dmError(kDMAllIDsUsed, kDMFnUnusedRecID);
  }
}

DMError dmGetUnusedSetID(MEMFCB& block, std::int32_t& id) {
  const std::int16_t index = dmGetRecSetIDIndex(block, kSetIDMode);
  if (index == 0) return dmError(kDMInternal, kDMFnNoSetIndex);
  id = dmCounterAsCandidate(id);
  const std::int32_t start = id;
  for (;;) {
    // The first key at or after the candidate's zero-filled key: the
    // candidate is free unless that key carries it.
    DMIDKey key(static_cast<std::uint32_t>(id));
    std::uint32_t position = 0;
    // The identifier is just the start of a set index's key, so an equal find on it could miss a
    // set in use. For candidate 7, a key led by 9 means 7 is free, while one led by 7 sends the
    // probe on to 8.
    const DMError found = block.FindKey(kFindGreaterOrEqual, index, kKeyFlagTransformIn | kKeyFlagValueOut, key.bytes,
                                        kIsamWorkKeySize, &position, false);
    if (isNotFound(found)) return {};
    if (found.fErrorCode != 0) return found;
    if (static_cast<std::int32_t>(key.Leading()) != id) return {};
    id = nextCandidate(id);
    if (id == start) return dmError(kDMAllIDsUsed, kDMFnUnusedSetID);
  }
}

DMError dmGetUnusedRecSetID(MEMFCB& block, RecSetIDMode mode, std::int32_t& id) {
  return mode != kSetIDMode ? dmGetUnusedRecID(block, id) : dmGetUnusedSetID(block, id);
}

DMError dmGetLastRecID(MEMFCB& block, std::int32_t& id) {
  DMIDKey key(0);
  std::uint32_t position = 0;
  const std::uint32_t keyLength = std::max<std::uint32_t>(block.GetIndexKeyLength(1), 4);
  const DMError found = block.FindKey(kFindLast, 1, kKeyFlagValueOut, key.bytes, keyLength, &position, false);
  if (found.fErrorCode == 0) id = static_cast<std::int32_t>(key.Leading());
  return found;
}

DMError dmGetLastSetID(MEMFCB& block, std::int32_t& id) {
  const std::int16_t index = dmGetRecSetIDIndex(block, kSetIDMode);
  if (index == 0) return dmError(kDMInternal, kDMFnNoSetIndex);
  DMIDKey key(0);
  std::uint32_t position = 0;
  const DMError found = block.FindKey(kFindLast, index, kKeyFlagValueOut, key.bytes, kIsamWorkKeySize, &position, false);
  if (found.fErrorCode == 0) id = static_cast<std::int32_t>(key.Leading());
  return found;
}

DMError dmGetLastRecSetID(MEMFCB& block, RecSetIDMode mode, std::int32_t& id) {
  return mode != kSetIDMode ? dmGetLastRecID(block, id) : dmGetLastSetID(block, id);
}

DMError dmGetNextID(MEMFCB& block, RecSetIDMode mode, std::int32_t* id) {
  // This return comes before *id is cleared, so the caller's value stays; the later failures leave
  // it 0.
  if (abortedTransaction()) return dmError(kDMTransAborted, kDMFnGetNextID);
  if (id != nullptr) *id = 0;
  std::uint8_t image[kZeroRecImageSize];
  if (const DMError read = dmGetRecZRes(block, image); read.fErrorCode != 0) return read;
  std::int32_t found = loadCounter(image, mode);
  if (const DMError probed = dmGetUnusedRecSetID(block, mode, found); probed.fErrorCode != 0) return probed;
  // The counter may reach kIDWrapAt; it is read as 1 then.
  if (const DMError stored = storeCounter(block, image, mode, found + 1, kDMFnGetNextID); stored.fErrorCode != 0) {
    return stored;
  }
  if (id != nullptr) *id = found;
  return {};
}

DMError dmGetNextRecID(MEMFCB& block, std::int32_t* id) { return dmGetNextID(block, kRecordIDMode, id); }

DMError dmReSyncNextID(MEMFCB& block, RecSetIDMode mode, std::int32_t id) {
  if (abortedTransaction()) return dmError(kDMTransAborted, kDMFnReSyncNextID);
  std::int32_t highest = 0;
  const DMError last = dmGetLastRecSetID(block, mode, highest);
  std::int64_t most = id;
  if (last.fErrorCode == 0) {
    most = std::max(highest, id);
  } else if (!isNotFound(last)) {
    // Not-found merely means an empty index, where the given identifier stands alone; other lookup
    // errors end the resync with the counter unchanged.
    return last;
  }
  if (most > kIDWrapAt) return dmError(kDMAllIDsUsed, kDMFnReSyncNextID);
  // The target in range: a given identifier of 0 or below starts the probe at 1.
  std::int32_t target = most == kIDWrapAt ? 1 : static_cast<std::int32_t>(most + 1);

  std::uint8_t image[kZeroRecImageSize];
  if (const DMError read = dmGetRecZRes(block, image); read.fErrorCode != 0) return read;
  if (const DMError probed = dmGetUnusedRecSetID(block, mode, target); probed.fErrorCode != 0) return probed;
  // Stored without adding 1, unlike in dmGetNextID: the identifier is free but not handed out, so
  // the next allocation begins its probe with it.
  return storeCounter(block, image, mode, target, kDMFnReSyncNextID);
}

DMError dmReSyncNextRecID(MEMFCB& block, std::int32_t id) { return dmReSyncNextID(block, kRecordIDMode, id); }
