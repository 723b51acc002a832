// FileAccess's matchers: walks over one index from a start that a search
// key and a comparison give, ending with the first key or record that
// satisfies the comparison over the search key's own bytes.
#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/handles.h"
#include "foundation/system_log.h"
#include "lists/access/file_access.h"
#include "schema/member_files.h"

namespace {

// ---- Range fill ---------------------------------------------------------------
// Signed fields inside keys whose lowest and highest values are not the
// 0x00 and 0xFF fill: member file, index, key offset, field.
enum class FillField : std::uint8_t { kSigned16, kDouble };
// One signed field of one index's key. The offset counts bytes in the key before TransformIXKey
// converts it, and an index may have several rows: file 29, index 2 has doubles at bytes 6 to 13
// and 14 to 21.
struct RangeFillRow {
  std::int16_t file;
  std::int16_t index;
  std::uint8_t offset;
  FillField field;
};
constexpr RangeFillRow kRangeFill[] = {
    // file, index, key offset, field
    {7, 4, 2, FillField::kSigned16},
    {7, 5, 4, FillField::kSigned16},
    {7, 6, 4, FillField::kSigned16},
    {7, 7, 4, FillField::kSigned16},
    {7, 8, 4, FillField::kSigned16},
    {7, 9, 4, FillField::kSigned16},
    {7, 19, 4, FillField::kSigned16},
    {7, 17, 6, FillField::kSigned16},
    {9, 5, 4, FillField::kSigned16},
    {9, 6, 4, FillField::kSigned16},
    {9, 7, 8, FillField::kSigned16},
    {15, 2, 22, FillField::kSigned16},
    {15, 3, 4, FillField::kSigned16},
    {15, 4, 6, FillField::kSigned16},
    {29, 2, 6, FillField::kDouble},
    {29, 2, 14, FillField::kDouble},
    {31, 2, 14, FillField::kDouble},
};
// The lowest signed 16-bit value the system writes is -32767, not -32768.
constexpr std::uint16_t kLowestSigned16 = 0x8001;
// As a signed field, two 0xFF bytes would read as -1 and two zero bytes as 0, so the plain fill
// would leave negative or positive values outside the range.
constexpr std::uint16_t kHighestSigned16 = 0x7FFF;
// Eight 0xFF bytes would be a NaN and eight zero bytes 0.0, neither of which bounds an amount.
// Amounts beyond this limit lie outside the filled range.
constexpr double kHighestAmount = 999999999.99;

// Overwrites the signed fields of a key that already holds the plain fill. All rows are visited,
// since two may apply to one index.
void applyRangeFill(std::int16_t file, int index, std::uint8_t* key, int length, bool highest) {
  for (const RangeFillRow& row : kRangeFill) {
    if (row.file != file || row.index != index) continue;
    const int width = row.field == FillField::kSigned16 ? 2 : 8;
    // A field that the length cuts off keeps the plain fill: with file 7, index 5 and 5 bytes, the
    // field would need bytes 4 and 5, so it is left alone.
    if (row.offset + width > length) continue;
    if (row.field == FillField::kSigned16) {
      codec::store_be16(key + row.offset, highest ? kHighestSigned16 : kLowestSigned16);
    } else {
      codec::store_be_f64(key + row.offset, highest ? kHighestAmount : -kHighestAmount);
    }
  }
}

// A whole-key buffer: fill byte, range fill, then the given bytes over its start.
void padSearchKey(std::int16_t file, int index, std::uint8_t (&key)[kFAKeyMatchLength], bool highest,
                  const void* given, int length) {
  // The order of the three writes matters, as each may overwrite the one before. File 7, index 5,
  // padded high with 4 given bytes ends as those 4, then 7F FF, then FF to the end; padded low it
  // has 80 01 in the middle. The given length must not exceed the buffer, which callers ensure
  // through searchLengthOf.
  std::memset(key, highest ? 0xFF : 0x00, sizeof key);
  applyRangeFill(file, index, key, sizeof key, highest);
  if (length > 0) std::memcpy(key, given, static_cast<std::size_t>(length));
}

// ---- Walk tables ---------------------------------------------------------------
enum class Outcome : std::uint8_t { kMatch, kSkip, kStop };
constexpr Outcome M = Outcome::kMatch;
constexpr Outcome K = Outcome::kSkip;
constexpr Outcome S = Outcome::kStop;
// Rows kCmprLT..kCmprGT; columns found < search, found = search, found > search.
constexpr Outcome kForwardWalk[5][3] = {
    {M, S, S},  // LT
    {M, M, S},  // LE
    {K, M, S},  // EQ
    {K, M, M},  // GE
    {K, K, M},  // GT
};
// Mirror of the forward table: keys come in falling order, so for EQ a greater key is still ahead
// of the match and is skipped, while a smaller one shows that the match can no longer come.
constexpr Outcome kBackwardWalk[5][3] = {
    {M, K, K},  // LT
    {M, M, K},  // LE
    {S, M, K},  // EQ
    {S, M, M},  // GE
    {S, S, M},  // GT
};

// Guards the table lookup in outcomeOf, where the comparison is the row number. The order of the
// table rows must therefore follow that of the enum.
bool isHandled(CmprType cmpr) { return cmpr >= kCmprLT && cmpr <= kCmprGT; }

// Only the search key's own bytes are compared, so a 2-byte search equals any key that begins with
// them. An unhandled comparison skips each key, which makes the walk run to the end of the index
// and find nothing.
Outcome outcomeOf(bool backward, CmprType cmpr, const std::uint8_t* found, const std::uint8_t* search, int length) {
  if (!isHandled(cmpr)) return Outcome::kSkip;
  const int order = std::memcmp(found, search, static_cast<std::size_t>(length));
  const int column = order < 0 ? 0 : order == 0 ? 1 : 2;
  return backward ? kBackwardWalk[cmpr][column] : kForwardWalk[cmpr][column];
}

// The search length used: at most `limit` bytes, 0 for no search key.
int searchLengthOf(const void* search, int length, int limit) {
  // A result of 0 makes the matchers accept the first key or record they reach, whatever the
  // comparison.
  if (search == nullptr || length < 1) return 0;
  return std::min(length, limit);
}

// Where a first or last record match starts: a find from the search key
// padded low or high, with the error a failed find sets, or the index's
// first or last record.
struct MatchStart {
  bool keyed;
  FindRecordType find;
  int error;
  bool highest;
};

// For search bytes 00 05, EQ and GE look for the first key at or above 00 05 padded low. GT pads
// high and looks above that, which passes the keys beginning with 00 05 in one find. LT and LE
// have no lower bound, so they begin at the first record.
MatchStart firstMatchStart(int s, CmprType cmpr) {
  if (s > 0 && (cmpr == kCmprEQ || cmpr == kCmprGE)) return {true, kFindGreaterOrEqual, kFAGTEPositionFailed, false};
  if (s > 0 && cmpr == kCmprGT) return {true, kFindGreater, kFAGTPositionFailed, true};
  return {false, kFindFirst, 0, false};
}

// The same reasoning downward: LE and EQ pad high to land on the last key with the search prefix,
// LT pads low to land before the first such key, and GE and GT begin at the last record.
MatchStart lastMatchStart(int s, CmprType cmpr) {
  if (s > 0 && (cmpr == kCmprLE || cmpr == kCmprEQ)) return {true, kFindLessOrEqual, kFALTEPositionFailed, true};
  if (s > 0 && cmpr == kCmprLT) return {true, kFindLess, kFALTPositionFailed, false};
  return {false, kFindLast, 0, false};
}

std::uint32_t recordIdOf(char** record) {
  // A null or emptied handle, or a record too short to hold the identifier, gives 0, which the
  // walk treats as a record without one.
  if (record == nullptr || *record == nullptr || muHandleSize(record) < schema::kRecordIdOffset + 4) return 0;
  return codec::load_be32(reinterpret_cast<const std::uint8_t*>(*record) + schema::kRecordIdOffset);
}

}  // namespace

