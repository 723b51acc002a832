#include "datamanager/records/record_ops.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/records/dm_member_access.h"
#include "datamanager/records/record_ids.h"
#include "datamanager/state/dm_global.h"
#include "foundation/handles.h"
#include "isam/access/current_position.h"
#include "isam/core/errors.h"
#include "schema/dm_alter_rec.h"
#include "schema/member_files.h"
#include "schema/member_indexes.h"
#include "schema/record_plans.h"

namespace {

bool keyBased(FindRecordType type) { return type >= kFindEqual && type <= kFindLess; }
bool moves(FindRecordType type) { return type == kFindNext || type == kFindPrevious; }

bool isNotFound(const DMError& e) {
  return e.fErrorCode == kDMEngineCallFailed && e.fNativeErrorCode == IX_NO_MORE;
}

// The leading 4 bytes of a key of index 1 (or of a record image's identifier
// field), big-endian as records carry them.
std::uint32_t leadingID(const void* bytes) { return codec::load_be32(static_cast<const std::uint8_t*>(bytes)); }

// One more use of a held record; its data or the step's error.
DMError useHeld(MEMFCB& block, RECCTL* slot, char**& data) {
  const DMError used = RecCtlIncrementRefCnt(*slot, data);
  block.ReleaseRecCtl(slot);
  return used;
}

bool isOwnPosition(MEMFCB& block, std::uint32_t position) {
  for (std::int16_t i = 0; i < kIsamKeyPositionCount; ++i) {
    if (block.GetKeyPosForIndex(i) == position || block.GetRecPosForIndex(i) == position) return true;
  }
  return false;
}

}  // namespace

DMError dmCheckRecordPosition(MEMFCB& block, std::uint32_t position, void* scratch, std::int32_t dmFunction) {
  const DMError refused = dmError(kDMBadArgument, dmFunction);
  if (position == 0) return refused;
  if (isOwnPosition(block, position)) return {};
  // The engine refuses a position off its records or holding another
  // member's record; bytes inside a record can still look like a record
  // head. Only index 1 names the one position each identifier lives at.
  if (block.ReadFixedRecord(position, scratch, kDMScratchSize).fErrorCode != 0) return refused;
  const std::uint32_t id = leadingID(static_cast<const std::uint8_t*>(scratch) + schema::kRecordIdOffset);
  if (id == 0) return refused;
  const std::uint32_t ownKeyPosition = block.GetKeyPosForIndex(1);
  DMIDKey key(id);
  std::uint32_t found = 0;
  const DMError looked = block.FindKey(kFindEqual, 1, kKeyFlagTransformIn, key.bytes, kIsamWorkKeySize, &found, false);
  // The lookup moved the engine's place in index 1 under this connection's
  // own key walk there: the walk goes back to its key before it goes on.
  block.SetKeyPosForIndex(1, ownKeyPosition);
  block.SetLastAccessClient(1, nullptr);
  if (looked.fErrorCode != 0 || found != position) return refused;
  return {};
}

