#include "isam/store/convert_definition.h"

#include <cstring>

#include "codec/byte_order.h"
#include "isam/format/convert_errors.h"
#include "isam/format/file_header.h"
#include "isam/store/definition_image.h"
#include "isam/store/layout_image.h"

namespace isam {
namespace {

namespace err = convert_errors;

constexpr std::size_t kMapHead = kLayoutMapHead;
constexpr std::size_t kMapBlock = kLayoutBlock;
constexpr std::size_t kFilePart = kDefinitionFilePart;
constexpr std::size_t kLongIndexPart = kDefinitionLongEntry;
// Index entries of the short form lack the index file name, alternate
// sequence and pad byte words.
constexpr std::size_t kShortIndexPart = kDefinitionShortEntry;
constexpr std::size_t kSegment = kDefinitionSegment;
constexpr std::size_t kAltSequence = kDefinitionAltSequence;
constexpr std::size_t kPadPart = kDefinitionPadPart;
constexpr std::size_t kFieldNames = kDefinitionFieldNames;

constexpr std::size_t kBlockHeadAt = 8;    // definition block head, after type and number
constexpr std::size_t kBlockHeadSize = 272;
constexpr std::size_t kBlockContents = kBlockHeadAt + kBlockHeadSize;
constexpr std::size_t kSlots = 32;
constexpr std::size_t kCondHeadAt = 16;  // after type, number and the 8-byte name
constexpr std::size_t kCondRow = 8;

// How a walk treats the buffer: counts are read in `before`, the order the
// buffer stands in; with `apply` unset the walk only checks the bounds.
struct Pass {
  std::endian before;
  int direction;
  std::endian host;
  bool apply;

  std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) const {
    return before == std::endian::big ? codec::load_be16(d.data() + at)
                                      : codec::load_le16(d.data() + at);
  }
  std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) const {
    return before == std::endian::big ? codec::load_be32(d.data() + at)
                                      : codec::load_le32(d.data() + at);
  }
  // Converts a fixed structure at `at`; the caller has checked that it fits.
  void convert(std::span<std::uint8_t> d, std::size_t at, std::size_t size, const convmap& map,
               std::span<const convfld> blocks) const {
    if (apply) convert_structure(d.subspan(at, size), map, blocks, direction, host);
  }
};

Pass first_pass(int direction, std::endian host) {
  return Pass{direction == kToHost ? std::endian::little : host, direction, host, false};
}

// Runs `walk` once to check everything, then once more to convert, so that a
// damaged buffer is refused before any byte of it changes.
template <class Walk>
std::int16_t check_then_apply(int direction, std::endian host, Walk&& walk) {
  Pass pass = first_pass(direction, host);
  if (std::int16_t e = walk(pass)) return e;
  pass.apply = true;
  return walk(pass);
}

std::int16_t walk_map(std::span<std::uint8_t> d, const Pass& pass) {
  if (d.size() < kMapHead) return err::kDefinitionTooLarge;
  const std::uint64_t n = pass.u32(d, 12);
  if (n > (d.size() - kMapHead) / kMapBlock) return err::kDefinitionTooLarge;
  pass.convert(d, 0, kMapHead, ixmapcmap, ixmapcfld);
  for (std::uint64_t i = 0; i < n; ++i)
    pass.convert(d, kMapHead + kMapBlock * i, kMapBlock, ixblkcmap, ixblkcfld);
  return 0;
}

bool present(std::span<const std::uint8_t> d, std::size_t at) {
  return codec::load_le32(d.data() + at) != 0;
}

// Steps `cur` over a zero-terminated string; false when no zero byte is left.
bool skip_string(std::span<const std::uint8_t> d, std::uint64_t& cur) {
  if (cur >= d.size()) return false;
  const void* z = std::memchr(d.data() + cur, 0, d.size() - cur);
  if (z == nullptr) return false;
  cur = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(z) - d.data()) + 1;
  return true;
}

std::int16_t walk_fil(std::span<std::uint8_t> d, std::size_t entry, bool with_tables,
                      const Pass& pass) {
  if (d.size() < kFilePart) return err::kDefinitionTooLarge;
  const std::uint64_t nidx = pass.u16(d, 12);
  const std::uint64_t idx_end = kFilePart + entry * nidx;
  if (idx_end > d.size()) return err::kDefinitionTooLarge;
  std::uint64_t nseg = 0;
  for (std::uint64_t i = 0; i < nidx; ++i) nseg += pass.u16(d, kFilePart + entry * i + 10);
  const std::uint64_t seg_end = idx_end + kSegment * nseg;
  if (seg_end > d.size()) return err::kDefinitionTooLarge;

  // The counts above are read before their parts are converted.
  pass.convert(d, 0, kFilePart, ixfilcmap, ixfilcfld);
  for (std::uint64_t i = 0; i < nidx; ++i)
    pass.convert(d, kFilePart + entry * i, entry, ixidxcmap, ixidxcfld);
  for (std::uint64_t s = 0; s < nseg; ++s)
    pass.convert(d, idx_end + kSegment * s, kSegment, ixsegcmap, ixsegcfld);
  if (!with_tables) return 0;

  // Data file name, then the two field-name areas.
  std::uint64_t cur = seg_end;
  if (!skip_string(d, cur)) return err::kDefinitionTooLarge;
  cur += kFieldNames;
  for (std::uint64_t i = 0; i < nidx; ++i) {
    const std::size_t e = kFilePart + entry * i;
    if (present(d, e + 16) && !skip_string(d, cur)) return err::kDefinitionTooLarge;
    if (present(d, e + 20) && !skip_string(d, cur)) return err::kDefinitionTooLarge;
    if (present(d, e + 24)) {
      if (cur + kAltSequence > d.size()) return err::kDefinitionTooLarge;
      pass.convert(d, cur, kAltSequence, ixseqcmap, ixseqcfld);
      cur += kAltSequence;
    }
    if (present(d, e + 28)) {
      if (cur + kPadPart > d.size()) return err::kDefinitionTooLarge;
      cur += kPadPart;
    }
  }
  return 0;
}

