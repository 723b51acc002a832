#include "isam/tree/node_image.h"

#include <algorithm>
#include <new>

#include "isam/tree/node_errors.h"

namespace isam {

namespace {

// The key work area behind the image: a pointer and the longest key.
constexpr std::size_t kWorkSize = kPointerSize + kMaxKeyLength;

}  // namespace

std::int16_t check_node_params(const node_params& p) {
  if (p.key_length == 0 || p.key_length > kMaxKeyLength) return node_err::kKeyTooLong;
  if (p.duplicates && p.key_length < kRecordPositionSize) return node_err::kKeyTooLong;
  if ((p.key_type & 0x03) != 0) return node_err::kKeyType;
  if (p.node_size > kMaxNodeSize) return node_err::kNodeTooLarge;
  if (p.node_size <= kNodeHeaderSize) return node_err::kNodeTooSmall;
  const int area = p.node_size - kNodeHeaderSize;
  if (p.nonleaf_key_space > area) return node_err::kNodeTooSmall;
  if (p.leaf_key_space + p.key_length > area) return node_err::kNodeTooSmall;
  return 0;
}

std::int16_t node_image::init(const node_params& p) {
  if (const std::int16_t err = check_node_params(p)) return err;
  const int record_header = p.superfile_member ? kMemberRecordHeader : 0;
  // One entry may overfill a node before it is split. With a 255-byte key in
  // a superfile member that entry is longer than the original's slack, so
  // the area is sized for the worst entry whenever the slack falls short.
  const int largest_entry = kPointerSize + 2 + p.key_length;
  const int largest_space = std::max(p.leaf_key_space, p.nonleaf_key_space);
  const std::size_t needed =
      std::max<std::size_t>(std::size_t{p.node_size} + kImageSlack,
                            std::size_t(record_header) + kNodeHeaderSize + largest_space + largest_entry);
  if (needed > allocated_ || !area_) {
    std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[needed + kWorkSize]());
    if (!area) return node_err::kNoMemory;
    area_ = std::move(area);
    allocated_ = needed;
  }
  std::fill_n(area_.get(), needed, std::uint8_t{0});
  image_size_ = needed;
  params_ = p;
  record_header_ = record_header;
  compressible_ = p.key_length - (p.duplicates ? kRecordPositionSize : 0);
  compression_ = p.key_type & (kLeadCompression | kTrailCompression);
  hdr = node_header{};
  clear_expansion();
  ixnodcap(*this, false);
  return 0;
}

void ixnodcap(node_image& b, bool leaf) {
  const node_params& p = b.params_;
  if (leaf) {
    b.key_space_ = p.leaf_key_space;
    b.entry_limit_ = p.leaf_entry_limit;
    b.layout_ = p.duplicates ? kLayoutDupLeaf : kLayoutPointer;
  } else {
    b.key_space_ = p.nonleaf_key_space;
    b.entry_limit_ = static_cast<std::uint16_t>(p.node_size / 4);
    b.layout_ = p.duplicates ? kLayoutDupBranch : kLayoutPointer;
  }
}

bool node_fits(const node_image& b, int entries) {
  return b.hdr.bytes_used <= b.key_space() && entries <= b.entry_limit();
}

const std::uint8_t* hghpnt(const node_image& b) {
  if (b.hdr.leaf != 1) return nullptr;
  return b.entries() + b.params().leaf_key_space;
}

std::uint8_t* hghpnt(node_image& b) {
  return const_cast<std::uint8_t*>(hghpnt(static_cast<const node_image&>(b)));
}

}  // namespace isam