namespace {

// What the checks and the find of the record finders came to.
struct FoundRecord {
  // The connection's own slot of the record (pinned), or null.
  RECCTL* held = nullptr;
  // An equal find on index 1 that met a held record: no search was made.
  bool searched = true;
  // In: the equal find's lookup of a held record was made already and met
  // none.
  bool heldLooked = false;
  std::uint32_t position = 0;
  std::uint32_t length = 0;
  // The record found: in `into`, or where the batch holds it.
  const std::uint8_t* bytes = nullptr;
};

// The finders' common part: the checks, the find into `into` (room for
// `room` bytes: kDMScratchSize, or the defined length of a member that
// ReadsDefinedLength) and the index's record position, as dmGetRecord
// describes them. `scratch` is needed only with a position pointer. With
// `inBatch`, a record the batch serves is left where the batch holds it.
DMError findRecord(MEMFCB& block, std::int16_t index, const void* key, FindRecordType type, std::int32_t* position,
                   bool batch, std::int16_t significantKeyLength, void* into, void* scratch, FoundRecord& found,
                   bool inBatch = false, std::uint32_t room = kDMScratchSize) {
  if (index == 0 && type != kFindFirst && type != kFindNext) return dmError(kDMBadArgument, 0);
  const bool batchIndex = block.GetIndexIsBatch(index);
  if (batch && !batchIndex) return dmError(kDMNotBatchIndex, 0);
  if (!batch && batchIndex) return dmError(kDMBatchIndex, 0);
  if (batchIndex && position != nullptr) return dmError(kDMBatchPosition, 0);
  if (keyBased(type)) {
    if (key == nullptr) return dmError(kDMBadArgument, 0);
    if (index == 1 && leadingID(key) == 0) return dmError(kDMZeroRecordID, 0);
  }
  if (index == 1 && type == kFindEqual && !found.heldLooked) {
    if (RECCTL* held = block.GetRecCtlByRecID(leadingID(key)); held != nullptr) {
      found.held = held;
      found.searched = false;
      return {};
    }
  }
  if (into == nullptr) return dmError(kDMInternal, kDMFnGetRecord);

  std::uint32_t at = 0;
  if (moves(type)) {
    at = position != nullptr ? static_cast<std::uint32_t>(*position) : block.GetRecPosForIndex(index);
    if (at == 0) return dmError(kDMInternal, 0);
    // A start handed in must be one of the member's records: the engine
    // would form the index's keys from whatever bytes lie there.
    if (position != nullptr) {
      if (scratch == nullptr) return dmError(kDMInternal, kDMFnGetRecord);
      if (const DMError checked = dmCheckRecordPosition(block, at, scratch, kDMFnGetRecord); checked.fErrorCode != 0) {
        return checked;
      }
    }
  }

  std::uint32_t length = room;
  const std::uint8_t* view = nullptr;
  DMError outcome = block.FindRecord(type, index, key, into, &length, false, &at, batch, significantKeyLength,
                                     inBatch ? &view : nullptr);
  if (outcome.fErrorCode != 0) {
    if (position != nullptr) {
      *position = 0;
    } else {
      block.ClearRecPosForIndex(index);
    }
    if (isNotFound(outcome)) outcome = dmError(kDMNotFound, kDMFnGetRecord);
    return outcome;
  }
  if (position != nullptr) {
    *position = static_cast<std::int32_t>(at);
  } else if (type != kFindEqual || batchIndex) {
    block.SetRecPosForIndex(index, at);
  }
  found.position = at;
  found.length = length;
  found.bytes = view != nullptr ? view : static_cast<const std::uint8_t*>(into);
  const std::uint32_t id = leadingID(found.bytes + schema::kRecordIdOffset);
  // An equal find on index 1 looked its identifier up before the search and
  // met no slot, and the search took none.
  const bool lookedUp = index == 1 && type == kFindEqual && id == leadingID(key);
  found.held = lookedUp ? nullptr : block.GetRecCtlByRecID(id);
  return {};
}

// dmGetRecord's next or previous record from the index's record position,
// when it is the step of a walk that holds each record: no position handed
// in, no batch, a fixed-length member read into the spare slot, and the
// engine stepping from the record it holds current (IsamFCB::StepFromCurrent).
// The checks, the find and the holding are the ones dmGetRecord makes, each
// made once. False when the step is not of that kind, with nothing moved:
// dmGetRecord then makes it as ever. `area` is the call's scratch buffer,
// which such a step does not need but dmGetRecord's would have taken.
bool stepHeld(DM_GLOBAL& state, MEMFCB& block, std::int16_t index, bool backward, const char* area, char**& data) {
  if (area == nullptr || index < 0 || index > block.GetIndexCount() || (index == 0 && backward) ||
      block.GetIndexIsBatch(index) || !block.ReadsDefinedLength()) {
    return false;
  }
  std::uint32_t at = block.GetRecPosForIndex(index);
  if (at == 0) return false;
  RECCTL* spare = block.GetSpareRecCtl(block.GetDefinedRecordLength());
  if (spare == nullptr) return false;
  DMError outcome;
  if (!block.StepFromCurrent(index, backward, *spare->fData, at, outcome)) {
    block.UnlockRecCtlList();
    return false;
  }
  data = nullptr;
  if (outcome.fErrorCode != 0) {
    block.UnlockRecCtlList();
    block.ClearRecPosForIndex(index);
    if (isNotFound(outcome)) outcome = dmError(kDMNotFound, kDMFnGetRecord);
    state.SetDMErrorTestOK(outcome);
    return true;
  }
  block.SetRecPosForIndex(index, at);
  const auto* image = reinterpret_cast<const std::uint8_t*>(*spare->fData);
  RECCTL* held = block.GetRecCtlByRecID(leadingID(image + schema::kRecordIdOffset));
  if (held != nullptr) block.UnlockRecCtlList();
  // The connection's own copy stands: it may carry changes not yet written.
  const DMError holding = held != nullptr ? useHeld(block, held, data) : block.HoldReadRecord(spare, at, data);
  if (holding.fErrorCode != 0 || data == nullptr) {
    data = nullptr;
    state.SetDMErrorTestOK(holding.fErrorCode != 0 ? holding : dmError(kDMInternal, kDMFnGetRecord));
    return true;
  }
  if (!state.SetDMErrorTestOK(holding)) data = nullptr;
  return true;
}

}  // namespace

