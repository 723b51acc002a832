/*
 * Checks one index inside a file image and gives back its keys, pointers and shape in an
 * index_walk, or an error text when something does not fit. The index header is decoded first and
 * sets the node geometry; the on-disk walk then goes through the tree and calls back into the
 * checker to judge node positions. The entry points that take a path load the file into memory,
 * and all of them end in the same run over a byte vector.
 */
#include "isam/tests/support/index_checker.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/tree/node_check.h"
#include "isam/tree/node_header.h"
#include "isam/tree/node_image.h"
#include "testing/disk_header.h"
#include "testing/disk_index_walk.h"

namespace isam::testing {

namespace {

using testing_support::DiskBytes;
using testing_support::DiskFindings;
using testing_support::disk_hex;

// The tree is walked by the independent on-disk checker; this adds what only
// the engine can tell: that every node it reaches is one the engine itself
// accepts, and where the index's nodes may lie.
class checker {
 public:
  // Keeps references to the file bytes and to the result, so both must outlive the checker; the
  // location is copied.
  checker(const std::vector<std::uint8_t>& file, const index_location& where, index_walk& out)
      : file_(file), where_(where), out_(out) {}

  void run() {
    const std::size_t at = where_.header_position;
    if (file_.size() < at + kFileHeaderSize) return fail("file shorter than the index header");
    out_.header = decode(std::span<const std::uint8_t, kFileHeaderSize>(file_.data() + at, kFileHeaderSize));
    const FileHeader& h = out_.header;
    // Type 2 passes only when the caller gives a record header length, that is, when nodes lie
    // behind record headers.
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
    // Must come before the walk: node_fits copies each node into this image and takes the node
    // size from the same parameters.
    if (image_.init(params_) != 0) return fail("header geometry refused");

    testing_support::DiskHeader disk;
    if (!testing_support::decode_disk_header(DiskBytes(file_), at, disk)) return fail("index header unreadable");
    DiskFindings findings;
    const testing_support::DiskNodePlacement placement = [this](std::uint32_t position, const std::string& where,
                                                                DiskFindings& found) {
      return node_fits(position, where, found);
    };
    const testing_support::DiskIndexWalk walk =
        testing_support::walk_disk_index(DiskBytes(file_), disk, "index", placement, findings);
    // Stops before any key is copied, so a failed walk leaves keys and positions empty; only the
    // first problem is reported.
    if (findings.size() != 0) return fail(findings.problems().front());

    // Both vectors grow together, so keys[i] belongs to positions[i].
    for (const testing_support::DiskNodeEntry& e : walk.leaf_entries) {
      out_.keys.push_back(e.key);
      out_.positions.push_back(e.pointer);
    }
    out_.levels = walk.levels;
    out_.nonleaf_nodes = walk.nonleaf_nodes;
    out_.leaf_fill = walk.leaf_fill;
    // One fill value per leaf: fills of 5, 0 and 3 give three leaves, one of them empty.
    out_.leaves = static_cast<int>(walk.leaf_fill.size());
    for (int fill : walk.leaf_fill)
      if (fill == 0) ++out_.empty_leaves;
  }

 private:
  // The first error is kept; a later one does not replace it.
  void fail(const std::string& what) {
    if (out_.error.empty()) out_.error = what;
  }

  // Whether the node at `position` may be read as a live node of this index:
  // inside the file, on a node boundary or just after its record header, and
  // accepted by the engine's own node check.
  bool node_fits(std::uint32_t position, const std::string& where, DiskFindings& found) {
    const std::uint32_t size = params_.node_size;
    // With 2,048-byte nodes and no record header, 4096 passes and 5000 fails (remainder 904). With
    // a record header there is no alignment rule, but the position must leave room for that header
    // in front.
    const bool off_boundary =
        where_.record_header == 0 ? position % size != 0 : position < std::uint32_t(where_.record_header);
    // The sum is taken in std::size_t so that, where that is 64 bits wide, a position near the
    // 32-bit limit cannot wrap round and pass.
    if (position == 0 || off_boundary || std::size_t(position) + size > file_.size()) {
      found.add(where, "outside the file or off a node boundary");
      return false;
    }
    if (where_.record_header != 0 && !record_header_fits(position, where, found)) return false;
    std::memcpy(image_.disk_bytes(), file_.data() + position, size);
    if (const int err = accept_node(image_)) {
      found.add(where, "refused with " + std::to_string(err));
      return false;
    }
    if (image_.hdr.predecessor == kReleasedNode) {
      found.add(where, "released node in the tree");
      return false;
    }
    return true;
  }

  // The variable-length record header just before a node: a node (or, in a
  // superfile, in-use) marker and the node's lengths.
  bool record_header_fits(std::uint32_t position, const std::string& where, DiskFindings& found) {
    // Cannot reach before the start of the file, as node_fits has already refused positions
    // smaller than the record header.
    const std::uint8_t* r = file_.data() + position - where_.record_header;
    const std::uint16_t marker = codec::load_le16(r);
    const bool marker_ok = marker == 0xFBBF || (where_.record_header == 18 && marker == 0xFAFA);
    // The length at offset 2 counts the record header, the one at offset 6 does not: 2066 and 2048
    // for an 18-byte header and a 2,048-byte node.
    if (!marker_ok || codec::load_le32(r + 2) != std::uint32_t(where_.record_header) + params_.node_size ||
        codec::load_le32(r + 6) != params_.node_size) {
      found.add(where, "without its record header");
      return false;
    }
    // Only the 18-byte form carries an ordinal, at offset 10; it must match the index header's, or
    // the node belongs to another member.
    if (where_.record_header == 18 && codec::load_le32(r + 10) != out_.header.member_ordinal) {
      found.add(where, "record header names ordinal " + std::to_string(codec::load_le32(r + 10)));
      return false;
    }
    return true;
  }

  const std::vector<std::uint8_t>& file_;
  const index_location where_;
  index_walk& out_;
  node_params params_;
  // Reused for each node, so it holds only the one copied last.
  node_image image_;
};

}  // namespace

index_walk check_index_at(const std::vector<std::uint8_t>& file, const index_location& where) {
  index_walk out;
  checker(file, where, out).run();
  return out;
}

// Headers lie back to back from the start of the file, so member 0 is at position 0. A record
// header length of 0 demands nodes on node boundaries.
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
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return check_index_at(file, where);
}

index_walk check_index_file(const std::string& path, int member) {
  return check_index_file_at(path, index_location{std::uint32_t(member) * std::uint32_t(kFileHeaderSize), 0});
}

}  // namespace isam::testing
