// The member-file control block's key operations: finding keys in one
// index, and converting keys between value form and the engine's stored form.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/isam_fcb.h"
#include "datamanager/engine/stored_ifil.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/access/key_assembly.h"
#include "isam/tree/key_search.h"

namespace {

constexpr int kFindTries = 3;
// The engine writes a whole stored key (a duplicates index's record
// position included) into the areas it is given; the callers' 142 bytes are
// copied in and out of areas of this size.
constexpr std::size_t kKeyArea = 256;

// One entry of the segment information.
constexpr std::uint32_t kSegInfoSize = 4;
enum : std::size_t { kSegIndex = 0, kSegMode = 1, kSegOffset = 2, kSegLength = 3 };

int isamError() { return ixWNGV != nullptr ? ixWNGV->isam_err : IX_NOT_INITIALISED; }

std::uint32_t engineFindKey(FindRecordType type, std::int16_t filno, const std::uint8_t* target, std::uint8_t* found) {
  switch (type) {
    case kFindEqual: return EQLKEY(filno, target);
    case kFindGreaterOrEqual: return GTEKEY(filno, target, found);
    case kFindGreater: return GTKEY(filno, target, found);
    case kFindLessOrEqual: return LTEKEY(filno, target, found);
    case kFindLess: return LTKEY(filno, target, found);
    case kFindFirst: return FRSKEY(filno, found);
    case kFindLast: return LSTKEY(filno, found);
    case kFindNext: return NXTKEY(filno, found);
    case kFindPrevious: return PRVKEY(filno, found);
  }
  return 0;
}

// engineFindKey again while another holds the node locked: the position
// found, or 0 with the engine's error in rc (IX_NO_MORE when it set none).
std::uint32_t engineFindKeyRetried(FindRecordType type, std::int16_t filno, const std::uint8_t* target,
                                   std::uint8_t* found, int& rc) {
  std::uint32_t found_at = 0;
  rc = 0;
  for (int tries = 0; tries < kFindTries; ++tries) {
    found_at = engineFindKey(type, filno, target, found);
    rc = found_at != 0 ? 0 : ixerror();
    if (rc != IX_LOCKED) break;
  }
  if (found_at == 0 && rc == 0) rc = IX_NO_MORE;
  return found_at;
}

void complement(std::uint8_t* bytes, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

}  // namespace

DMError IsamFCB::TransKey(std::int16_t index, void* key) {
  if (index < 1 || index > fIndexCount) return dmError(kDMBadIndex, kDMFnTransKey);
  if (TFRMKEY(static_cast<std::int16_t>(fFileNumber + index), static_cast<std::uint8_t*>(key)) == nullptr) {
    return dmEngineError(kDMFnTransKey, kIxFnTFRMKEY, isamError());
  }
  return {};
}

DMError IsamFCB::FindKey(FindRecordType type, std::int16_t index, std::uint16_t keyFlags, void* key,
                         std::uint32_t keyLength, std::uint32_t* position, bool reseek) {
  if (type < kFindEqual || type > kFindPrevious || index < 1 || index > fIndexCount ||
      keyLength < fKeyLengths[index - 1] || key == nullptr) {
    return dmError(kDMBadIndex, kDMFnFindKey);
  }
  const std::uint32_t used = std::min(keyLength, kIsamWorkKeySize);
  if (position != nullptr) *position = 0;

  // The engine reads the target only in a find by key, and writes a found
  // key but for an equal find. What leaves here of either area is `used`
  // bytes or the index's key length: only those need to start as zeros.
  std::uint8_t work[kKeyArea];
  std::uint8_t found[kKeyArea];
  const bool byKey = type <= kFindLess;
  if (type != kFindEqual) std::memset(found, 0, std::max<std::size_t>(used, fKeyLengths[index - 1]));
  if (byKey) {
    std::memset(work, 0, sizeof work);
    std::memcpy(work, key, used);
    if ((keyFlags & kKeyFlagTransformIn) != 0) {
      if (const DMError e = TransKey(index, work); e.fErrorCode != 0) return e;
    }
  }
  if (reseek && (type == kFindNext || type == kFindPrevious) && GetKeyPosForIndex(index) != 0) {
    // Another connection may have moved the engine's current key of the
    // index; a failed return to this block's own key lets the engine go on from
    // wherever it stands.
    (void)ReSeek(GetKeyPosForIndex(index), true);
  }

  const auto filno = static_cast<std::int16_t>(fFileNumber + index);
  int rc = 0;
  const std::uint32_t found_at = engineFindKeyRetried(type, filno, work, found, rc);
  SetKeyPosForIndex(index, found_at);
  SetIdxLastAccessAllClients(index, fOwner);
  if (rc != 0) return dmEngineError(kDMFnFindKey, kIxFnFinders, rc);

  std::uint8_t* result = type == kFindEqual ? work : found;
  if ((keyFlags & (kKeyFlagValueOut | kKeyFlagValueOutAlt)) != 0) {
    if (const DMError e = UntransKey(index, result, (keyFlags & kKeyFlagValueOutAlt) != 0); e.fErrorCode != 0) {
      return e;
    }
  }
  std::memcpy(key, result, used);
  if (position != nullptr) *position = found_at;
  return {};
}

DMError IsamFCB::NextKeys(std::int16_t index, std::uint16_t keyFlags, const void* stop, std::uint32_t stopLength,
                          std::int32_t idAt, void* keys, std::uint32_t keyLength, std::uint32_t capacity,
                          std::uint32_t* count, bool reseek, std::uint32_t* positions) {
  if (count != nullptr) *count = 0;
  const std::uint32_t used = std::min(keyLength, kIsamWorkKeySize);
  if (index < 1 || index > fIndexCount || keyLength < fKeyLengths[index - 1] || keys == nullptr ||
      count == nullptr || stopLength > used || (stopLength > 0 && stop == nullptr) || idAt < -1 ||
      (idAt >= 0 && static_cast<std::uint32_t>(idAt) + 4 > used)) {
    return dmError(kDMBadIndex, kDMFnFindKey);
  }
  if (capacity == 0) return {};
  if (reseek && GetKeyPosForIndex(index) != 0) (void)ReSeek(GetKeyPosForIndex(index), true);

  // Every step is FindKey's next-key step, made by the engine's walk of
  // many steps; only its bookkeeping, which nothing reads between two steps
  // of one call, is done once at the end.
  auto* out = static_cast<std::uint8_t*>(keys);
  std::uint8_t found[kKeyArea];
  const std::size_t cleared = std::max<std::size_t>(used, fKeyLengths[index - 1]);
  std::uint32_t at = 0;
  std::uint32_t n = 0;
  DMError outcome;
  // True to take the next key: the key just found is handed out, and the
  // walk ends at the first past `stop`, or at capacity.
  auto take = [&](std::uint32_t position) {
    at = position;
    if ((keyFlags & (kKeyFlagValueOut | kKeyFlagValueOutAlt)) != 0) {
      outcome = UntransKey(index, found, (keyFlags & kKeyFlagValueOutAlt) != 0);
      if (outcome.fErrorCode != 0) return false;
    }
    std::memcpy(out + static_cast<std::size_t>(n) * keyLength, found, used);
    if (positions != nullptr) positions[n] = position;
    ++n;
    const int order = stopLength > 0 ? std::memcmp(found, stop, stopLength) : 0;
    if (order > 0 || (idAt >= 0 && order == 0 && codec::load_be32(found + idAt) == 0)) return false;
    std::memset(found, 0, cleared);
    return n < capacity;
  };
  const auto taker = [](void* context, std::uint32_t position) {
    return (*static_cast<decltype(take)*>(context))(position);
  };
  const auto filno = static_cast<std::int16_t>(fFileNumber + index);
  for (int tries = 0; tries < kFindTries && n < capacity && outcome.fErrorCode == 0;) {
    const std::uint32_t before = n;
    std::memset(found, 0, cleared);
    if (NXTKEYS(filno, found, taker, &take) != 0) break;
    // The walk ended on a step that found no key: the end, or an error; a
    // step refused while another holds the node locked is tried again.
    int rc = ixerror();
    if (rc == IX_LOCKED) {
      tries = n > before ? 1 : tries + 1;
      if (tries < kFindTries) continue;
    }
    if (rc == 0) rc = IX_NO_MORE;
    at = 0;
    outcome = dmEngineError(kDMFnFindKey, kIxFnFinders, rc);
  }
  SetKeyPosForIndex(index, at);
  SetIdxLastAccessAllClients(index, fOwner);
  *count = n;
  return outcome;
}

DMError IsamFCB::TransformIndexKey(std::int16_t index, void* key, std::uint32_t length) {
  if (index < 1 || index > fIndexCount || length < fKeyLengths[index - 1] || key == nullptr) {
    return dmError(kDMBadIndex, kDMFnTransformIndexKey);
  }
  const std::uint32_t used = std::min(length, kIsamWorkKeySize);
  std::uint8_t work[kKeyArea] = {};
  std::memcpy(work, key, used);
  if (const DMError e = TransKey(index, work); e.fErrorCode != 0) return e;
  std::memcpy(key, work, used);
  return {};
}

DMError IsamFCB::UntransformIndexKey(std::int16_t index, std::uint16_t keyFlags, void* key, std::uint32_t length) {
  if (index < 1 || index > fIndexCount || length < fKeyLengths[index - 1] || key == nullptr) {
    return dmError(kDMBadIndex, kDMFnUntransformIndexKey);
  }
  const std::uint32_t used = std::min(length, kIsamWorkKeySize);
  std::uint8_t work[kKeyArea] = {};
  std::memcpy(work, key, used);
  if (const DMError e = UntransKey(index, work, (keyFlags & kKeyFlagValueOutAlt) != 0); e.fErrorCode != 0) return e;
  std::memcpy(key, work, used);
  return {};
}

void IsamFCB::UntransKeySeg(std::uint8_t mode, std::uint8_t* segment, std::uint32_t length) {
  if (length == 0) return;
  const bool descending = (mode & kSegDescending) != 0;
  switch (mode & 0x0f) {
    case kSegModeSigned:
      segment[0] ^= 0x80;
      if (descending) complement(segment, length);
      break;
    case kSegModeFloat:
      // A stored number with the top bit set was positive: the bit alone was
      // added. Without it every byte was complemented.
      if (!descending) {
        if ((segment[0] & 0x80) != 0) {
          segment[0] &= 0x7f;
        } else {
          complement(segment, length);
        }
      } else if ((segment[0] & 0x80) == 0) {
        segment[0] |= 0x80;
        complement(segment, length);
      }
      break;
    case 0:
    case 1:
    case 2:
    case 3:
      if (descending) complement(segment, length);
      break;
    default:
      break;
  }
}

DMError IsamFCB::UntransKey(std::int16_t index, void* key, bool altSequence) {
  const std::uint8_t* inverse = nullptr;
  if (altSequence) {
    if (fOwner == nullptr) return dmError(kDMInternal, kDMFnGetAntiAltSeq);
    if (const DMError e = fOwner->GetAntiAltSeq(&inverse); e.fErrorCode != 0) return e;
  }
  if (fKeySegInfo.GetSize() == 0) {
    if (const DMError e = InitIFILKeyInfo(); e.fErrorCode != 0) return e;
  }
  auto* info = static_cast<const std::uint8_t*>(fKeySegInfo.Lock());
  if (info == nullptr) return dmError(kDMNoMemory, kDMFnUntransKey);
  auto* bytes = static_cast<std::uint8_t*>(key);
  const std::uint32_t count = fKeySegInfo.GetSize() / kSegInfoSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = info + i * kSegInfoSize;
    // InitIFILKeyInfo writes the entries index by index, in ascending order.
    if (entry[kSegIndex] > index) break;
    if (entry[kSegIndex] != index) continue;
    // InitIFILKeyInfo keeps every segment inside the 142-byte work key.
    std::uint8_t* segment = bytes + entry[kSegOffset];
    const std::uint8_t mode = entry[kSegMode];
    const std::uint32_t length = entry[kSegLength];
    UntransKeySeg(mode, segment, length);
    if ((mode & kSegAltSequence) != 0 && inverse != nullptr) {
      for (std::uint32_t b = 0; b < length; ++b) segment[b] = inverse[segment[b]];
    }
  }
  fKeySegInfo.Unlock();
  return {};
}