char** dmGetRecord(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                   std::int32_t* position, bool batch, std::int16_t significantKeyLength) {
  const auto fail = [&state](const DMError& e) -> char** {
    state.SetDMErrorTestOK(e);
    return nullptr;
  };
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return fail(dmError(kDMFileNotOpen, 0));
  FoundRecord found;
  // A record the connection holds, asked for by its identifier, is answered
  // from its slot before the find takes a scratch area and a spare slot it
  // would not use (findRecord's checks of such a find, in its order).
  if (index == 1 && type == kFindEqual && !batch && !block->GetIndexIsBatch(1) && key != nullptr &&
      leadingID(key) != 0) {
    if (RECCTL* held = block->GetRecCtlByRecID(leadingID(key)); held != nullptr) {
      char** data = nullptr;
      const DMError used = useHeld(*block, held, data);
      return used.fErrorCode != 0 ? fail(used) : data;
    }
    found.heldLooked = true;
  }
  const DMScratchBuffer scratch(state);
  char* area = scratch.get();
  if (char** data = nullptr; moves(type) && position == nullptr && !batch &&
                             stepHeld(state, *block, index, type == kFindPrevious, area, data)) {
    return data;
  }
  // A plain find of a fixed-length record reads it straight into the block
  // of the slot that will hold it, when that slot keeps a block of the
  // record's length from the record it held last (as in a walk that holds
  // and releases one record at a time). The slot stays free until it holds
  // the record: the lookups of the find see the list as they would without.
  RECCTL* spare = nullptr;
  if (!batch && block->ReadsDefinedLength() && area != nullptr) {
    spare = block->GetSpareRecCtl(block->GetDefinedRecordLength());
  }
  const DMError e = spare != nullptr
                        ? findRecord(*block, index, key, type, position, batch, significantKeyLength, *spare->fData,
                                     area, found, true, block->GetDefinedRecordLength())
                        : findRecord(*block, index, key, type, position, batch, significantKeyLength, area, area,
                                     found, true);
  if (spare != nullptr && (e.fErrorCode != 0 || !found.searched || found.held != nullptr)) {
    // Given back before anything else lets go of the list, which may then shrink as before.
    block->UnlockRecCtlList();
    spare = nullptr;
  }
  if (e.fErrorCode != 0) return fail(e);
  if (!found.searched) {
    char** data = nullptr;
    const DMError used = useHeld(*block, found.held, data);
    return used.fErrorCode != 0 ? fail(used) : data;
  }

  char** data = nullptr;
  // The connection's own copy stands: it may carry changes not yet written.
  // The outcome is tested where the call left it: assigned to a variable
  // declared earlier, it went through memory and stalled each step.
  const DMError outcome = found.held != nullptr ? useHeld(*block, found.held, data)
                          : spare != nullptr ? block->HoldReadRecord(spare, found.position, data)
                                             : block->CreateNewRecCtl(found.bytes, found.length, found.position, data);
  if (outcome.fErrorCode != 0) return fail(outcome);
  if (data == nullptr) return fail(dmError(kDMInternal, kDMFnGetRecord));
  return state.SetDMErrorTestOK(outcome) ? data : nullptr;
}

