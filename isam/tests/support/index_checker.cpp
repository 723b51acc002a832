#include "isam/tests/support/index_checker.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "isam/tree/node_check.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_image.h"
#include "isam/tree/node_search.h"

namespace isam::testing {

namespace {

using Key = std::vector<std::uint8_t>;

constexpr int kMaxNonLeafLevels = 10;

std::string hex_position(std::uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

std::string hex_key(const Key& k) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : k) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

class checker {
 public:
  checker(const std::vector<std::uint8_t>& file, const index_location& where, index_walk& out)
      : file_(file), where_(where), out_(out) {}

  void run() {
    const std::size_t at = where_.header_position;
    if (file_.size() < at + kFileHeaderSize) return fail("file shorter than the index header");
    out_.header = decode(std::span<const std::uint8_t, kFileHeaderSize>(file_.data() + at, kFileHeaderSize));
    const FileHeader& h = out_.header;
    if (h.file_type != 1 && !(h.file_type == 2 && where_.record_header != 0))
      return fail("not an index (offset 64)");
    params_.node_size = h.node_size;
    params_.key_length = h.key_length;
    params_.key_type = h.key_type;
    params_.duplicates = h.duplicates == 1;
    params_.pad_byte = h.key_pad;
    params_.leaf_key_space = h.leaf_key_space;
    params_.nonleaf_key_space = h.nonleaf_key_space;
    params_.leaf_entry_limit = h.leaf_entry_limit;
    params_.member = h.member_number;
    if (image_.init(params_) != 0) return fail("header geometry refused");
    if (h.root_node == 0) {
      if (h.active_count != 0) return fail("empty tree with active count " + std::to_string(h.active_count));
      if (h.leftmost_leaf != 0) return fail("empty tree with a leftmost leaf");
      return;
    }
    walk_levels(h.root_node);
    if (!out_.error.empty()) return;
    if (out_.keys.size() != h.active_count)
      fail("leaves hold " + std::to_string(out_.keys.size()) + " keys, offset 24 says " +
           std::to_string(h.active_count));
  }

 private:
  void fail(const std::string& what) {
    if (out_.error.empty()) out_.error = what;
  }

  // Loads the node at position into image_; false (with the error set) when
  // it cannot be taken as a live node of this index.
  bool load(std::uint32_t position) {
    const std::uint32_t size = params_.node_size;
    const bool off_boundary =
        where_.record_header == 0 ? position % size != 0 : position < std::uint32_t(where_.record_header);
    if (position == 0 || off_boundary || std::size_t(position) + size > file_.size()) {
      fail("node " + hex_position(position) + " outside the file or off a node boundary");
      return false;
    }
    if (where_.record_header != 0 && !record_header_fits(position)) return false;
    if (!seen_.insert(position).second) {
      fail("node " + hex_position(position) + " reached twice");
      return false;
    }
    std::memcpy(image_.disk_bytes(), file_.data() + position, size);
    if (const int err = accept_node(image_)) {
      fail("node " + hex_position(position) + " refused with " + std::to_string(err));
      return false;
    }
    if (image_.hdr.predecessor == kReleasedNode) {
      fail("released node " + hex_position(position) + " in the tree");
      return false;
    }
    return true;
  }

  // The variable-length record header just before a node: a node (or, in a
  // superfile, in-use) marker and the node's lengths.
  bool record_header_fits(std::uint32_t position) {
    const std::uint8_t* r = file_.data() + position - where_.record_header;
    const std::uint16_t marker = std::uint16_t(r[0] | r[1] << 8);
    const auto u32 = [r](int at) {
      return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 |
             std::uint32_t(r[at + 3]) << 24;
    };
    const bool marker_ok = marker == 0xFBBF || (where_.record_header == 18 && marker == 0xFAFA);
    if (!marker_ok || u32(2) != std::uint32_t(where_.record_header) + params_.node_size ||
        u32(6) != params_.node_size) {
      fail("node " + hex_position(position) + " without its record header");
      return false;
    }
    if (where_.record_header == 18 && u32(10) != out_.header.member_ordinal) {
      fail("node " + hex_position(position) + " record header names ordinal " + std::to_string(u32(10)));
      return false;
    }
    return true;
  }

  bool key_of(int i, Key& key) {
    const std::uint8_t* p = nullptr;
    if (valpnt(image_, i, p) != 0) return false;
    key.assign(p, p + params_.key_length);
    return true;
  }

