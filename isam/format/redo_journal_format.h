// The on-disk layout of a redo journal entry: the bytes one barrier is about
// to write in place, kept in a file beside the file they belong to, so that
// the barrier lands whole or not at all (isam/control/redo_journal.h).
//
// Layout, every number little-endian, offsets in bytes:
//
//   header (48 bytes)
//     0  u8[8]  magic "ZVREDO01"
//     8  u64    sequence number (one more than the entry before it in the
//               journal; the first entry's is any)
//    16  u32    count of extents
//    20  u32    zero
//    24  u64    body length (bytes after the header)
//    32  u64    size of the file once the extents are written
//    40  u64    checksum: ixjournalhash over bytes 0..39 of the header,
//               then over the body
//   body: `count` extents, one after the other
//     0  u32    position in the file
//     4  u32    length
//     8  u8[length] the bytes
//
// An entry is valid only when its magic, its lengths and its checksum all
// agree: a torn write or a header over an older body fails the checksum.
// Extents never overlap and end at most at 2^32.
//
// A journal is its entries one after the other from its first byte; the
// first invalid one, or one whose sequence number is not one more than
// the entry before it (an older entry left past a newer, shorter one),
// ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t IX_JOURNAL_HEADER = 48;
inline constexpr std::size_t IX_JOURNAL_EXTENT_HEAD = 8;
inline constexpr std::uint8_t IX_JOURNAL_MAGIC[8] = {'Z', 'V', 'R', 'E', 'D', 'O', '0', '1'};

// A 64-bit hash of `length` bytes, going on from `seed` (0 for the first
// piece): eight bytes at a time, then the tail. Detects tears; not meant to
// withstand an adversary.
std::uint64_t ixjournalhash(const std::uint8_t* bytes, std::size_t length, std::uint64_t seed);

// One stretch of bytes to write at `position`.
struct ixjournalextent {
  std::uint32_t position;
  std::uint32_t length;
  const std::uint8_t* bytes;
};

// The entry of `extents` (non-overlapping), appended to `out` after it is
// cleared.
void ixjournalencode(std::uint64_t sequence, std::uint64_t size_after, const std::vector<ixjournalextent>& extents,
                     std::vector<std::uint8_t>& out);

// The same entry made in two steps, for a caller that forms the extents'
// bytes in place: ixjournalframe stores in `out` (after it is cleared) the
// header but its checksum and every extent's head, and points each
// extent's `bytes` (ignored on entry) at the room behind its head, valid
// until `out` next changes size. Once the caller has filled every
// extent's room, ixjournalseal stores the checksum; the entry is then the
// bytes ixjournalencode makes of the same extents.
void ixjournalframe(std::uint64_t sequence, std::uint64_t size_after, std::vector<ixjournalextent>& extents,
                    std::vector<std::uint8_t>& out);
void ixjournalseal(std::vector<std::uint8_t>& out);

// What a valid entry holds; the extents point into the decoded bytes.
struct ixjournalentry {
  std::uint64_t length = 0;  // bytes of the entry, header and body: where the next one starts
  std::uint64_t sequence = 0;
  std::uint64_t size_after = 0;
  std::vector<ixjournalextent> extents;
};

// Reads the entry at the start of `bytes` (`length` of them; what follows
// the entry is ignored).
// Returns: true and `entry` filled for a valid entry; false for anything
// else (too short, another magic, lengths that do not add up, an extent
// past 2^32, a checksum that differs), `entry` then undefined.
bool ixjournaldecode(const std::uint8_t* bytes, std::size_t length, ixjournalentry& entry);