namespace {

// The bytes a view read hands out of the record it read into `buffer`
// (`length` of them, both updated): the connection's held copy when it holds
// the record (`held`, given back here), else the engine's image converted.
DMError viewedBytes(MEMFCB& block, RECCTL* held, void* buffer, std::uint32_t& length) {
  if (held != nullptr) {
    // The connection's own copy stands: it may carry changes not yet written.
    const RECCTL& slot = *held;
    const std::int32_t size = slot.fData != nullptr ? muHandleSize(slot.fData) : 0;
    length = static_cast<std::uint32_t>(size < 0 ? 0 : size > kDMScratchSize ? kDMScratchSize : size);
    if (length > 0) std::memcpy(buffer, *slot.fData, length);
    block.ReleaseRecCtl(held);
    return {};
  }
  // The engine's image is in file layout: what a held read converts
  // before anyone sees it (bit fields, line ends, kind tails) is converted here.
  auto* image = static_cast<std::uint8_t*>(buffer);
  return DMAlterRecToHost(block.GetMemberFileNumber(), leadingID(image + schema::kRecordIdOffset), image, &length);
}

// dmViewRecord and dmViewRecordBatch: the find of dmGetRecord, read into
// the caller's buffer instead of a held slot.
bool viewRecord(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                bool batch, std::int16_t significantKeyLength, void* buffer, std::uint32_t* length,
                void* storedKey) {
  const auto fail = [&state](const DMError& e) { return state.SetDMErrorTestOK(e); };
  if (length != nullptr) *length = 0;
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return fail(dmError(kDMFileNotOpen, 0));
  if (buffer == nullptr || length == nullptr) return fail(dmError(kDMBadArgument, 0));
  FoundRecord found;
  if (const DMError e =
          findRecord(*block, index, key, type, nullptr, batch, significantKeyLength, buffer, nullptr, found);
      e.fErrorCode != 0) {
    return fail(e);
  }
  if (const DMError e = viewedBytes(*block, found.held, buffer, found.length); e.fErrorCode != 0) return fail(e);
  *length = found.length;
  if (!found.searched) return true;
  // The engine stands on the record found: its current key of the index is
  // the stored key DMBuildKey would give for it.
  if (storedKey != nullptr && index >= 1 && index <= block->GetIndexCount()) {
    GETCURK(static_cast<std::int16_t>(block->GetFileNumber() + index), storedKey, nullptr);
  }
  return state.SetDMErrorTestOK({});
}

}  // namespace

bool dmViewRecord(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                  void* buffer, std::uint32_t* length, void* storedKey) {
  return viewRecord(state, file, index, key, type, false, 0, buffer, length, storedKey);
}

bool dmViewRecordBatch(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* key,
                       FindRecordType type, std::int16_t significantKeyLength, void* buffer,
                       std::uint32_t* length) {
  return viewRecord(state, file, index, key, type, true, significantKeyLength, buffer, length, nullptr);
}

bool dmViewRecordOfKey(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* storedKey,
                       std::int32_t position, void* buffer, std::uint32_t* length) {
  const auto fail = [&state](const DMError& e) { return state.SetDMErrorTestOK(e); };
  if (length != nullptr) *length = 0;
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return fail(dmError(kDMFileNotOpen, 0));
  if (buffer == nullptr || length == nullptr) return fail(dmError(kDMBadArgument, 0));
  std::uint32_t read = 0;
  if (const DMError e = block->ReadRecordOfKey(index, storedKey, static_cast<std::uint32_t>(position), buffer,
                                               kDMScratchSize, &read,
                                               schema::recordIdInKey(block->GetMemberFileNumber(), index));
      e.fErrorCode != 0) {
    return fail(e);
  }
  RECCTL* held = block->GetRecCtlByRecID(leadingID(static_cast<const std::uint8_t*>(buffer) + schema::kRecordIdOffset));
  if (const DMError e = viewedBytes(*block, held, buffer, read); e.fErrorCode != 0) return fail(e);
  *length = read;
  return state.SetDMErrorTestOK({});
}

