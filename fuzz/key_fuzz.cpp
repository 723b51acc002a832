// Feeds arbitrary segment tables, record layouts and records to key
// gathering and segment transformation, as a damaged definition or a
// client's record would reach them.
//
// Input:
//   0 flags: 0x01 with a layout, 0x02 records in file order, 0x04 alternate sequence
//   1 segment count (mod 13)   2-3 fixed part (LE)
//   then per segment 6 bytes: position, length, mode (LE16 each)
//   then, with a layout: block count (mod 32), field count, alignment, delimiter, pad,
//   and 4 bytes per block (length LE16, type, repeat)
//   the rest is the record.
//
// Gathering must stay inside the record and the key buffer whatever the
// segments claim. Every segment of a gathered key is then transformed, and
// where the transformation is exactly reversible (bytes, unsigned, signed
// and float segments, with or without the descending option) undoing it
// must give the gathered bytes back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/key_fields.h"
#include "isam/access/segment_transform.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  bool take(std::size_t k, const std::uint8_t** out) {
    if (n < k) return false;
    *out = p;
    p += k;
    n -= k;
    return true;
  }
};

bool exactly_reversible(std::uint16_t base, std::uint16_t mode) {
  const bool plain_base = base == 0 || base == 1 || base == 3 || base == 8 || base == 9;
  return plain_base && (mode & (isam::kSegRightJustify | isam::kSegAltSequence)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint8_t* head = nullptr;
  if (!in.take(4, &head)) return 0;
  const std::uint8_t flags = head[0];
  const std::size_t count = head[1] % 13u;

  std::vector<isam::KeySegment> segments;
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint8_t* seg = nullptr;
    if (!in.take(6, &seg)) return 0;
    segments.push_back({static_cast<std::int16_t>(codec::load_le16(seg)), codec::load_le16(seg + 2),
                        codec::load_le16(seg + 4)});
  }

  isam::RecordLayout layout;
  if ((flags & 0x01) != 0) {
    const std::uint8_t* lh = nullptr;
    if (!in.take(5, &lh)) return 0;
    const std::size_t blocks = lh[0] % 32u;
    layout.map = {2, lh[2], lh[3], lh[4], static_cast<std::uint32_t>(16 + 4 * blocks), lh[1],
                  static_cast<std::uint32_t>(blocks)};
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::uint8_t* blk = nullptr;
      if (!in.take(4, &blk)) return 0;
      layout.blocks.push_back({codec::load_le16(blk), blk[2], blk[3]});
    }
  }

  std::uint8_t sequence[512];
  for (int b = 0; b < 256; ++b) {
    const auto entry = static_cast<std::uint16_t>(0xFF - b);
    std::memcpy(sequence + 2 * b, &entry, 2);
  }
  const isam::RecordLayout* with_layout = (flags & 0x01) != 0 ? &layout : nullptr;
  const isam::SegmentEnv env{{(flags & 0x04) != 0 ? sequence : nullptr}, with_layout, (flags & 0x02) != 0};

  // The record in a buffer of its own size, so that any read past it is seen.
  const std::vector<std::uint8_t> record(in.p, in.p + in.n);
  const isam::KeyRecord source{record, codec::load_le16(head + 2), with_layout, env.disk_order};
  std::vector<std::uint8_t> key(512);
  const isam::KeyGather gathered = isam::gather_key(segments, source, key);
  if (gathered.error != 0) return 0;
  require(gathered.length <= key.size());

  std::size_t offset = 0;
  for (const isam::KeySegment& seg : segments) {
    if (seg.position < 0) break;
    std::uint8_t* bytes = key.data() + offset;
    const std::vector<std::uint8_t> before(bytes, bytes + seg.length);
    std::uint16_t base = 0;
    const int resolved = isam::resolve_base_mode(seg.mode & isam::kSegBaseMask, seg.position, with_layout, &base);
    if (isam::icttseg(seg.position, seg.mode, seg.length, bytes, env) == 0 && resolved == 0 &&
        exactly_reversible(base, seg.mode)) {
      require(isam::ictuseg(seg.position, seg.mode, seg.length, bytes, env) == 0);
      require(std::vector<std::uint8_t>(bytes, bytes + seg.length) == before);
    }
    offset += seg.length;
  }
  return 0;
}
