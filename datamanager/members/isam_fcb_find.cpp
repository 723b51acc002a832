// The member-file control block's finders and record reads, with the batch
// reads that serve the list engine's walks from memory.
#include <cstring>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/isam_fcb.h"
#include "isam/access/batch.h"
#include "isam/access/current_position.h"
#include "isam/core/errors.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_var_record.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/record/record_io.h"
#include "isam/record/var_record.h"
#include "schema/member_files.h"

namespace {

// Lock conflicts with another user are tried this often before they count as failure.
constexpr int kFindTries = 3;
// Batch modes: records handed out, for a partial key (equal, first) or
// scanning on from a key (greater or equal); continue; free.
constexpr std::int32_t kBatchPartial = IX_BAT_RECORDS | IX_BAT_RETRIEVE;
constexpr std::int32_t kBatchScan = IX_BAT_SCAN | IX_BAT_RECORDS | IX_BAT_RETRIEVE;

bool keyBased(FindRecordType type) { return type >= kFindEqual && type <= kFindLess; }
bool moves(FindRecordType type) { return type == kFindNext || type == kFindPrevious; }
bool batchForm(FindRecordType type) {
  return type == kFindEqual || type == kFindGreaterOrEqual || type == kFindFirst || type == kFindNext;
}

// The engine call of `type`: the fixed form reads the buffer's record
// length, the variable form as far as `*length` bytes and answers the whole.
int engineFind(FindRecordType type, bool variable, std::int16_t filno, void* key, void* buffer, std::int32_t* length) {
  if (variable) {
    switch (type) {
      case kFindEqual: return EQLVREC(filno, key, buffer, length);
      case kFindGreaterOrEqual: return GTEVREC(filno, key, buffer, length);
      case kFindGreater: return GTVREC(filno, key, buffer, length);
      case kFindLessOrEqual: return LTEVREC(filno, key, buffer, length);
      case kFindLess: return LTVREC(filno, key, buffer, length);
      case kFindFirst: return FRSVREC(filno, buffer, length);
      case kFindLast: return LSTVREC(filno, buffer, length);
      case kFindNext: return NXTVREC(filno, buffer, length);
      case kFindPrevious: return PRVVREC(filno, buffer, length);
    }
  } else {
    switch (type) {
      case kFindEqual: return EQLREC(filno, key, buffer);
      case kFindGreaterOrEqual: return GTEREC(filno, key, buffer);
      case kFindGreater: return GTREC(filno, key, buffer);
      case kFindLessOrEqual: return LTEREC(filno, key, buffer);
      case kFindLess: return LTREC(filno, key, buffer);
      case kFindFirst: return FRSREC(filno, buffer);
      case kFindLast: return LSTREC(filno, buffer);
      case kFindNext: return NXTREC(filno, buffer);
      case kFindPrevious: return PRVREC(filno, buffer);
    }
  }
  return IX_BAD_KEY_NUMBER;
}

DMError findRefused(std::int16_t code) { return dmError(code, kDMFnFindRecord); }

}  // namespace

