/*
 * Turns the bytes of one index node into whole keys and pointers. decode_disk_node reads the fixed
 * header, settles from the leaf flag which capacities apply, and lets EntryExpander rebuild the
 * entries in order, each from the one before. Broken rules that leave the entries readable are
 * only reported; a false return means the entries can't be known, and the output may then be
 * partly filled.
 */
#include "testing/disk_node.h"

namespace testing_support {

namespace {

// Expands the stored entries one after another; each entry's shared prefix
// comes from the key before it, so the walk can only go forwards.
class EntryExpander {
 public:
  // With duplicates, the last four key bytes are a record position that is stored whole, so a key
  // length of 14 leaves 10 compressible bytes. A leaf then needs no separate pointer, as the
  // position serves for it.
  EntryExpander(const std::uint8_t* area, std::size_t used, const DiskHeader& index, bool leaf)
      : area_(area), used_(used), index_(index),
        with_pointer_(!(leaf && index.duplicates == 1)),
        with_position_(index.duplicates == 1),
        compressible_(index.key_length - (index.duplicates == 1 ? 4 : 0)) {}

  // Appends entry i (from 1) to out; false with a reason when it is unreadable.
  bool next(int i, DiskNodeEntry& out, std::string& reason) {
    DiskNodeEntry e;
    if (with_pointer_) {
      if (!take(4)) return fail(i, "pointer", reason);
      e.pointer = codec::load_le32(area_ + at_ - 4);
    }
    unsigned lead = 0, trail = 0;
    if (index_.key_type & 0x04) {
      if (!take(1)) return fail(i, "leading count", reason);
      lead = area_[at_ - 1];
    }
    if (index_.key_type & 0x08) {
      if (!take(1)) return fail(i, "trailing count", reason);
      trail = area_[at_ - 1];
    }
    // Must precede the subtraction for stored, which is unsigned and would wrap.
    if (lead + trail > compressible_) {
      reason = "entry " + std::to_string(i) + " shares " + std::to_string(lead) + " and pads " +
               std::to_string(trail) + " of " + std::to_string(compressible_) + " key bytes";
      return false;
    }
    if (i == 1 && lead != 0) {
      reason = "first entry shares " + std::to_string(lead) + " bytes with no key before it";
      return false;
    }
    // The pad run fills the end of the previous key's compressible part: with 10 such bytes and 4
    // padded, at most 6 may be shared.
    if (lead + previous_trail_ > compressible_) {
      reason = "entry " + std::to_string(i) + " shares bytes of the previous entry's pad run";
      return false;
    }
    e.key.assign(previous_.begin(), previous_.begin() + lead);
    // Of 10 compressible bytes with 3 shared and 2 padded, 5 are stored, and the three pieces
    // rebuild all 10.
    const std::size_t stored = compressible_ - lead - trail;
    if (!take(stored)) return fail(i, "key bytes", reason);
    e.key.insert(e.key.end(), area_ + at_ - stored, area_ + at_);
    e.key.insert(e.key.end(), trail, index_.pad_byte);
    if (with_position_) {
      if (!take(4)) return fail(i, "record position", reason);
      e.key.insert(e.key.end(), area_ + at_ - 4, area_ + at_);
    }
    // The position inside a key is big-endian, unlike the pointer field, so comparing bytes orders
    // equal keys by position.
    if (!with_pointer_) e.pointer = codec::load_be32(e.key.data() + e.key.size() - 4);
    previous_ = e.key;
    previous_.resize(index_.key_length);
    previous_trail_ = trail;
    out = std::move(e);
    return true;
  }

  std::size_t consumed() const { return at_; }

 private:
  bool take(std::size_t n) {
    // at_ never exceeds used_, so the subtraction can't wrap; a failed take leaves at_ where it
    // was.
    if (n > used_ - at_) return false;
    at_ += n;
    return true;
  }
  bool fail(int i, const char* part, std::string& reason) {
    reason = "entry " + std::to_string(i) + " " + part + " runs past the bytes in use";
    return false;
  }

  const std::uint8_t* area_;
  const std::size_t used_;
  const DiskHeader& index_;
  const bool with_pointer_;
  const bool with_position_;
  const unsigned compressible_;
  std::size_t at_ = 0;
  DiskKey previous_;
  unsigned previous_trail_ = 0;
};

}  // namespace

bool decode_disk_node(DiskBytes file, std::uint64_t position, const DiskHeader& index, const std::string& where,
                      DiskFindings& findings, DiskNode& n) {
  if (!disk_holds(file, position, index.node_size)) {
    findings.add(where, "runs past the end of the file");
    return false;
  }
  const std::uint8_t* p = file.data() + position;
  n.successor = codec::load_le32(p);
  n.predecessor = codec::load_le32(p + 4);
  n.entry_count = codec::load_le16(p + 8);
  n.bytes_used = codec::load_le16(p + 10);
  n.exception_count = codec::load_le16(p + 12);
  n.zero = codec::load_le16(p + 14);
  n.member = p[16];
  n.leaf = p[17];
  // The caller may pass the same node again, as the tree walk does, so old contents go first.
  n.entries.clear();
  n.high_key.clear();

  if (n.predecessor == kDiskReleasedNode) {
    findings.add(where, "released node in the tree");
    return false;
  }
  if (n.leaf > 1) {
    findings.add(where, "leaf flag " + std::to_string(n.leaf));
    return false;
  }
  const bool leaf = n.leaf == 1;
  const std::uint32_t key_space = leaf ? index.leaf_key_space : index.nonleaf_key_space;
  // Each non-leaf entry holds at least a 4-byte pointer, so a 512-byte node can't list more than
  // 128.
  const std::uint32_t entry_limit = leaf ? index.leaf_entry_limit : index.node_size / 4u;
  if (n.member != index.member_number)
    findings.add(where, "member byte " + std::to_string(n.member) + ", index member " +
                            std::to_string(index.member_number));
  if (n.exception_count != 0) findings.add(where, "exception count " + std::to_string(n.exception_count));
  if (n.zero != 0) findings.add(where, "offset 14 holds " + disk_hex(n.zero));
  if (n.entry_count > entry_limit)
    findings.add(where, std::to_string(n.entry_count) + " entries, limit " + std::to_string(entry_limit));
  if (n.bytes_used > key_space) {
    findings.add(where, std::to_string(n.bytes_used) + " bytes in use, key space " + std::to_string(key_space));
    return false;
  }

  EntryExpander expander(p + kDiskNodeHeaderSize, n.bytes_used, index, leaf);
  n.entries.resize(n.entry_count);
  for (int i = 1; i <= n.entry_count; ++i) {
    std::string reason;
    if (!expander.next(i, n.entries[i - 1], reason)) {
      findings.add(where, reason);
      return false;
    }
  }
  if (expander.consumed() != n.bytes_used)
    findings.add(where, std::to_string(n.entry_count) + " entries fill " + std::to_string(expander.consumed()) +
                            " bytes, header says " + std::to_string(n.bytes_used));
  if (leaf) {
    // The high key sits after the full key space however few bytes are in use: with a space of 480
    // it starts at offset 498.
    const std::uint8_t* high = p + kDiskNodeHeaderSize + index.leaf_key_space;
    n.high_key.assign(high, high + index.key_length);
  }
  return true;
}

}  // namespace testing_support
