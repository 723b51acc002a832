// Feeds arbitrary bytes to the node image as a node just read from disk.
//
// Input: 9 bytes choosing the index geometry, a key of key length bytes to
// insert, then the node's disk bytes (zero-filled when short):
//   0 flags: 0x0C key type bits, 0x10 duplicates, 0x20 superfile member
//   1 key length   2 pad byte   3 node size 128 << (n % 5)
//   4-5 leaf key space (LE, reduced to what fits)   6 leaf entry limit (0 = node / 4)
//   7 member number   8 entry to delete
//
// Every node, accepted or not, is walked entry by entry and searched: the
// accessors must stay inside the image whatever the header claims. A node
// that passes its check must also take one insertion and one deletion that
// keep every other key intact and leave a node that passes the check again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/byte_order.h"
#include "isam/tree/node_check.h"
#include "isam/tree/node_edit.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_image.h"
#include "isam/tree/node_search.h"

namespace {

using isam::node_image;
using Key = std::vector<std::uint8_t>;

constexpr std::size_t kControlBytes = 9;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

bool read_keys(node_image& b, std::vector<Key>& keys) {
  keys.clear();
  for (int i = 1; i <= b.hdr.entry_count; ++i) {
    const std::uint8_t* key = nullptr;
    if (isam::valpnt(b, i, key) != 0) return false;
    keys.emplace_back(key, key + b.key_length());
  }
  return true;
}

void walk(node_image& b) {
  const int n = b.hdr.entry_count;
  for (int i = 1; i <= n + 1; ++i) {
    const std::uint8_t* key = nullptr;
    std::uint32_t value = 0;
    if (isam::valpnt(b, i, key) != 0) break;
    const Key target(key, key + b.key_length());
    (void)isam::drnpnt(b, i, value);
    (void)isam::nodpnt(b, i, value);
    for (char mode : {isam::kSearchDescend, isam::kSearchAtLeast, isam::kSearchEqual}) {
      isam::node_search st;
      int result = 0;
      (void)isam::nodser(b, target.data(), mode, st, result);
    }
  }
}

void check_reaccept(node_image& b) {
  if (!isam::node_fits(b, b.hdr.entry_count)) return;
  b.sync_header();
  require(isam::accept_node(b) == 0);
}

void insert_one(node_image& b, const Key& key) {
  std::vector<Key> before;
  require(read_keys(b, before));
  isam::node_search st;
  int result = 0;
  require(isam::nodser(b, key.data(), isam::kSearchDescend, st, result) == 0);
  if (result == isam::kSearchMoveRight || result == isam::kSearchReleased) return;
  if (result > 0 && st.comparison == 0) return;  // the key exists: never inserted twice
  int place = st.element;
  if (st.element == 0 || st.element > b.hdr.entry_count) {
    st.comparison = 0;
    place = b.hdr.entry_count + 1;
  }
  // An accepted node has room for one entry beyond its key space.
  require(isam::insexp(b, st, key.data(), 0x01020304) == 0);
  ++b.hdr.entry_count;
  std::vector<Key> after;
  require(read_keys(b, after));
  before.insert(before.begin() + (place - 1), key);
  require(after == before);
  check_reaccept(b);
}

void delete_one(node_image& b, int which) {
  if (b.hdr.entry_count == 0) return;
  const int i = which % b.hdr.entry_count + 1;
  std::vector<Key> before;
  require(read_keys(b, before));
  require(isam::expval(b, i) == 0);
  bool was_last = false;
  require(isam::delexp(b, was_last) == 0);
  require(was_last == (i == static_cast<int>(before.size())));
  std::vector<Key> after;
  require(read_keys(b, after));
  before.erase(before.begin() + (i - 1));
  require(after == before);
  check_reaccept(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlBytes) return 0;
  isam::node_params p;
  const std::uint8_t flags = data[0];
  p.key_type = flags & (isam::kLeadCompression | isam::kTrailCompression);
  p.duplicates = (flags & 0x10) != 0;
  p.superfile_member = (flags & 0x20) != 0;
  p.key_length = data[1];
  if (p.key_length == 0) p.key_length = 1;
  if (p.duplicates && p.key_length < 4) p.key_length = static_cast<std::uint16_t>(p.key_length + 4);
  p.pad_byte = data[2];
  p.node_size = static_cast<std::uint16_t>(128 << (data[3] % 5));
  p.nonleaf_key_space = static_cast<std::uint16_t>(p.node_size - isam::kNodeHeaderSize);
  const int most = p.nonleaf_key_space - p.key_length;
  if (most < 0) return 0;
  p.leaf_key_space = static_cast<std::uint16_t>(codec::load_le16(data + 4) % (most + 1));
  p.leaf_entry_limit = data[6] == 0 ? static_cast<std::uint16_t>(p.node_size / 4) : data[6];
  p.member = data[7];
  const int which = data[8];

  node_image b;
  if (b.init(p) != 0) return 0;
  std::size_t at = kControlBytes;
  Key key(p.key_length, 0);
  const std::size_t key_bytes = std::min<std::size_t>(p.key_length, size - at);
  std::memcpy(key.data(), data + at, key_bytes);
  at += key_bytes;
  std::memcpy(b.disk_bytes(), data + at, std::min(b.disk_size(), size - at));

  const bool accepted = isam::accept_node(b) == 0;
  walk(b);
  if (!accepted || b.hdr.predecessor == isam::kReleasedNode) return 0;
  delete_one(b, which);
  insert_one(b, key);
  return 0;
}