  void walk_levels(std::uint32_t root) {
    const Key all_ff(params_.key_length, 0xFF);
    std::vector<std::uint32_t> level{root};
    std::vector<Key> expected_high{all_ff};  // what the parent says each node's high key is
    for (int depth = 0;; ++depth) {
      if (depth > kMaxNonLeafLevels) return fail("more than 10 non-leaf levels");
      std::vector<std::uint32_t> children;
      std::vector<Key> child_high;
      bool leaf_level = false;
      Key previous_key;   // last key seen on this level
      Key previous_high;  // high key of the previous leaf
      for (std::size_t n = 0; n < level.size(); ++n) {
        const std::uint32_t position = level[n];
        if (!load(position)) return;
        const node_header& hdr = image_.hdr;
        const std::string where = "node " + hex_position(position);
        if (n == 0) leaf_level = hdr.leaf == 1;
        if ((hdr.leaf == 1) != leaf_level) return fail(where + " mixes leaves and non-leaf nodes on one level");
        const std::uint32_t next = n + 1 < level.size() ? level[n + 1] : 0;
        if (hdr.successor != next)
          return fail(where + " successor " + hex_position(hdr.successor) + ", expected " + hex_position(next));
        Key key;
        Key high;
        if (leaf_level) {
          const std::uint32_t before = n == 0 ? 0 : level[n - 1];
          if (hdr.predecessor != before)
            return fail(where + " predecessor " + hex_position(hdr.predecessor) + ", expected " +
                        hex_position(before));
          if (n == 0 && out_.header.leftmost_leaf != position)
            return fail("offset 72 holds " + hex_position(out_.header.leftmost_leaf) + ", leftmost leaf is " +
                        hex_position(position));
          const std::uint8_t* h = hghpnt(image_);
          high.assign(h, h + params_.key_length);
        } else if (hdr.predecessor != 0) {
          return fail(where + " is not a leaf but has a predecessor");
        }
        if (!leaf_level && hdr.entry_count == 0) return fail(where + " is an empty non-leaf node");
        for (int i = 1; i <= hdr.entry_count; ++i) {
          if (!key_of(i, key)) return fail(where + " entry " + std::to_string(i) + " cannot be expanded");
          if (!previous_key.empty() && !(previous_key < key))
            return fail(where + " entry " + std::to_string(i) + " key " + hex_key(key) + " not above " +
                        hex_key(previous_key));
          previous_key = key;
          if (leaf_level) {
            if (!previous_high.empty() && !(previous_high < key))
              return fail(where + " key " + hex_key(key) + " belongs to an earlier leaf");
            if (high < key) return fail(where + " key " + hex_key(key) + " above the leaf's high key");
            std::uint32_t record = 0;
            if (drnpnt(image_, i, record) != 0) return fail(where + " record position unreadable");
            out_.keys.push_back(key);
            out_.positions.push_back(record);
          } else {
            std::uint32_t child = 0;
            if (nodpnt(image_, i, child) != 0) return fail(where + " child pointer unreadable");
            children.push_back(child);
            child_high.push_back(key);
          }
        }
        if (!leaf_level) high = key;  // the last entry's key
        if (high != expected_high[n])
          return fail(where + " high key " + hex_key(high) + ", its parent says " + hex_key(expected_high[n]));
        if (leaf_level) {
          if (!previous_high.empty() && !(previous_high < high)) return fail(where + " high keys do not ascend");
          previous_high = high;
          ++out_.leaves;
          if (hdr.entry_count == 0) ++out_.empty_leaves;
          out_.leaf_fill.push_back(hdr.entry_count);
        } else {
          ++out_.nonleaf_nodes;
        }
      }
      ++out_.levels;
      if (leaf_level) return;
      level = std::move(children);
      expected_high = std::move(child_high);
    }
  }

  const std::vector<std::uint8_t>& file_;
  const index_location where_;
  index_walk& out_;
  node_params params_;
  node_image image_;
  std::set<std::uint32_t> seen_;
};

}  // namespace

index_walk check_index_at(const std::vector<std::uint8_t>& file, const index_location& where) {
  index_walk out;
  checker(file, where, out).run();
  return out;
}

index_walk check_index_bytes(const std::vector<std::uint8_t>& file, int member) {
  return check_index_at(file, index_location{std::uint32_t(member) * std::uint32_t(kFileHeaderSize), 0});
}

index_walk check_index_file_at(const std::string& path, const index_location& where) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    index_walk out;
    out.error = "cannot read " + path;
    return out;
  }
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return check_index_at(file, where);
}

index_walk check_index_file(const std::string& path, int member) {
  return check_index_file_at(path, index_location{std::uint32_t(member) * std::uint32_t(kFileHeaderSize), 0});
}

}  // namespace isam::testing