// Fills exactly the given length with the lowest or highest key of an index, in unconverted form.
// Signed fields get their own bounds only if they fit whole.
void FileAccess::SetMinMaxKey(std::int16_t file, int index, void* key, int length, bool highest) const {
  if (key == nullptr || length < 1) return;
  auto* bytes = static_cast<std::uint8_t*>(key);
  std::memset(bytes, highest ? 0xFF : 0x00, static_cast<std::size_t>(length));
  applyRangeFill(file, index, bytes, length, highest);
}

// ---- Key matchers ----------------------------------------------------------------

bool FileAccess::KeyMatch(KeyStart start, Walk walk, std::int16_t file, int index, std::uint16_t flags,
                          const void* search, int searchLength, CmprType cmpr, void* outKey, int* outLength,
                          std::int32_t* outPosition) const {
  const int s = searchLengthOf(search, searchLength, kFAKeyMatchLength);
  const bool backward = walk == Walk::kBackward;
  // A step continues from the index's current position and needs the search bytes only for
  // comparing. The other starts also use them, padded, as the place to begin.
  const bool step = start == KeyStart::kNext || start == KeyStart::kPrev;
  // A step's search bytes are those of the walk's every step: converted
  // once and compared where they are kept. A step's key call reads no key
  // and fills the stored key's length: only the compared bytes, where a
  // search runs past the key, come from the search.
  std::uint8_t buffer[kFAKeyMatchLength];
  const std::uint8_t* stored = buffer;
  if (s > 0 && step && (flags & kFAKeyValueIn) != 0) {
    stored = StepSearchKey(file, index, search, s, 0x00, buffer);
  } else if (s > 0) {
    // The padding puts the start on the right side of all keys sharing the search prefix: high for
    // GT forward, and for LE and EQ backward; low for EQ and GE forward, and for LT backward.
    const bool highest = !step && (backward ? cmpr != kCmprLT : cmpr == kCmprGT);
    if ((flags & kFAKeyValueIn) != 0) {
      padSearchKey(file, index, buffer, highest, search, s);
      TransformIXKey(file, index, buffer, sizeof buffer);
    } else {
      // The caller's bytes are already stored form: only the fill is converted.
      if (step) {
        std::memset(buffer, 0, sizeof buffer);
      } else {
        padSearchKey(file, index, buffer, highest, nullptr, 0);
        TransformIXKey(file, index, buffer, sizeof buffer);
      }
      // Copied after the conversion, because these bytes would otherwise be converted a second
      // time.
      std::memcpy(buffer, search, static_cast<std::size_t>(s));
    }
  } else if (!step) {
    // Without search bytes there is nothing to position by, so a keyed start becomes the first or
    // last key of the index.
    start = backward ? KeyStart::kLast : KeyStart::kFirst;
    std::memset(buffer, 0, sizeof buffer);
  }

  std::uint8_t found[kFAKeyMatchLength];
  if (!step) {
    // This buffer goes both ways: a keyed start reads the place to begin from it, and the call
    // then writes the key it found over it. The search bytes stay apart in stored, where each
    // later key is compared with them.
    std::memcpy(found, stored, sizeof found);
  } else if (s > 0) {
    std::memcpy(found, stored, static_cast<std::size_t>(s));
  }
  int length = sizeof found;
  std::int32_t position = 0;
  bool have = KeyCall(start, 0, file, index, 0, found, &length, &position);
  while (have) {
    const Outcome outcome = s == 0 ? Outcome::kMatch : outcomeOf(backward, cmpr, found, stored, s);
    if (outcome == Outcome::kStop) return false;
    if (outcome == Outcome::kMatch) {
      const std::uint16_t valueOut = flags & (kFAKeyValueOut | kFAKeyValueOutAlt);
      // The comparison needs the stored form, so the key is converted back only after it has
      // matched, and only if the caller asked for values.
      if (valueOut != 0) UntransformIXKey(file, index, valueOut, found, length);
      if (outPosition != nullptr) *outPosition = position;
      if (outLength != nullptr) {
        // On entry the caller's length is the room in its buffer, on return the number of bytes
        // given. Room 64 with a 20-byte key copies 20 and returns 20; room 8 copies 8 and stays 8.
        if (outKey != nullptr) std::memcpy(outKey, found, static_cast<std::size_t>(std::clamp(*outLength, 0, length)));
        if (*outLength > length) *outLength = length;
      }
      return true;
    }
    // The previous call replaced the length with that of the key it found, so the full room is
    // restored before the next one.
    length = sizeof found;
    have = KeyCall(backward ? KeyStart::kPrev : KeyStart::kNext, 0, file, index, 0, found, &length, &position);
  }
  return false;
}