DMError IsamFCB::FindRecord(FindRecordType type, std::int16_t index, const void* key, void* buffer,
                            std::uint32_t* length, bool fixedOnly, std::uint32_t* position, bool batch,
                            std::int16_t significantKeyLength, const std::uint8_t** view) {
  if (view != nullptr) *view = nullptr;
  // A variable member's fixed part is read by the variable finders with a
  // buffer of exactly the fixed part: the fixed finders refuse such a file.
  const bool fixedReads = fixedOnly || !IsVariable();
  if (type < kFindEqual || type > kFindPrevious || index < 0 || index > fIndexCount) {
    return findRefused(kDMBadIndex);
  }
  if (index == 0 && type != kFindFirst && type != kFindNext) return findRefused(kDMBadIndex);
  if (buffer == nullptr || length == nullptr || *length < fRecordLength) return findRefused(kDMBufferTooSmall);
  if (!batch && GetIndexIsBatch(index)) return findRefused(kDMBatchIndex);
  if (keyBased(type) && key == nullptr) return findRefused(kDMInternal);
  const auto filno = static_cast<std::int16_t>(fFileNumber + index);
  if (moves(type)) {
    if (position == nullptr || *position == 0) return findRefused(kDMInternal);
    if (!batch) {
      if (DMError stepped; StepFromCurrent(index, type == kFindPrevious, buffer, *position, stepped)) {
        if (stepped.fErrorCode == 0) *length = fRecordLength;
        return stepped;
      }
      // Unless this connection moved the index last, its keys are formed again.
      const DMError placed =
          GetLastAccessClient(index) == fOwner ? SetRecPos(*position, true) : ReSeek(*position, true);
      if (placed.fErrorCode != 0) return placed;
    }
  } else if (position != nullptr) {
    *position = 0;
  }

  // Every key position becomes the record found, or 0 when the find fails:
  // set once the outcome is known.
  SetIdxLastAccessAllClients(-1, fOwner);

  if (batch && GetIndexIsBatch(index) && batchForm(type)) {
    const DMError found = FindBatchRecord(type, index, key, buffer, position, significantKeyLength, view);
    if (found.fErrorCode == 0) {
      *length = fRecordLength;
    } else {
      SetKeyPosForAllIndexes(0);
    }
    return found;
  }

  const std::uint32_t bufferLength = *length;
  // The engine transforms the target in place and may append the record
  // position of a duplicates index: it works on a copy of the key's content.
  std::uint8_t target[IX_BAT_KEY_BYTES];
  std::int32_t got = 0;
  int rc = 0;
  for (int tries = 0; tries < kFindTries && (tries == 0 || rc == IX_LOCKED); ++tries) {
    // Only the key finders read the target.
    if (keyBased(type)) {
      std::memset(target, 0, sizeof target);
      std::memcpy(target, key, fKeyLengths[index - 1]);
    }
    got = static_cast<std::int32_t>(fixedReads ? fRecordLength : bufferLength);
    rc = engineFind(type, IsVariable(), filno, target, buffer, &got);
  }
  if (rc != 0) {
    SetKeyPosForAllIndexes(0);
    return dmEngineError(kDMFnFindRecord, kIxFnFinders, rc);
  }

  if (fixedReads) {
    *length = fRecordLength;
  } else {
    *length = static_cast<std::uint32_t>(got);
    if (*length > bufferLength) {
      SetKeyPosForAllIndexes(0);
      return findRefused(kDMBufferTooSmall);
    }
  }
  SetKeyPosForAllIndexes(GETCURP(fFileNumber));
  if (position != nullptr) *position = GetKeyPosForIndex(index);
  return {};
}

bool IsamFCB::StepFromCurrent(std::int16_t index, bool backward, void* buffer, std::uint32_t& position,
                              DMError& outcome) {
  if (position == 0 || IsVariable() || GetLastAccessClient(index) != fOwner) return false;
  const auto filno = static_cast<std::int16_t>(fFileNumber + index);
  // The engine answers the position it came to, so that neither the position
  // before the step nor the one after it is asked for apart.
  std::uint32_t at = position;
  bool stepped = false;
  int rc = ixseqfrom(filno, buffer, backward, at, stepped);
  if (!stepped) return false;
  // Every key position becomes the record found, or 0 when the step fails.
  SetIdxLastAccessAllClients(-1, fOwner);
  // A lock conflict is tried again as every find's is, by the plain step.
  for (int tries = 1; tries < kFindTries && rc == IX_LOCKED; ++tries) {
    stepped = false;
    std::int32_t got = static_cast<std::int32_t>(fRecordLength);
    rc = engineFind(backward ? kFindPrevious : kFindNext, false, filno, nullptr, buffer, &got);
  }
  if (rc != 0) {
    SetKeyPosForAllIndexes(0);
    outcome = dmEngineError(kDMFnFindRecord, kIxFnFinders, rc);
    return true;
  }
  SetKeyPosForAllIndexes(stepped ? at : GETCURP(fFileNumber));
  position = GetKeyPosForIndex(index);
  outcome = {};
  return true;
}

DMError IsamFCB::FindFixedRecord(FindRecordType type, std::int16_t index, const void* key, void* buffer,
                                 std::uint32_t bufferLength, std::uint32_t* position) {
  std::uint32_t length = bufferLength;
  return FindRecord(type, index, key, buffer, &length, true, position, false, 0);
}