// Converts (or checks) every used slot of a definition block. `number` is 1
// for a data file's block, 3 for an index file's.
// Used slots of a sound block never share bytes (a grown slot moves to fresh
// space); overlapping ones would be converted twice.
bool slots_overlap(std::span<const std::uint8_t> d, const Pass& pass) {
  for (std::size_t a = 0; a < kSlots; ++a) {
    const std::uint64_t a_off = pass.u32(d, 24 + 8 * a), a_used = pass.u16(d, 30 + 8 * a);
    if (a_used == 0) continue;
    for (std::size_t b = a + 1; b < kSlots; ++b) {
      const std::uint64_t b_off = pass.u32(d, 24 + 8 * b), b_used = pass.u16(d, 30 + 8 * b);
      if (b_used != 0 && a_off < b_off + b_used && b_off < a_off + a_used) return true;
    }
  }
  return false;
}

std::int16_t walk_slots(std::span<std::uint8_t> d, std::uint32_t number, std::uint32_t features,
                        const Pass& pass) {
  if (!pass.apply && slots_overlap(d, pass)) return err::kDefinitionTooLarge;
  for (std::size_t s = 0; s < kSlots; ++s) {
    const std::uint64_t off = pass.u32(d, 24 + 8 * s);
    const std::uint64_t used = pass.u16(d, 30 + 8 * s);
    if (used == 0) continue;
    if (off < kBlockContents || off + used > d.size()) return err::kDefinitionTooLarge;
    std::span<std::uint8_t> slot = d.subspan(off, used);
    std::int16_t e = 0;
    if (number == 3) {
      if (used < kAltSequence) return err::kDefinitionTooLarge;
      pass.convert(slot, 0, kAltSequence, ixseqcmap, ixseqcfld);
    } else if (s == 0) {
      const bool long_form = features & kFeatureLongDefinition;
      e = walk_fil(slot, long_form ? kLongIndexPart : kShortIndexPart,
                   long_form && (features & kFeatureAltSequences), pass);
    } else if (s == 1) {
      e = walk_map(slot, pass);
    } else if (s != 2) {
      e = err::kResourceNumber;
    }
    if (e != 0) return e;
  }
  return 0;
}

std::int16_t walk_resource(std::span<std::uint8_t> d, std::uint32_t number,
                           std::uint32_t features, const Pass& pass) {
  switch (number) {
    case 1:
    case 3: {
      if (d.size() < kBlockContents) return err::kDefinitionTooLarge;
      // The slot table is read before the head is converted; convert the head
      // last so that the apply pass reads it in the same order as the check.
      if (d.size() > kBlockContents) {
        if (std::int16_t e = walk_slots(d, number, features, pass)) return e;
      }
      pass.convert(d, kBlockHeadAt, kBlockHeadSize, ixfdfcmap, ixfdfcfld);
      return 0;
    }
    case 2: {
      if (d.size() < kBlockHeadAt) return err::kDefinitionTooLarge;
      if (!pass.apply) return 0;
      std::span<std::uint8_t> body = d.subspan(kBlockHeadAt);
      return ixconvert1(body, &ixsctcmap, ixsctcfld, static_cast<std::uint32_t>(body.size()), 0,
                        pass.direction, pass.host, nullptr);
    }
    case 5: {
      if (d.size() < kCondHeadAt + 4) return err::kDefinitionTooLarge;
      const std::uint64_t rows = std::uint64_t{pass.u16(d, kCondHeadAt)} + pass.u16(d, kCondHeadAt + 2);
      if (kCondHeadAt + 4 + kCondRow * rows > d.size()) return err::kDefinitionTooLarge;
      pass.convert(d, kCondHeadAt, 4, ixcihcmap, ixcihcfld);
      for (std::uint64_t r = 0; r < rows; ++r)
        pass.convert(d, kCondHeadAt + 4 + kCondRow * r, kCondRow, ixcibcmap, ixcibcfld);
      return 0;
    }
    default:
      return err::kResourceNumber;
  }
}

}  // namespace

std::int16_t convert_map(std::span<std::uint8_t> block, int direction, std::endian host) {
  return check_then_apply(direction, host, [&](const Pass& p) { return walk_map(block, p); });
}

std::int16_t convert_fil(std::span<std::uint8_t> definition, int direction, std::endian host) {
  return check_then_apply(direction, host, [&](const Pass& p) {
    return walk_fil(definition, kShortIndexPart, false, p);
  });
}

std::int16_t convert_fil2(std::span<std::uint8_t> definition, int direction, bool with_tables,
                          std::endian host) {
  return check_then_apply(direction, host, [&](const Pass& p) {
    return walk_fil(definition, kLongIndexPart, with_tables, p);
  });
}

std::int16_t convertfcr(std::uint32_t features, std::uint32_t number,
                        std::span<std::uint8_t> data, int direction, std::endian host) {
  if (number == 0 || number == 4) return 0;
  if (number > 5) return err::kResourceNumber;
  return check_then_apply(direction, host, [&](const Pass& p) {
    return walk_resource(data, number, features, p);
  });
}

}  // namespace isam