// Remembers the last converted search key, since a walk passes the same bytes at each step. The
// result points either to the remembered copy or to the caller's buffer. The remembered copy is
// overwritten when a different key is converted, so the pointer is good only until then.
const std::uint8_t* FileAccess::StepSearchKey(std::int16_t file, int index, const void* search, int s,
                                              std::uint8_t fill, std::uint8_t (&stored)[kFAKeyMatchLength]) const {
  StepKey& last = *fStepKey;
  if (last.valid && last.file == file && last.index == index && last.length == s && last.fill == fill &&
      std::memcmp(last.value, search, static_cast<std::size_t>(s)) == 0) {
    return last.stored;
  }
  std::memset(stored, fill, sizeof stored);
  std::memcpy(stored, search, static_cast<std::size_t>(s));
  // A failed conversion leaves the remembered key invalid, so the same search is converted anew
  // next time instead of being answered from stale fields.
  last.valid = TransformIXKey(file, index, stored, sizeof stored);
  if (!last.valid) return stored;
  last.file = file;
  last.index = index;
  last.length = s;
  last.fill = fill;
  std::memcpy(last.value, search, static_cast<std::size_t>(s));
  std::memcpy(last.stored, stored, sizeof stored);
  return stored;
}

bool FileAccess::FirstKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search,
                               int searchLength, CmprType cmpr, void* outKey, int* outLength,
                               std::int32_t* outPosition) const {
  // For LT and LE the walk begins at the first key of the index, which is the match itself or
  // proves that there is none.
  const KeyStart start = cmpr == kCmprEQ || cmpr == kCmprGE ? KeyStart::kGTE
                         : cmpr == kCmprGT                  ? KeyStart::kGT
                                                            : KeyStart::kFirst;
  return KeyMatch(start, Walk::kForward, file, index, flags, search, searchLength, cmpr, outKey, outLength,
                  outPosition);
}

