/*
 * Builds and checks journal entries in memory; reading and writing the journal itself is left to
 * the caller. An entry is made either in one call, which copies the extents' bytes and seals, or
 * by framing, filling the rooms and then sealing, in that order. Both ways share the header writer
 * and the seal, and only the output buffer carries state between the steps. Decoding checks the
 * lengths before it hashes and the hash before it walks the extents, and it reports the sequence
 * number without judging it.
 */
#include "isam/format/redo_journal_format.h"

#include <cstring>

#include "codec/byte_order.h"

namespace {

// Both multipliers are odd, so multiplying by them modulo 2^64 can be undone and loses no bits.
constexpr std::uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;

// `n` must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// A product carries only upwards; the rotation brings its high bits down so that the second
// multiplication spreads them too.
constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t word) { return rotl(h ^ (word * kMul1), 31) * kMul2; }

constexpr std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= kMul2;
  h ^= h >> 29;
  h *= kMul1;
  h ^= h >> 32;
  return h;
}

// Also the number of header bytes hashed, so the checksum never covers itself.
constexpr std::size_t kChecksumAt = 40;

}  // namespace

std::uint64_t ixjournalhash(const std::uint8_t* bytes, std::size_t length, std::uint64_t seed) {
  // The length goes in because the tail is padded with zeros: three bytes and the same three
  // followed by a zero give the same tail word.
  std::uint64_t h = (seed + kMul1) ^ (length * kMul2);
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) h = mix(h, codec::load_le64(bytes + i));
  std::uint64_t tail = 0;
  // Low byte first, as load_le64 reads. For 20 bytes the loop above takes 16 and this takes 4; for
  // 16 the tail is 0 and is still mixed in.
  for (std::size_t k = 0; i + k < length; ++k) tail |= std::uint64_t{bytes[i + k]} << (8 * k);
  return finish(mix(h, tail));
}

namespace {

std::uint64_t body_length(const std::vector<ixjournalextent>& extents) {
  std::uint64_t body = 0;
  for (const ixjournalextent& e : extents) body += IX_JOURNAL_EXTENT_HEAD + e.length;
  return body;
}

// The entry's header but its checksum, in `out` resized to the whole
// entry. Every byte of the entry is stored by the caller or here, so the
// buffer an earlier entry left is not cleared first: a commit's entry is
// mostly page images, and clearing it cost as much as copying them.
std::uint8_t* frame_header(std::uint64_t sequence, std::uint64_t size_after, std::size_t count, std::uint64_t body,
                           std::vector<std::uint8_t>& out) {
  // Resizing may move the buffer, so its address is taken only afterwards.
  out.resize(IX_JOURNAL_HEADER + body);
  std::uint8_t* p = out.data();
  std::memcpy(p, IX_JOURNAL_MAGIC, sizeof IX_JOURNAL_MAGIC);
  codec::store_le64(p + 8, sequence);
  codec::store_le32(p + 16, static_cast<std::uint32_t>(count));
  // Stored explicitly because the buffer may hold old bytes and ixjournaldecode refuses anything
  // but zero here.
  codec::store_le32(p + 20, 0);
  codec::store_le64(p + 24, body);
  codec::store_le64(p + 32, size_after);
  return p + IX_JOURNAL_HEADER;
}

}  // namespace

void ixjournalframe(std::uint64_t sequence, std::uint64_t size_after, std::vector<ixjournalextent>& extents,
                    std::vector<std::uint8_t>& out) {
  std::uint8_t* at = frame_header(sequence, size_after, extents.size(), body_length(extents), out);
  for (ixjournalextent& e : extents) {
    codec::store_le32(at, e.position);
    codec::store_le32(at + 4, e.length);
    e.bytes = at + IX_JOURNAL_EXTENT_HEAD;
    at += IX_JOURNAL_EXTENT_HEAD + e.length;
  }
}

void ixjournalseal(std::vector<std::uint8_t>& out) {
  std::uint8_t* p = out.data();
  // The body length comes from the header, not from the size of `out`, so the header must already
  // be in place.
  const std::uint64_t body = codec::load_le64(p + 24);
  const std::uint64_t sum = ixjournalhash(p + IX_JOURNAL_HEADER, body, ixjournalhash(p, kChecksumAt, 0));
  codec::store_le64(p + kChecksumAt, sum);
}

void ixjournalencode(std::uint64_t sequence, std::uint64_t size_after, const std::vector<ixjournalextent>& extents,
                     std::vector<std::uint8_t>& out) {
  // This overwrites `out`, so no extent's `bytes` may point into it.
  std::uint8_t* at = frame_header(sequence, size_after, extents.size(), body_length(extents), out);
  for (const ixjournalextent& e : extents) {
    codec::store_le32(at, e.position);
    codec::store_le32(at + 4, e.length);
    // An empty extent may have a null `bytes`, which memcpy does not allow even for length 0.
    if (e.length != 0) std::memcpy(at + IX_JOURNAL_EXTENT_HEAD, e.bytes, e.length);
    at += IX_JOURNAL_EXTENT_HEAD + e.length;
  }
  ixjournalseal(out);
}

bool ixjournaldecode(const std::uint8_t* bytes, std::size_t length, ixjournalentry& entry) {
  if (bytes == nullptr || length < IX_JOURNAL_HEADER) return false;
  if (std::memcmp(bytes, IX_JOURNAL_MAGIC, sizeof IX_JOURNAL_MAGIC) != 0) return false;
  const std::uint32_t count = codec::load_le32(bytes + 16);
  const std::uint64_t body = codec::load_le64(bytes + 24);
  if (codec::load_le32(bytes + 20) != 0) return false;
  // Subtracting cannot wrap after the length check above, whereas adding the header size to a huge
  // `body` could.
  if (body > length - IX_JOURNAL_HEADER) return false;
  if (std::uint64_t{count} * IX_JOURNAL_EXTENT_HEAD > body) return false;
  const std::uint8_t* start = bytes + IX_JOURNAL_HEADER;
  const std::uint64_t sum = ixjournalhash(start, static_cast<std::size_t>(body), ixjournalhash(bytes, kChecksumAt, 0));
  if (sum != codec::load_le64(bytes + kChecksumAt)) return false;
  entry.length = IX_JOURNAL_HEADER + body;
  entry.sequence = codec::load_le64(bytes + 8);
  entry.size_after = codec::load_le64(bytes + 32);
  entry.extents.clear();
  std::uint64_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (body - at < IX_JOURNAL_EXTENT_HEAD) return false;
    const std::uint32_t position = codec::load_le32(start + at);
    const std::uint32_t n = codec::load_le32(start + at + 4);
    at += IX_JOURNAL_EXTENT_HEAD;
    // The sum is taken in 64 bits. Position 0xFFFFFFF0 with 16 bytes ends exactly at 2^32 and
    // passes; 17 bytes fail.
    if (body - at < n || std::uint64_t{position} + n > (std::uint64_t{1} << 32)) return false;
    entry.extents.push_back({position, n, start + at});
    at += n;
  }
  // Bytes left behind the last extent also refuse the entry: one 4-byte extent in a body of 20
  // stops at 12.
  return at == body;
}