namespace {

// What the ranged reads of one member's records share: the ranges asked
// for with the in-use mark and the identifier, which the whole read's own
// checks tell, and whether the fix-up leaves them all as the engine reads
// them. Bytes past the record's end are none of it: the whole read has none.
struct RangedReads {
  static constexpr std::size_t kMaxRanges = 8;
  std::uint32_t asked[2 * (kMaxRanges + 2)] = {0, 2, schema::kRecordIdOffset, 4};
  std::size_t askedCount = 2;
  std::int32_t idAt = -1;
  bool usable = false;
};

RangedReads rangedReads(MEMFCB* block, std::int16_t index, const std::uint32_t* ranges, std::size_t count) {
  RangedReads reads;
  if (block == nullptr || ranges == nullptr || count == 0 || count > RangedReads::kMaxRanges) return reads;
  const std::uint32_t recordLength = block->GetDefinedRecordLength();
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t at = ranges[2 * k];
    if (at >= recordLength || ranges[2 * k + 1] == 0) continue;
    reads.asked[2 * reads.askedCount] = at;
    reads.asked[2 * reads.askedCount + 1] = std::min(ranges[2 * k + 1], recordLength - at);
    ++reads.askedCount;
  }
  reads.idAt = schema::recordIdInKey(block->GetMemberFileNumber(), index);
  reads.usable = DMAlterRecLeavesRanges(block->GetMemberFileNumber(), recordLength, reads.asked, reads.askedCount);
  return reads;
}

// One record of dmViewRecordRangesOfKey, its member's shared part worked out.
bool viewRecordRanges(DM_GLOBAL& state, MEMFCB* block, const RangedReads& reads, std::int16_t file,
                      std::int16_t index, const void* storedKey, std::int32_t position, void* buffer,
                      std::uint32_t* length, bool* partial) {
  *partial = false;
  if (reads.usable) {
    std::uint32_t read = 0;
    bool taken = false;
    const DMError e = block->ReadRecordRangesOfKey(index, storedKey, static_cast<std::uint32_t>(position), buffer,
                                                   reads.asked, reads.askedCount, reads.idAt, &read, taken);
    if (e.fErrorCode == 0 && taken) {
      // The connection's own copy stands: the whole read gives it. The
      // look pins the held list where it finds the slot, which is let go.
      RECCTL* held =
          block->GetRecCtlByRecID(leadingID(static_cast<const std::uint8_t*>(buffer) + schema::kRecordIdOffset));
      if (held == nullptr) {
        *length = read;
        *partial = true;
        return state.SetDMErrorTestOK({});
      }
      block->ReleaseRecCtl(held);
    }
  }
  return dmViewRecordOfKey(state, file, index, storedKey, position, buffer, length);
}

}  // namespace

bool dmViewRecordRangesOfKey(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* storedKey,
                             std::int32_t position, const std::uint32_t* ranges, std::size_t count, void* buffer,
                             std::uint32_t* length, bool* partial) {
  if (partial == nullptr) {
    if (length != nullptr) *length = 0;
    return state.SetDMErrorTestOK(dmError(kDMBadArgument, 0));
  }
  MEMFCB* block = buffer != nullptr && length != nullptr ? dmOpenMember(state, file) : nullptr;
  return viewRecordRanges(state, block, rangedReads(block, index, ranges, count), file, index, storedKey, position,
                          buffer, length, partial);
}