bool FileAccess::LastKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search,
                              int searchLength, CmprType cmpr, void* outKey, int* outLength,
                              std::int32_t* outPosition) const {
  const KeyStart start = cmpr == kCmprLT                       ? KeyStart::kLT
                         : cmpr == kCmprLE || cmpr == kCmprEQ ? KeyStart::kLTE
                                                              : KeyStart::kLast;
  return KeyMatch(start, Walk::kBackward, file, index, flags, search, searchLength, cmpr, outKey, outLength,
                  outPosition);
}

bool FileAccess::NextKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search,
                              int searchLength, CmprType cmpr, void* outKey, int* outLength,
                              std::int32_t* outPosition) const {
  // Continues from the position the last key call left on this index. The search and comparison
  // are to be those of the first call, or the walk ends by another rule.
  return KeyMatch(KeyStart::kNext, Walk::kForward, file, index, flags, search, searchLength, cmpr, outKey,
                  outLength, outPosition);
}

bool FileAccess::PrevKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search,
                              int searchLength, CmprType cmpr, void* outKey, int* outLength,
                              std::int32_t* outPosition) const {
  return KeyMatch(KeyStart::kPrev, Walk::kBackward, file, index, flags, search, searchLength, cmpr, outKey,
                  outLength, outPosition);
}

std::int32_t FileAccess::KeyMatchID(KeyStart start, int noPositionError, std::int16_t file, int index,
                                    const void* search, int searchLength, CmprType cmpr) const {
  // The place of the record identifier inside this index's key. Without one the identifier cannot
  // be taken from the key, and the caller's own error code tells which method failed.
  const int at = GetRecordIDOffset(file, index);
  if (at < 0) {
    SetError(noPositionError);
    return 0;
  }
  // Read only where the key found filled it.
  std::uint8_t key[kFAKeyMatchLength];
  int length = sizeof key;
  // The identifier segment is unsigned, the same bytes in stored and value
  // form: the key found is not converted back.
  const std::uint16_t flags = kFAKeyValueIn;
  bool found = false;
  switch (start) {
    case KeyStart::kFirst: found = FirstKeyMatch(file, index, flags, search, searchLength, cmpr, key, &length, nullptr); break;
    case KeyStart::kLast: found = LastKeyMatch(file, index, flags, search, searchLength, cmpr, key, &length, nullptr); break;
    case KeyStart::kPrev: found = PrevKeyMatch(file, index, flags, search, searchLength, cmpr, key, &length, nullptr); break;
    default: found = NextKeyMatch(file, index, flags, search, searchLength, cmpr, key, &length, nullptr); break;
  }
  // The length now tells how much of the key was filled, so a key too short to hold the 4
  // identifier bytes gives 0 instead of reading bytes that were not written.
  if (!found || length < at + 4) return 0;
  return static_cast<std::int32_t>(codec::load_be32(key + at));
}

std::int32_t FileAccess::FirstKeyMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                         CmprType cmpr) const {
  return KeyMatchID(KeyStart::kFirst, kFAFirstKeyMatchIDNoPosition, file, index, search,
                    searchLength, cmpr);
}
std::int32_t FileAccess::NextKeyMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                        CmprType cmpr) const {
  return KeyMatchID(KeyStart::kNext, kFANextKeyMatchIDNoPosition, file, index, search,
                    searchLength, cmpr);
}
std::int32_t FileAccess::LastKeyMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                        CmprType cmpr) const {
  return KeyMatchID(KeyStart::kLast, kFALastKeyMatchIDNoPosition, file, index, search,
                    searchLength, cmpr);
}
std::int32_t FileAccess::PrevKeyMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                        CmprType cmpr) const {
  return KeyMatchID(KeyStart::kPrev, kFAPrevKeyMatchIDNoPosition, file, index, search,
                    searchLength, cmpr);
}