DMError IsamFCB::FindBatchRecord(FindRecordType type, std::int16_t index, const void* key, void* buffer,
                                 std::uint32_t* position, std::int16_t significantKeyLength,
                                 const std::uint8_t** view) {
  const auto filno = static_cast<std::int16_t>(fFileNumber + index);
  MUMemory& block = fBatchBuffers[index - 1].fBlock;
  BATREQ& request = fBatchRequests[index - 1];
  std::int32_t& entry = fBatchEntries[index - 1];

  if (type == kFindNext && entry >= 1 && entry < request.returned) {
    ++entry;
    return TakeBatchEntry(index, buffer, position, view);
  }

  const bool start = type != kFindNext;
  if (start && !block.SetSize(kBatchRecords * fRecordLength + kBatchMargin)) {
    // Too large for a memory block: without a buffer the engine refuses the batch.
    block.SetSize(0);
  }
  void* data = block.Lock();
  const auto room = static_cast<std::int32_t>(block.GetSize());
  int rc = 0;
  for (int tries = 0; tries < kFindTries; ++tries) {
    if (start) {
      // The engine transforms the target in place: every try starts from the caller's key.
      request = BATREQ{};
      if (type != kFindFirst) {
        std::memcpy(request.key, key, fKeyLengths[index - 1]);
        request.partial_length = significantKeyLength;
      }
    }
    rc = CHGBAT(filno);
    if (rc == 0 && start && tries == 0) {
      // A walk given up before its end leaves its batch open, and the
      // engine refuses to start another on the same number: a start begins
      // afresh. Without a batch open the engine answers 426, which is fine.
      BATSET(filno, &request, nullptr, 0, IX_BAT_FREE);
    }
    if (rc == 0) {
      const std::int32_t mode = !start ? IX_BAT_CONTINUE : type == kFindGreaterOrEqual ? kBatchScan : kBatchPartial;
      rc = BATSET(filno, &request, data, room, mode);
    }
    if (rc != IX_LOCKED) break;
  }
  DMError result;
  if (rc == IX_BATCH_EXHAUSTED) {
    BATSET(filno, &request, nullptr, 0, IX_BAT_FREE);
    rc = IX_NO_MORE;
  } else if (rc == 0 && request.returned <= 0) {
    rc = IX_NO_MORE;
  }
  fBatchCursors[index - 1].Restart();
  if (rc != 0) {
    entry = 0;
    result = dmEngineError(kDMFnFindRecord, kIxFnFinders, rc);
  } else {
    entry = 1;
    result = TakeBatchEntry(index, buffer, position, view);
  }
  block.Unlock();
  return result;
}

DMError IsamFCB::TakeBatchEntry(std::int16_t index, void* buffer, std::uint32_t* position,
                                const std::uint8_t** view) {
  MUMemory& block = fBatchBuffers[index - 1].fBlock;
  auto* bytes = static_cast<const std::uint8_t*>(block.Lock());
  std::uint32_t found = 0;
  const std::uint8_t* record = nullptr;
  const bool sound = fBatchCursors[index - 1].Take(bytes, block.GetSize(), fBatchEntries[index - 1], IsVariable(),
                                                   fRecordLength, &found, &record);
  // The block is not resized before the next start of a batch on the index,
  // so the record stays where it is for the view.
  if (sound && record != nullptr) {
    if (view != nullptr) {
      *view = record;
    } else {
      std::memcpy(buffer, record, fRecordLength);
    }
  }
  block.Unlock();
  if (!sound) return dmEngineError(kDMFnFindRecord, kIxFnFinders, IX_BATCH_BUFFER);
  SetKeyPosForAllIndexes(found);
  if (position != nullptr) *position = found;
  return {};
}

DMError IsamFCB::ReadRecord(std::uint32_t position, void* buffer, std::uint32_t bufferLength, std::uint32_t* length) {
  *length = 0;
  if (const DMError placed = SetRecPos(position, false); placed.fErrorCode != 0) return placed;
  if (buffer == nullptr || bufferLength < fRecordLength) return dmError(kDMBufferTooSmall, kDMFnReadRecord);
  if (IsVariable()) {
    if (const int e = REDVREC(fFileNumber, buffer, static_cast<std::int32_t>(bufferLength)); e != 0) {
      return dmEngineError(kDMFnReadRecord, kIxFnRRDREC, e);
    }
    const std::uint32_t whole = GTVLEN(fFileNumber, position);
    if (whole == 0) return dmEngineError(kDMFnReadRecord, kIxFnRRDREC, LastEngineError());
    *length = whole;
    return {};
  }
  if (const int e = RRDREC(fFileNumber, buffer); e != 0) return dmEngineError(kDMFnReadRecord, kIxFnRRDREC, e);
  *length = fRecordLength;
  return {};
}

DMError IsamFCB::ReadFixedRecord(std::uint32_t position, void* buffer, std::uint32_t bufferLength) {
  if (const DMError placed = SetRecPos(position, false); placed.fErrorCode != 0) return placed;
  if (buffer == nullptr || bufferLength < fRecordLength) return dmError(kDMBufferTooSmall, kDMFnReadFixedRecord);
  int e = 0;
  if (IsVariable()) {
    std::int32_t length = static_cast<std::int32_t>(fRecordLength);
    e = REDIVREC(fFileNumber, position, buffer, &length);
  } else {
    e = RRDREC(fFileNumber, buffer);
  }
  if (e != 0) return dmEngineError(kDMFnReadFixedRecord, kIxFnRRDREC, e);
  return {};
}

