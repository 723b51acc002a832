// testfile: tells a file that creation left unfinished (a skeleton of fill
// bytes, a header and perhaps an untouched resource anchor) from a damaged
// one, for the system error code of a failed open.
#include <cstdint>
#include <memory>
#include <new>

#include "codec/byte_order.h"
#include "isam/core/registry.h"
#include "isam/file/file_open_close.h"
#include "isam/format/file_header.h"
#include "isam/platform/file_io.h"
#include "isam/platform/file_open.h"
#include "isam/platform/sys_code.h"
#include "isam/store/resource_header.h"

namespace {

constexpr int kSkeleton = -539;
constexpr uint32_t kHeader = static_cast<uint32_t>(isam::kFileHeaderSize);
constexpr uint32_t kLargestSkeleton = 196608;
constexpr uint8_t kFill = 0xFF;

// The anchor resource as resource enabling writes it: marker, space, used
// (type 0, number 0 and an empty name), owner, both links to itself.
constexpr uint32_t kAnchorBytes = IX_RES_HDR + IX_RES_ANCHOR_DATA;

bool all_fill(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != kFill) return false;
  return true;
}

bool untouched_anchor(const uint8_t* p, uint32_t at) {
  return codec::load_le16(p) == IX_RES_MARKER && codec::load_le32(p + 6) == IX_RES_ANCHOR_DATA &&
         codec::load_le32(p + 14) == at && codec::load_le32(p + 18) == at && codec::load_le32(p + 22) == 0 &&
         codec::load_le32(p + 26) == 0 && p[30] == 0;
}

bool skeleton(const uint8_t* bytes, uint32_t size) {
  if (all_fill(bytes, size)) return true;
  const isam::FileHeader h = isam::decode(std::span<const uint8_t, isam::kFileHeaderSize>(bytes, kHeader));
  if (h.member_count > IX_MAX_MEMBERS || (h.member_count != 0 && h.file_type != IX_TYPE_INDEX)) return false;
  uint32_t at = kHeader + isam::kMemberHeaderStride * h.member_count;
  if (at > size) return false;
  while (at < size) {
    if (bytes[at] == kFill) {
      ++at;
      continue;
    }
    if (h.resource_anchor == at && size - at >= kAnchorBytes && untouched_anchor(bytes + at, at)) {
      at += kAnchorBytes;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

int testfile(int fd) {
  const uint32_t size = ixfsize(fd);
  int finding = 0;
  if (size < kHeader) {
    finding = kSkeleton;
  } else if (size <= kLargestSkeleton) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (bytes && ixsysio(IX_IO_READ, fd, 0, bytes.get(), size, nullptr) == 0 && skeleton(bytes.get(), size))
      finding = kSkeleton;
  }
  ixsetsyscode(-finding);
  return finding;
}