// ---- Record matchers ---------------------------------------------------------------

char** FileAccess::RecordMatch(char** record, RecordSource source, Walk walk, const char* unhandledLine,
                               std::int16_t file, int index, const std::uint8_t* search, int s,
                               CmprType cmpr) const {
  const bool backward = walk == Walk::kBackward;
  std::uint8_t key[kFAKeyMatchLength] = {};
  // Each record arrives held. A match is returned still held, for the caller to release; a skipped
  // or stopping record is released before the walk goes on or ends.
  while (record != nullptr) {
    if (s == 0) return record;
    const std::uint32_t id = recordIdOf(record);
    if (source == RecordSource::kPlain) {
      // A record without an identifier builds no key and is compared with the one left from the
      // record before it, or with zeros if it is the first.
      if (id != 0) BuildIXKey(file, index, static_cast<std::int32_t>(id), key);
    } else {
      // A batch must not move the file's position, which DMBuildKey does.
      std::memset(key, 0, sizeof key);
      int length = kFARecordMatchLength;
      SetKeyFromRecord(file, index, record, key, &length, 0);
      TransformIXKey(file, index, key, sizeof key);
    }
    const Outcome outcome = outcomeOf(backward, cmpr, key, search, s);
    if (outcome == Outcome::kMatch) return record;
    if (!isHandled(cmpr)) SystemLog("%s", unhandledLine);
    ReleaseRecord(file, static_cast<std::int32_t>(id));
    if (outcome == Outcome::kStop) return nullptr;
    if (source == RecordSource::kBatch) record = NextRecordBatch(file, index);
    else record = backward ? PrevRecord(file, index) : NextRecord(file, index);
  }
  return nullptr;
}

// Gives the search key in stored form and returns how many of its bytes count. The fill only
// stands behind those bytes during conversion. It is part of what StepSearchKey remembers, so the
// same search with another fill is converted separately.
int FileAccess::ComparisonKey(std::int16_t file, int index, const void* search, int searchLength,
                              std::uint8_t fill, std::uint8_t (&key)[kFAKeyMatchLength]) const {
  const int s = searchLengthOf(search, searchLength, kFARecordMatchLength);
  if (s > 0) {
    const std::uint8_t* stored = StepSearchKey(file, index, search, s, fill, key);
    // Copied so that the compare key stays as it is for the whole walk, even if the remembered one
    // is replaced meanwhile.
    if (stored != key) std::memcpy(key, stored, sizeof key);
  } else {
    std::memset(key, fill, sizeof key);
  }
  return s;
}

char** FileAccess::EndRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index,
                                  const void* search, int searchLength, CmprType cmpr) const {
  const bool backward = walk == Walk::kBackward;
  std::uint8_t compare[kFAKeyMatchLength];
  const int s = ComparisonKey(file, index, search, searchLength, backward ? 0xFF : 0x00, compare);
  const MatchStart at = backward ? lastMatchStart(s, cmpr) : firstMatchStart(s, cmpr);
  std::uint8_t start[kFAKeyMatchLength];
  // Two keys are in play: this one, padded but unconverted, only finds the first record, while
  // compare is converted and decides about each record.
  if (at.keyed) padSearchKey(file, index, start, at.highest, search, s);
  char** first = at.keyed    ? RecordByKey(at.find, at.error, file, index, start, sizeof start)
                 : backward ? LastRecord(file, index)
                            : FirstRecord(file, index);
  return RecordMatch(first, RecordSource::kPlain, walk, unhandledLine, file, index, compare, s, cmpr);
}

// Needs an earlier first or last match on the same index, because it begins with the neighbour of
// the current record.
char** FileAccess::StepRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index,
                                   const void* search, int searchLength, CmprType cmpr) const {
  std::uint8_t compare[kFAKeyMatchLength];
  const int s = ComparisonKey(file, index, search, searchLength, 0x00, compare);
  char** next = walk == Walk::kBackward ? PrevRecord(file, index) : NextRecord(file, index);
  return RecordMatch(next, RecordSource::kPlain, walk, unhandledLine, file, index, compare, s, cmpr);
}

char** FileAccess::FirstRecordMatch(std::int16_t file, int index, const void* search, int searchLength,
                                    CmprType cmpr) const {
  return EndRecordMatch(Walk::kForward, "Unhandled comparison in FirstRecordMatch", file, index, search,
                        searchLength, cmpr);
}