std::size_t dmViewRecordsRangesOfKey(DM_GLOBAL& state, std::int16_t file, std::int16_t index,
                                     const std::uint8_t* storedKeys, std::size_t keyStride,
                                     const std::int32_t* positions, std::size_t records, const std::uint32_t* ranges,
                                     std::size_t count, std::uint8_t* buffer, std::uint32_t* at,
                                     std::uint32_t* lengths, bool* partials) {
  if (records == 0) return 0;
  if (storedKeys == nullptr || positions == nullptr || buffer == nullptr || at == nullptr || lengths == nullptr ||
      partials == nullptr) {
    state.SetDMErrorTestOK(dmError(kDMBadArgument, 0));
    return 0;
  }
  // Nothing a read of the batch does opens, closes or redefines a member:
  // the member and what its ranged reads share stand for the whole batch.
  MEMFCB* block = dmOpenMember(state, file);
  const RangedReads reads = rangedReads(block, index, ranges, count);
  std::uint32_t used = 0;
  for (std::size_t b = 0; b < records; ++b) {
    lengths[b] = 0;
    if (!viewRecordRanges(state, block, reads, file, index, storedKeys + b * keyStride, positions[b], buffer + used,
                          &lengths[b], &partials[b])) {
      return b;
    }
    at[b] = used;
    used += lengths[b];
  }
  return records;
}

void dmPrefetchRecords(DM_GLOBAL& state, std::int16_t file, const std::int32_t* positions, std::size_t count) {
  if (positions == nullptr || count == 0) return;
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return;
  static_assert(sizeof(std::int32_t) == sizeof(std::uint32_t));
  block->PrefetchRecords(reinterpret_cast<const std::uint32_t*>(positions), count);
}

DMError dmForceRec(DM_GLOBAL& state, MEMFCB& block, RECCTL& slot) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(*slot.fData);
  // The slot says which record this is and which stamp was read: bytes a
  // client handed in with DMSetRecHandle do not.
  const auto stamp = static_cast<std::uint16_t>(slot.fChangeStamp + 1);
  codec::store_be32(bytes + schema::kRecordIdOffset, slot.fRecordID);
  codec::store_be16(bytes + schema::kChangeStampOffset, stamp);

  if (const DMError altered = DMAlterRec(&slot, true); altered.fErrorCode != 0) return altered;
  DMError result;
  bool written = false;
  {
    const DMScratchBuffer image(state);
    if (image.get() == nullptr) {
      result = dmError(kDMInternal, kDMFnForceRec);
    } else if (slot.fSize > static_cast<std::uint32_t>(kDMScratchSize)) {
      result = dmError(kDMNoMemory, kDMFnForceRec);
    } else {
      std::memcpy(image.get(), *slot.fData, slot.fSize);
      const DMIsamLockHold lock(state);
      result = lock.error();
      DMTransController& trans = state.GetTransController();
      if (result.fErrorCode == 0 && (slot.fFlags & kRecCtlNew) != 0) {
        result = trans.AddTrans(kTransOpAdd, block.GetMemberFileNumber(), slot.fRecordID, image.get(), slot.fSize);
        if (result.fErrorCode == kDMTransAborted) {
          slot.fFlags &= static_cast<std::uint16_t>(~kRecCtlNew);
          result = {};
        } else if (result.fErrorCode == 0) {
          std::uint32_t at = 0;
          result = block.InsertRecord(image.get(), slot.fSize, &at);
          if (result.fErrorCode == 0) {
            slot.fRecordPos = at;
            slot.fFlags &= static_cast<std::uint16_t>(~kRecCtlNew);
            written = true;
          }
        }
      } else if (result.fErrorCode == 0) {
        const DMScratchBuffer stored(state);
        std::uint32_t storedLength = 0;
        if (stored.get() == nullptr) {
          result = dmError(kDMInternal, kDMFnForceRec);
        } else {
          result = block.ReadRecord(slot.fRecordPos, stored.get(), kDMScratchSize, &storedLength);
        }
        if (result.fErrorCode == 0) {
          const auto* was = reinterpret_cast<const std::uint8_t*>(stored.get());
          if (leadingID(was + schema::kRecordIdOffset) != slot.fRecordID ||
              codec::load_be16(was + schema::kChangeStampOffset) != slot.fChangeStamp) {
            result = dmError(kDMChangedByOther, kDMFnForceRec);
          }
        }
        if (result.fErrorCode == 0) {
          result = trans.AddTrans(kTransOpUpdate, block.GetMemberFileNumber(), slot.fRecordID, stored.get(),
                                  storedLength);
          if (result.fErrorCode == kDMTransAborted) {
            result = {};
          } else if (result.fErrorCode == 0) {
            std::uint32_t at = 0;
            result = block.UpdateRecord(slot.fRecordPos, image.get(), slot.fSize, &at);
            if (result.fErrorCode == 0) {
              slot.fRecordPos = at;
              written = true;
            }
          }
        }
      }
    }
  }
  if (written && slot.fUseCount == 0) return result;
  const DMError back = DMAlterRec(&slot, false);
  if (written) {
    slot.fChangeStamp = stamp;
    if (back.fErrorCode != 0) result = back;
  }
  return result;
}