DMError IsamFCB::ReadRecordOfKey(std::int16_t index, const void* storedKey, std::uint32_t position, void* buffer,
                                 std::uint32_t bufferLength, std::uint32_t* length, std::int32_t idAt) {
  *length = 0;
  if (index < 1 || index > fIndexCount) return dmError(kDMBadIndex, kDMFnReadRecordAt);
  if (position == 0 || storedKey == nullptr) return dmError(kDMBadArgument, kDMFnReadRecordAt);
  if (buffer == nullptr || bufferLength < fRecordLength) return dmError(kDMBufferTooSmall, kDMFnReadRecord);
  std::uint32_t read = fRecordLength;
  if (IsVariable()) {
    // The whole record, as a find through an index reads it: a space that
    // holds no record of this member in use names none.
    const int e = RDVRECAT(fFileNumber, position, buffer, static_cast<std::int32_t>(bufferLength), &read);
    if (e == IX_VAR_NOT_IN_USE || e == IX_VAR_MARKER || e == IX_REC_CHANGED) {
      return dmError(kDMBadArgument, kDMFnReadRecordAt);
    }
    if (e == IX_NAME_TOO_SHORT) return dmError(kDMBufferTooSmall, kDMFnReadRecord);
    if (e != 0) return dmEngineError(kDMFnReadRecord, kIxFnRRDREC, e);
  } else if (const int e = REDREC(fFileNumber, position, buffer); e != 0) {
    return dmEngineError(kDMFnReadRecord, kIxFnRRDREC, e);
  }
  // The index vouches for the position as the engine's own read through it
  // does: the record there forms the key found, whose suffix on an index
  // with duplicates is that very position. A deleted record forms none.
  const auto* record = static_cast<const std::uint8_t*>(buffer);
  // A variable-length record's data may begin with any byte: its header
  // alone, read above, tells that it is in use.
  const bool inUse = IsVariable() || !ixrecordnotinuse(record);
  if (inUse && idAt >= 0 && static_cast<std::uint32_t>(idAt) + 4 <= fKeyLengths[index - 1] &&
      read >= schema::kRecordIdOffset + 4 && ixfoundkeysstand(fFileNumber)) {
    if (std::memcmp(static_cast<const std::uint8_t*>(storedKey) + idAt, record + schema::kRecordIdOffset, 4) != 0) {
      return dmError(kDMBadArgument, kDMFnReadRecordAt);
    }
    *length = read;
    return {};
  }
  std::uint8_t formed[IX_FOUND_KEY_SIZE];
  const int formedLength =
      inUse ? frmkey(static_cast<std::int16_t>(fFileNumber + index), record, formed, position, read) : 0;
  if (formedLength <= 0 || formedLength > static_cast<int>(kIsamWorkKeySize) ||
      std::memcmp(formed, storedKey, static_cast<std::size_t>(formedLength)) != 0) {
    return dmError(kDMBadArgument, kDMFnReadRecordAt);
  }
  *length = read;
  return {};
}

DMError IsamFCB::ReadRecordRangesOfKey(std::int16_t index, const void* storedKey, std::uint32_t position,
                                       void* buffer, const std::uint32_t* ranges, std::size_t count,
                                       std::int32_t idAt, std::uint32_t* length, bool& taken) {
  *length = 0;
  taken = false;
  if (IsVariable() || index < 1 || index > fIndexCount || position == 0 || storedKey == nullptr || buffer == nullptr ||
      idAt < 0 || static_cast<std::uint32_t>(idAt) + 4 > fKeyLengths[index - 1] ||
      fRecordLength < schema::kRecordIdOffset + 4 || !ixfoundkeysstand(fFileNumber)) {
    return {};
  }
  bool read = false;
  if (REDRECRANGES(fFileNumber, position, buffer, ranges, count, &read) != 0 || !read) return {};
  const auto* record = static_cast<const std::uint8_t*>(buffer);
  if (ixrecordnotinuse(record) ||
      std::memcmp(static_cast<const std::uint8_t*>(storedKey) + idAt, record + schema::kRecordIdOffset, 4) != 0) {
    return {};
  }
  *length = fRecordLength;
  taken = true;
  return {};
}

void IsamFCB::PrefetchRecords(const std::uint32_t* positions, std::size_t count) const {
  if (!IsVariable()) ixrecprefetch(fFileNumber, positions, count);
}

DMError IsamFCB::GetRecordLength(std::uint32_t position, std::uint32_t* length) {
  *length = 0;
  if (const DMError placed = SetRecPos(position, false); placed.fErrorCode != 0) return placed;
  if (!IsVariable()) {
    *length = fRecordLength;
    return {};
  }
  const std::uint32_t whole = GTVLEN(fFileNumber, position);
  if (whole == 0) return dmEngineError(kDMFnGetRecordLength, kIxFnGETVLEN, LastEngineError());
  *length = whole;
  return {};
}