char** FileAccess::NextRecordMatch(std::int16_t file, int index, const void* search, int searchLength,
                                   CmprType cmpr) const {
  return StepRecordMatch(Walk::kForward, "NextRecordMatch: comparison type not handled", file, index, search,
                         searchLength, cmpr);
}

char** FileAccess::LastRecordMatch(std::int16_t file, int index, const void* search, int searchLength,
                                   CmprType cmpr) const {
  return EndRecordMatch(Walk::kBackward, "LastRecordMatch: unhandled comparison", file, index, search,
                        searchLength, cmpr);
}

char** FileAccess::PrevRecordMatch(std::int16_t file, int index, const void* search, int searchLength,
                                   CmprType cmpr) const {
  return StepRecordMatch(Walk::kBackward, "PrevRecordMatch: Camparison not handled.", file, index, search,
                         searchLength, cmpr);
}

char** FileAccess::FirstRecordMatchBatch(std::int16_t file, int index, const void* search, int searchLength,
                                         CmprType cmpr) const {
  std::uint8_t compare[kFAKeyMatchLength];
  const int s = ComparisonKey(file, index, search, searchLength, 0x00, compare);
  char** first = nullptr;
  // GT starts low here as well, unlike in firstMatchStart: records equal to the search are read
  // first and then skipped by the walk table. LT and LE begin with the first record.
  if (s > 0 && (cmpr == kCmprEQ || cmpr == kCmprGE || cmpr == kCmprGT)) {
    std::uint8_t start[kFAKeyMatchLength];
    padSearchKey(file, index, start, false, search, s);
    first = BatchByKey(cmpr == kCmprEQ, file, index, start, sizeof start, s);
  } else {
    first = FirstRecordBatch(file, index);
  }
  return RecordMatch(first, RecordSource::kBatch, Walk::kForward, "Unhandles comparison in FirstRecordMatchBatch",
                     file, index, compare, s, cmpr);
}

char** FileAccess::NextRecordMatchBatch(std::int16_t file, int index, const void* search, int searchLength,
                                        CmprType cmpr) const {
  std::uint8_t compare[kFAKeyMatchLength];
  const int s = ComparisonKey(file, index, search, searchLength, 0x00, compare);
  // Continues the batch that FirstRecordMatchBatch opened on the same file and index.
  return RecordMatch(NextRecordBatch(file, index), RecordSource::kBatch, Walk::kForward,
                     "Unhandled Comparison in NextRecordMatchBatch", file, index, compare, s, cmpr);
}

std::int32_t FileAccess::FirstRecordMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                            CmprType cmpr) const {
  return ReleasedId(file, FirstRecordMatch(file, index, search, searchLength, cmpr));
}
std::int32_t FileAccess::NextRecordMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                           CmprType cmpr) const {
  return ReleasedId(file, NextRecordMatch(file, index, search, searchLength, cmpr));
}
std::int32_t FileAccess::LastRecordMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                           CmprType cmpr) const {
  return ReleasedId(file, LastRecordMatch(file, index, search, searchLength, cmpr));
}
std::int32_t FileAccess::PrevRecordMatchID(std::int16_t file, int index, const void* search, int searchLength,
                                           CmprType cmpr) const {
  return ReleasedId(file, PrevRecordMatch(file, index, search, searchLength, cmpr));
}

// Makes sure that a record is in memory and says whether it is. It looks among the kept records,
// then at the pinned one, then at the one a walk has just read, and reads from the file last.
bool FileAccess::KeepRecord(std::int16_t file, std::int32_t id) const {
  if (id < 1 || !fRecords.Active()) return false;
  PrefetchAsked(file, id);
  std::uint8_t const* kept = nullptr;
  std::int32_t length = 0;
  if (fRecords.Find(file, id, kept, length) || IsPinned(file, id) || PinWalkedRecord(file, id)) return true;
  Pinned& pinned = *fPinned;
  std::uint8_t key[kFAKeyMatchLength] = {};
  codec::store_be32(key, static_cast<std::uint32_t>(id));
  // Index 1 is keyed by the identifier, whose 4 big-endian bytes start the key. The read goes into
  // the single pinned view and replaces the record pinned before; it is not added to the kept
  // records.
  return PinRead(file, id, ViewStep(kFindEqual, 0, file, 1, key, pinned.view, false));
}

bool FileAccess::PinRead(std::int16_t file, std::int32_t id, bool read) const {
  Pinned& pinned = *fPinned;
  return PinBytes(file, id, read ? pinned.view.GetBytes() : nullptr, read ? pinned.view.GetSize() : 0);
}