DMError dmCreateNewRecord(DM_GLOBAL& state, MEMFCB& block, std::int16_t kind, std::int32_t* id, bool allocate) {
  if (!state.HasFileExclusive()) return dmError(kDMNoWriteAccess, kDMFnCreateNewRecord);
  std::int32_t newID = 0;
  if (allocate) {
    if (const DMError next = dmGetNextRecID(block, &newID); next.fErrorCode != 0) return next;
  } else {
    newID = id != nullptr ? *id : 0;
    if (newID <= 0) return dmError(kDMBadArgument, kDMFnCreateNewRecord);
    DMIDKey key(static_cast<std::uint32_t>(newID));
    std::uint8_t area[kFixedPartArea];
    std::uint32_t at = 0;
    const DMError stored = block.FindFixedRecord(kFindEqual, 1, key.bytes, area, sizeof area, &at);
    if (stored.fErrorCode == 0) return dmError(kDMRecordExists, kDMFnCreateNewRecord);
    if (!isNotFound(stored)) return stored;
    if (block.IsRecCtlInUse(static_cast<std::uint32_t>(newID))) return dmError(kDMRecordExists, kDMFnCreateNewRecord);
    if (const DMError moved = dmReSyncNextRecID(block, newID); moved.fErrorCode != 0) return moved;
  }

  RECCTL* slot = block.GetNewRecCtl();
  if (slot == nullptr) return dmError(kDMNoFreeSlot, kDMFnCreateNewRecord);
  const auto length = static_cast<std::int32_t>(block.GetDefinedRecordLength());
  // A free slot may still own the block of the record it held last; one of
  // the right size is cleared for the new record as a fresh block would be.
  bool sized = true;
  if (slot->fData == nullptr) {
    sized = (slot->fData = muAllocHandle(length)) != nullptr;
  } else if (muHandleSize(slot->fData) == length && *slot->fData != nullptr) {
    std::memset(*slot->fData, 0, static_cast<std::size_t>(length));
  } else {
    sized = muReallocHandle(&slot->fData, length);
  }
  if (!sized || length < schema::kRecordHeaderSize) {
    RecCtlRelease(*slot);
    block.ReleaseRecCtl(slot);
    return dmError(kDMNoMemory, kDMFnCreateNewRecord);
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(*slot->fData);
  codec::store_be32(bytes + schema::kRecordIdOffset, static_cast<std::uint32_t>(newID));
  codec::store_be16(bytes + schema::kRecordKindOffset, static_cast<std::uint16_t>(kind));
  slot->fFlags = kRecCtlNew;
  slot->fRecordID = static_cast<std::uint32_t>(newID);
  slot->fMemberFile = block.GetMemberFileNumber();
  slot->fSize = static_cast<std::uint32_t>(length);
  slot->fUseCount = 0;
  slot->fChangeStamp = 0;
  slot->fRecordPos = 0;
  block.ReleaseRecCtl(slot);
  if (id != nullptr) *id = newID;
  return {};
}
