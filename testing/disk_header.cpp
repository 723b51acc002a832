/*
 * Turns the 128 stored header bytes into a DiskHeader and judges the fields. Decoding only copies
 * values and fails only when the bytes run out; check_disk_header then reports what is wrong
 * without stopping, and disk_tree_walkable tells callers whether the tree fields are sound enough
 * to follow. A header can therefore have findings and still have its tree walked.
 */
#include "testing/disk_header.h"

#include <cstdio>

namespace testing_support {

std::string disk_hex(std::uint64_t value) {
  // The longest result is "0x", 16 digits and the closing zero, 19 bytes in all.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

namespace {

// Walks the header field by field in its stored order, so that each width is
// written once, next to the field it belongs to.
class HeaderReader {
 public:
  // Nothing here checks bounds: the caller must have made sure that a whole header lies at p.
  explicit HeaderReader(const std::uint8_t* p) : p_(p) {}
  void u32(std::uint32_t& v) { v = codec::load_le32(p_ + at_), at_ += 4; }
  void u16(std::uint16_t& v) { v = codec::load_le16(p_ + at_), at_ += 2; }
  void u8(std::uint8_t& v) { v = p_[at_++]; }

 private:
  const std::uint8_t* p_;
  std::size_t at_ = 0;
};

// The checks count 18 bytes of every node as outside the key space. A 512-byte node thus needs a
// non-leaf key space of exactly 494; with 12-byte keys its leaf key space may be at most 512 - 18
// - 12 = 482, and its leaf entry limit at most 512 / 4 = 128.
void check_tree_geometry(const DiskHeader& h, const std::string& where, DiskFindings& findings) {
  if (h.key_length == 0 || h.key_length > 255) findings.add(where, "key length " + std::to_string(h.key_length));
  if (h.key_type & 0x03) findings.add(where, "key type " + disk_hex(h.key_type) + " holds refused bits 0x03");
  if (h.duplicates > 1) findings.add(where, "duplicates flag " + std::to_string(h.duplicates));
  // With duplicates on, the key also holds the 4-byte record position, so a 12-byte key has 8
  // bytes left for its own value and a 4-byte key has none.
  if (h.duplicates == 1 && h.key_length <= 4)
    findings.add(where, "key length " + std::to_string(h.key_length) + " leaves no room for the record position");
  // Sizes up to 18 are split off because node_size - 18 in the other branch would leave no key
  // space or go negative.
  if (h.node_size <= 18) {
    findings.add(where, "node size " + std::to_string(h.node_size));
  } else {
    if (h.nonleaf_key_space != h.node_size - 18)
      findings.add(where, "non-leaf key space " + std::to_string(h.nonleaf_key_space) + ", node size less 18 is " +
                              std::to_string(h.node_size - 18));
    if (18u + h.leaf_key_space + h.key_length > h.node_size)
      findings.add(where, "leaf key space " + std::to_string(h.leaf_key_space) + " and high key overrun the node");
    if (h.leaf_entry_limit == 0 || h.leaf_entry_limit > h.node_size / 4)
      findings.add(where, "leaf entry limit " + std::to_string(h.leaf_entry_limit));
  }
}

}  // namespace

// Looser than the geometry check: a non-leaf key space below node_size - 18, refused key type bits
// or a high leaf entry limit are reported there but do not prevent a walk. Callers use this before
// dividing by or stepping in node_size.
bool disk_tree_walkable(const DiskHeader& h) {
  return h.key_length >= 1 && h.key_length <= 255 && h.duplicates <= 1 && (h.duplicates == 0 || h.key_length > 4) &&
         h.node_size > 18 && h.leaf_entry_limit > 0 && 18u + h.leaf_key_space + h.key_length <= h.node_size &&
         h.nonleaf_key_space <= h.node_size - 18;
}

// On false, h is left as it was.
bool decode_disk_header(DiskBytes file, std::uint64_t offset, DiskHeader& h) {
  if (!disk_holds(file, offset, kDiskHeaderSize)) return false;
  HeaderReader r(file.data() + offset);
  // The order of the pointers in these lists is the stored order, and each read starts where the
  // last one ended. Moving, adding or dropping one shifts every later field. The groups end at
  // offsets 40, 56, 64, 72, 92, 100 and 128, which is the whole header.
  for (std::uint32_t* v : {&h.physical_end, &h.deleted_head, &h.logical_end, &h.resource_anchor, &h.counter,
                           &h.serial, &h.active_count, &h.root, &h.zero_32, &h.zero_36})
    r.u32(*v);
  for (std::uint16_t* v : {&h.version, &h.node_size, &h.record_length, &h.extension_size, &h.mode,
                           &h.permanent_mode, &h.leaf_key_space, &h.nonleaf_key_space})
    r.u16(*v);
  for (std::uint8_t* v : {&h.update_state, &h.key_type, &h.duplicates, &h.key_type_bit10, &h.pad_byte,
                          &h.layout_default1, &h.alignment, &h.layout_default3})
    r.u8(*v);
  for (std::uint16_t* v : {&h.file_type, &h.key_length, &h.further_members, &h.member_number}) r.u16(*v);
  for (std::uint32_t* v : {&h.leftmost_leaf, &h.ordinal, &h.header_position, &h.first_member, &h.zero_88})
    r.u32(*v);
  for (std::uint16_t* v : {&h.kind, &h.leaf_entry_limit, &h.name_bound, &h.flags}) r.u16(*v);
  for (std::uint32_t* v : {&h.features, &h.set_aside, &h.write_counter, &h.close_time, &h.must_be_zero,
                           &h.zero_120, &h.zero_124})
    r.u32(*v);
  return true;
}

// The position is where the header was read, which the header must repeat at offset 80; a copy
// lying at the wrong place is caught that way. Each test stands alone, so one damaged header can
// yield several findings.
void check_disk_header(const DiskHeader& h, std::uint64_t position, DiskBytes file, const std::string& where,
                       DiskFindings& findings) {
  if (h.version != kDiskVersion) findings.add(where, "format version " + std::to_string(h.version) + ", not 129");
  if (h.file_type > kDiskVariableData) findings.add(where, "file type " + std::to_string(h.file_type));
  if (h.kind != kDiskStandalone && h.kind != kDiskHost && h.kind != kDiskMember && h.kind != kDiskNameIndex)
    findings.add(where, "superfile kind " + std::to_string(h.kind));
  if (h.header_position != position)
    findings.add(where, "offset 80 holds " + disk_hex(h.header_position) + ", header read at " + disk_hex(position));
  if (h.must_be_zero != 0) findings.add(where, "offset 116 holds " + disk_hex(h.must_be_zero) + ", must be 0");
  // offset, value: fields the format keeps at zero
  const struct { int offset; std::uint32_t value; } zeros[] = {
      {32, h.zero_32}, {36, h.zero_36}, {88, h.zero_88}, {120, h.zero_120}, {124, h.zero_124}};
  for (const auto& z : zeros)
    if (z.value != 0) findings.add(where, "offset " + std::to_string(z.offset) + " holds " + disk_hex(z.value));
  if (h.update_state == 0x63)
    findings.add(where, "update state marks the file corrupt");
  else if (h.update_state != 0)
    findings.add(where, "update state " + disk_hex(h.update_state) + ": not closed cleanly");
  // 0xFFFF also has bit 0 set, so it is excluded by name and not taken for a mirrored file.
  if ((h.flags & 0x0001) && h.flags != 0xFFFF) findings.add(where, "flags mark a mirrored file");
  if (h.further_members > 31) findings.add(where, std::to_string(h.further_members) + " further index members");
  if (h.further_members != 0 && h.file_type != kDiskIndex)
    findings.add(where, "further index members in a file that is not an index");

  // Members of a superfile and further members of an index file have no
  // extent of their own: the physical file's header holds it.
  if (h.kind == kDiskMember || h.kind == kDiskNameIndex || h.member_number != 0) {
    // The member number is tested as well as the kind because a further index member has the kind
    // of its host index, which may be standalone.
    if (h.physical_end != kDiskNoExtent || h.logical_end != kDiskNoExtent)
      findings.add(where, "a member's offsets 0 and 8 must be 0xffffffff");
  } else {
    if (h.logical_end > h.physical_end)
      findings.add(where, "logical end " + disk_hex(h.logical_end) + " past physical end " + disk_hex(h.physical_end));
    // The logical end is the last used offset, so a file of 1024 bytes allows at most 1023. Adding
    // in 64 bits keeps 0xffffffff from becoming 0 and passing.
    if (std::uint64_t{h.logical_end} + 1 > file.size())
      findings.add(where, "logical end " + disk_hex(h.logical_end) + " past the file's " +
                              std::to_string(file.size()) + " bytes");
  }

  if (disk_has_tree(h)) check_tree_geometry(h, where, findings);
  if (h.file_type == kDiskVariableData && (h.key_length != 12 || h.duplicates != 1 || h.key_type_bit10 != 2))
    findings.add(where, "variable-length file without the 12-byte duplicate space-index key (offsets 66, 58, 59)");
  // A deleted record has to hold the 0xFF mark and the 4-byte position of the next one, which
  // makes 5 bytes the least usable length.
  if (h.file_type == kDiskFixedData && h.record_length < 5)
    findings.add(where, "record length " + std::to_string(h.record_length));
}

}  // namespace testing_support