// Stores the pointer, not a copy, so the bytes must outlive the pin. Missing bytes or a size of 0
// still replace the old pin and mark it invalid. The generation tells which state of the kept
// records the pin belongs to.
bool FileAccess::PinBytes(std::int16_t file, std::int32_t id, std::uint8_t const* bytes, std::int32_t size) const {
  Pinned& pinned = *fPinned;
  pinned.valid = bytes != nullptr && size > 0;
  pinned.partial = false;
  pinned.bytes = bytes;
  pinned.size = size;
  pinned.file = file;
  pinned.id = id;
  pinned.generation = fRecords.Generation();
  return pinned.valid;
}

// ---- Read-only record matchers -------------------------------------------------------
// The walks of the record matchers above, read through DMViewRecord: the
// record is not held, and the walked index's stored key at it comes with
// the read, so no DMBuildKey reads the record a second time.

bool FileAccess::ViewStep(FindRecordType find, int error, std::int16_t file, int index, const void* key,
                          RecordView& view, bool keep) const {
  std::uint8_t* const bytes = view.Fill(file);
  std::uint32_t length = 0;
  const bool found = Synced(DMViewRecord(fHandle, file, static_cast<std::int16_t>(index), key,
                                         find, bytes, &length, view.Key()));
  if (!found) {
    // Steps pass 0, as running off the end of an index is the normal end of a walk. Keyed starts
    // pass their own code.
    if (error != 0) SetErrorUnlessNotFound(error);
    return false;
  }
  // The size has to be set before the record is kept, because Keep takes it from the view.
  view.Filled(static_cast<std::int32_t>(length));
  if (keep) fRecords.Keep(file, bytes, view.GetSize());
  return true;
}

bool FileAccess::ViewMatch(bool found, Walk walk, const char* unhandledLine, std::int16_t file, int index,
                           const std::uint8_t* search, int s, CmprType cmpr, RecordView& view) const {
  const bool backward = walk == Walk::kBackward;
  // A record without an identifier is compared with the key before it, as
  // DMBuildKey is not asked for one. Only the first s bytes are compared.
  const auto compared = static_cast<std::size_t>(s);
  std::uint8_t key[kFAKeyMatchLength];
  std::memset(key, 0, compared);
  while (found) {
    if (s == 0) return true;
    if (view.GetRecordId() != 0) std::memcpy(key, view.Key(), compared);
    const Outcome outcome = outcomeOf(backward, cmpr, key, search, s);
    if (outcome == Outcome::kMatch) return true;
    if (!isHandled(cmpr)) SystemLog("%s", unhandledLine);
    if (outcome == Outcome::kStop) break;
    // The next record is read into the same view and replaces the skipped one, so nothing needs
    // releasing as in RecordMatch.
    found = ViewStep(backward ? kFindPrevious : kFindNext, 0, file, index, nullptr, view, fRecords.KeepsWalks());
  }
  // A walk that ends without a match leaves an empty view, not the last record it rejected.
  view.Clear(file);
  return false;
}

bool FileAccess::EndRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index,
                                const void* search, int searchLength, CmprType cmpr, RecordView& view) const {
  const bool backward = walk == Walk::kBackward;
  std::uint8_t compare[kFAKeyMatchLength];
  const int s = ComparisonKey(file, index, search, searchLength, backward ? 0xFF : 0x00, compare);
  const MatchStart at = backward ? lastMatchStart(s, cmpr) : firstMatchStart(s, cmpr);
  std::uint8_t start[kFAKeyMatchLength];
  if (at.keyed) padSearchKey(file, index, start, at.highest, search, s);
  // Same start as the held variant, but a single find covers the keyed and unkeyed cases: without
  // a key, the find type alone selects the first or last record.
  const bool found = ViewStep(at.find, at.error, file, index, at.keyed ? start : nullptr, view, fRecords.KeepsWalks());
  return ViewMatch(found, walk, unhandledLine, file, index, compare, s, cmpr, view);
}

bool FileAccess::StepRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index,
                                 const void* search, int searchLength, CmprType cmpr, RecordView& view) const {
  std::uint8_t compare[kFAKeyMatchLength];
  const int s = ComparisonKey(file, index, search, searchLength, 0x00, compare);
  const bool found = ViewStep(walk == Walk::kBackward ? kFindPrevious : kFindNext, 0, file, index, nullptr, view,
                              fRecords.KeepsWalks());
  return ViewMatch(found, walk, unhandledLine, file, index, compare, s, cmpr, view);
}

bool FileAccess::FirstRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                                  RecordView& view) const {
  return EndRecordMatch(Walk::kForward, "Unhandled comparison in FirstRecordMatch", file, index, search,
                        searchLength, cmpr, view);
}

