// The in-memory image of one index node: the bytes as they lie on disk plus
// what the entry code needs to walk them (geometry of the owning index, the
// header in host order, and the state of the entry expanded last).
//
// The node-buffer cache embeds one node_image per buffer; everything here
// knows only one node's bytes and the few index-header values below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "isam/tree/node_header.h"

namespace isam {

// Key type bits (index header offset 57).
inline constexpr std::uint8_t kLeadCompression = 0x04;   // L byte: prefix shared with the previous entry
inline constexpr std::uint8_t kTrailCompression = 0x08;  // T byte: trailing pad bytes left out

inline constexpr int kMaxKeyLength = 255;
// Keeps every offset and byte count of the entry area within 16 bits.
inline constexpr int kMaxNodeSize = 32768;
inline constexpr int kPointerSize = 4;
inline constexpr int kRecordPositionSize = 4;

// A node of a superfile member is stored as a variable-length record of the
// host; its record header sits in front of the node and travels with it.
inline constexpr int kMemberRecordHeader = 18;

// The image holds the node plus one entry that overfills it before a split;
// the original sized this at 260 bytes beyond the node.
inline constexpr int kImageSlack = 260;

// Entry layouts, chosen by the duplicates flag and the leaf flag.
inline constexpr int kLayoutDupLeaf = 0;     // key only; its last 4 bytes are the record position (BE)
inline constexpr int kLayoutPointer = 1;     // u32 pointer (LE), then the key
inline constexpr int kLayoutDupBranch = 3;   // u32 child (LE), then the key ending in a record position

// What a node needs of its index's header.
struct node_params {
  std::uint16_t node_size = 2048;
  std::uint16_t key_length = 0;          // offset 66; includes the record position with duplicates
  std::uint8_t key_type = 0;             // offset 57
  bool duplicates = false;               // offset 58
  std::uint8_t pad_byte = 0x20;          // offset 60
  std::uint16_t leaf_key_space = 0;      // offset 52
  std::uint16_t nonleaf_key_space = 0;   // offset 54
  std::uint16_t leaf_entry_limit = 0;    // offset 94
  std::uint16_t member = 0;              // offset 70
  bool superfile_member = false;         // offset 76 of the holding file is nonzero
};

// Checks that the values can describe a node: 0, or kKeyTooLong (key length 0
// or above 255, or below 4 with duplicates), kKeyType (bits 0x03),
// kNodeTooLarge (node size above kMaxNodeSize) or kNodeTooSmall (a key
// space, with a leaf's high key, overruns the node).
std::int16_t check_node_params(const node_params& p);

// The entry expanded last. number 0 = none. start and size are offsets and
// byte counts in the entry area; trail is the entry's T.
struct node_expansion {
  std::uint16_t start = 0;
  std::uint16_t size = 0;
  int number = 0;
  std::uint8_t trail = 0;
};

class node_image {
 public:
  node_image() = default;
  node_image(const node_image&) = delete;
  node_image& operator=(const node_image&) = delete;
  node_image(node_image&&) noexcept = default;
  node_image& operator=(node_image&&) noexcept = default;

  // Takes on an index's geometry, reusing the area when it is large enough.
  // Clears the header and the expansion state; the geometry is that of a
  // non-leaf node until ixnodcap says otherwise. Returns 0,
  // check_node_params' error, or kNoMemory.
  std::int16_t init(const node_params& p);

  const node_params& params() const { return params_; }

  // The bytes read from and written to disk: the member record header (when
  // there is one) and the node, disk_size() bytes.
  std::uint8_t* disk_bytes() { return area_.get(); }
  const std::uint8_t* disk_bytes() const { return area_.get(); }
  std::size_t disk_size() const { return record_header_ + params_.node_size; }

  // The node itself, from its 18-byte header on.
  std::uint8_t* node_bytes() { return area_.get() + record_header_; }
  const std::uint8_t* node_bytes() const { return area_.get() + record_header_; }

  std::uint8_t* entries() { return area_.get() + entry_offset(); }
  const std::uint8_t* entries() const { return area_.get() + entry_offset(); }
  // Bytes from entries() to the end of the image: the hard bound of every move.
  std::uint32_t entry_capacity() const {
    return static_cast<std::uint32_t>(image_size_ - entry_offset());
  }
  std::size_t image_size() const { return image_size_; }

  int key_length() const { return params_.key_length; }
  // Key bytes subject to compression: the record position never is.
  int compressible_length() const { return compressible_; }
  std::uint8_t compression() const { return compression_; }
  bool compressed() const { return compression_ != 0; }
  bool lead_compressed() const { return (compression_ & kLeadCompression) != 0; }
  bool trail_compressed() const { return (compression_ & kTrailCompression) != 0; }
  int compression_bytes() const { return lead_compressed() + trail_compressed(); }
  std::uint8_t pad_byte() const { return params_.pad_byte; }

  // Set by ixnodcap for the node's level.
  int layout() const { return layout_; }
  std::uint16_t key_space() const { return key_space_; }
  std::uint16_t entry_limit() const { return entry_limit_; }
  int pointer_size() const { return layout_ == kLayoutDupLeaf ? 0 : kPointerSize; }
  int position_size() const { return layout_ == kLayoutPointer ? 0 : kRecordPositionSize; }
  // Size of every entry of an uncompressed node.
  int fixed_entry_size() const { return pointer_size() + params_.key_length; }

  // Key work area: the expanded entry of a compressed node is built here,
  // its pointer first (layouts 1 and 3), then the key. It lies past the
  // image in the same allocation, so a buffer that never holds a compressed
  // node costs its memory only once it is read into.
  // Requires: init has succeeded.
  std::uint8_t* work() { return area_.get() + allocated_; }
  std::uint8_t* work_key() { return work() + pointer_size(); }

  // Copies the host header into the image in disk order.
  void sync_header() { rev_nhdr(hdr, node_bytes()); }
  void clear_expansion() { exp = node_expansion{}; }

  node_header hdr;
  node_expansion exp;

 private:
  friend void ixnodcap(node_image& b, bool leaf);

  std::size_t entry_offset() const { return record_header_ + kNodeHeaderSize; }

  std::unique_ptr<std::uint8_t[]> area_;   // allocated_ bytes of image, then the work area
  std::size_t image_size_ = 0;
  std::size_t allocated_ = 0;
  node_params params_;
  int record_header_ = 0;
  int compressible_ = 0;
  std::uint8_t compression_ = 0;
  int layout_ = kLayoutPointer;
  std::uint16_t key_space_ = 0;
  std::uint16_t entry_limit_ = 0;
};

// Sets the key space, entry limit and entry layout of a leaf (true) or
// non-leaf node of the image's index.
void ixnodcap(node_image& b, bool leaf);

// True when a node holding `entries` entries and the image's bytes used fits
// its level: bytes used <= key space and entries <= entry limit.
bool node_fits(const node_image& b, int entries);

// Pointer to a leaf's high key (key length bytes after the leaf key space);
// null for a non-leaf node.
const std::uint8_t* hghpnt(const node_image& b);
std::uint8_t* hghpnt(node_image& b);

}  // namespace isam
