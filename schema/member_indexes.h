#pragma once

#include <cstdint>
#include <span>

namespace schema {

// Key segment modes of the engine's key transformation that the schema uses.
enum SegmentMode : std::uint8_t {
  kUnsigned = 1,    // unsigned integer, most significant byte first in the key
  kSerial = 3,      // serial number filled in by the engine on add ("trnpr" only)
  kSigned = 8,      // signed integer, sign bit inverted in the key
  kFloat = 9,       // 8-byte floating point, ordered by value
  kAlt = 32,        // bytes as they stand, through the alternate collating sequence
  kAltUpper = 34,   // bytes in upper case, through the alternate collating sequence
};

// Index flags.
inline constexpr std::uint8_t kDup = 0x01;          // duplicates allowed: the key carries the record position
inline constexpr std::uint8_t kNullKey = 0x02;      // a key of nothing but the empty character is not stored
inline constexpr std::uint8_t kAltAttached = 0x04;  // the alternate sequence is attached without a text segment

// The engine takes at most this many segments per index.
inline constexpr int kMaxSegmentsPerIndex = 12;
// Bytes of the record position that a duplicates index appends to its keys.
inline constexpr std::uint16_t kDupPositionLength = 4;

struct KeySegment {
  std::uint16_t offset;   // from the record's start, header included
  std::uint16_t length;
  std::uint8_t mode = kUnsigned;
};

// One index in neutral form.
struct IndexDefinition {
  std::uint8_t member = 0;   // 0 for the record-ID index shared by all members
  std::uint8_t index = 0;    // 1 to 21
  std::uint8_t flags = 0;
  std::uint8_t segmentCount = 0;
  KeySegment segments[kMaxSegmentsPerIndex] = {};

  constexpr std::span<const KeySegment> segmentList() const { return {segments, segmentCount}; }
  constexpr bool allowsDuplicates() const { return (flags & kDup) != 0; }
  constexpr bool hasNullKeyFlag() const { return (flags & kNullKey) != 0; }
  // The caller's collating table goes with every index that compares text
  // and with the indexes flagged kAltAttached.
  constexpr bool usesAlternateSequence() const {
    if (flags & kAltAttached) return true;
    for (const KeySegment& s : segmentList())
      if (s.mode == kAlt || s.mode == kAltUpper) return true;
    return false;
  }
  // Sum of the segment lengths: what the member-file table records.
  constexpr std::uint16_t keyContentLength() const {
    std::uint16_t sum = 0;
    for (const KeySegment& s : segmentList()) sum = static_cast<std::uint16_t>(sum + s.length);
    return sum;
  }
  // The key length the engine stores, record position included.
  constexpr std::uint16_t storedKeyLength() const {
    return static_cast<std::uint16_t>(keyContentLength() + (allowsDuplicates() ? kDupPositionLength : 0));
  }
};

// Index 1 of every member file: the record ID, unique.
extern const IndexDefinition kRecordIdIndex;
// The one index of "trnpr": its serial number.
extern const IndexDefinition kTransListIndex;

// Number of indexes of member file n, index 1 included; 0 outside 1..47.
int memberIndexCount(int n);

// Index k (1..memberIndexCount(n)) of member file n, or nullptr outside.
const IndexDefinition* memberIndex(int n, int k);

// Where the keys of index k of member file n carry the record identifier:
// 0 on index 1, the content's last 4 bytes when its last segment is the
// identifier (the record's bytes 8 to 11), else -1 (and outside).
int recordIdInKey(int n, int k);

}  // namespace schema