bool FileAccess::NextRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                                 RecordView& view) const {
  return StepRecordMatch(Walk::kForward, "NextRecordMatch: comparison type not handled", file, index, search,
                         searchLength, cmpr, view);
}

bool FileAccess::LastRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                                 RecordView& view) const {
  return EndRecordMatch(Walk::kBackward, "LastRecordMatch: unhandled comparison", file, index, search,
                        searchLength, cmpr, view);
}

bool FileAccess::PrevRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                                 RecordView& view) const {
  return StepRecordMatch(Walk::kBackward, "PrevRecordMatch: Camparison not handled.", file, index, search,
                         searchLength, cmpr, view);
}

bool FileAccess::RecordInMemory(std::int16_t file, std::int32_t id, std::uint8_t const*& bytes,
                                std::int32_t& length) const {
  // ViewRecord's order: a kept record before the pinned one. An empty one
  // is left to ViewRecord, which answers it with an empty view.
  if (id < 1) return false;
  std::uint8_t const* at = nullptr;
  std::int32_t size = 0;
  if (!fRecords.Find(file, id, at, size)) {
    // A record of the field ranges only is there for the key reads of the
    // sort that asked for them, which hold their ranges until it ends.
    if (!IsPinned(file, id) || (fPinned->partial && fWalk->range_count == 0)) return false;
    at = fPinned->bytes;
    size = fPinned->size;
  }
  if (at == nullptr || size <= 0) return false;
  bytes = at;
  // Limited to what a view can hold, so a caller sees no more bytes than it would through
  // ViewRecord. When false is returned, both outputs are left as they were.
  length = std::min(size, RecordView::kCapacity);
  return true;
}

bool FileAccess::ViewRecord(std::int16_t file, std::int32_t id, RecordView& view) const {
  // A view this read filled from memory in this build holds the bytes it
  // would copy again: a kept record stays until the generation changes,
  // the pinned one while it is pinned. A sort reads several keys of each
  // record through one view.
  if (id >= 1 && fRecords.Active() && view.IsValid() && view.GetFile() == file && view.GetRecordId() == id &&
      (view.GetStamp() == MemoryStamp(false) || (view.GetStamp() == MemoryStamp(true) && IsPinnedWhole(file, id)))) {
    return true;
  }
  // Cleared before the identifier is checked, so an invalid one or a failed read cannot leave the
  // previous record in the view.
  view.Clear(file);
  if (id < 1) return false;
  std::uint8_t const* kept = nullptr;
  std::int32_t length = 0;
  if (fRecords.Find(file, id, kept, length)) {
    view.Assign(file, kept, length);
    // The stamp lets the check at the top return at once when the same record is asked for again
    // through this view.
    if (fRecords.Active()) view.SetStamp(MemoryStamp(false));
    return true;
  }
  if (IsPinnedWhole(file, id)) {
    view.Assign(file, fPinned->bytes, fPinned->size);
    view.SetStamp(MemoryStamp(true));
    return true;
  }
  // The search for the record also finds the slot to reuse: the one with the smallest clock value.
  // With values 5, 3 and 9 the second slot is replaced. A hit takes a new clock value, so records
  // in use stay longest.
  LookedUp* oldest = &fLookedUp[0];
  for (std::size_t k = 0; k < kLookedUp; ++k) {
    LookedUp& aside = fLookedUp[k];
    if (Holds(aside.record, file, id)) {
      aside.used = ++fLookedUpClock;
      // Copied without a stamp, since a slot may later be given to another record.
      view.Assign(file, aside.record.view.GetBytes(), aside.record.view.GetSize());
      return true;
    }
    if (aside.used < oldest->used) oldest = &aside;
  }
  std::uint8_t key[kFAKeyMatchLength] = {};
  codec::store_be32(key, static_cast<std::uint32_t>(id));
  // The record was not kept (the Find above), so the read kept it exactly
  // when the count of kept records grew.
  std::size_t const keptBefore = fRecords.Count();
  if (!ViewStep(kFindEqual, 0, file, 1, key, view, true)) return false;
  // Past the kept records' limit the read is kept aside, with a few others.
  if (fRecords.Active() && fRecords.Count() == keptBefore) {
    // The slot takes its own copy, as the view belongs to the caller and will be filled with other
    // records.
    Pinned& aside = oldest->record;
    aside.view.Assign(file, view.GetBytes(), view.GetSize());
    aside.valid = true;
    aside.file = file;
    aside.id = id;
    aside.generation = fRecords.Generation();
    oldest->used = ++fLookedUpClock;
  }
  return true;
}