DMError IsamFCB::InitIFILKeyInfo() {
  const DMError unreadable = dmError(kDMNoMemory, kDMFnInitIFILKeyInfo);
  StoredIFIL definition;
  if (dmReadStoredIFIL(fFileNumber, definition) != StoredIFILRead::kRead) return unreadable;
  const ifil& stored = definition.view.def;
  std::uint32_t segments = 0;
  for (int n = 0; n < stored.index_count; ++n) segments += static_cast<std::uint32_t>(stored.indexes[n].segment_count);
  // Entries are built apart and taken only whole, so that a refused
  // definition leaves no half-built information behind.
  const std::unique_ptr<std::uint8_t[]> entries(new (std::nothrow) std::uint8_t[segments * kSegInfoSize + 1]);
  if (!entries) return unreadable;
  std::uint32_t at = 0;
  for (int n = 0; n < stored.index_count; ++n) {
    const iidx& x = stored.indexes[n];
    std::uint32_t offset = 0;
    for (int s = 0; s < x.segment_count; ++s) {
      const iseg& seg = x.segments[s];
      if (seg.mode < 0 || seg.mode >= 256 || seg.length < 0 || offset + static_cast<std::uint32_t>(seg.length) > kIsamWorkKeySize) {
        return dmError(kDMInternal, kDMFnInitIFILKeyInfo);
      }
      std::uint8_t* entry = entries.get() + at;
      entry[kSegIndex] = static_cast<std::uint8_t>(n + 1);
      entry[kSegMode] = static_cast<std::uint8_t>(seg.mode);
      entry[kSegOffset] = static_cast<std::uint8_t>(offset);
      entry[kSegLength] = static_cast<std::uint8_t>(seg.length);
      offset += static_cast<std::uint32_t>(seg.length);
      at += kSegInfoSize;
    }
  }
  if (!fKeySegInfo.SetSize(at)) return unreadable;
  if (at == 0) return {};
  void* block = fKeySegInfo.Lock();
  if (block == nullptr) return unreadable;
  std::memcpy(block, entries.get(), at);
  fKeySegInfo.Unlock();
  return {};
}
