#include "isam/format/file_header.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "codec/byte_order.h"

namespace isam {
namespace {

// The header's byte layout, written once: calls `field(offset, member)` for
// every field in offset order. decode and encode share it, so the two can
// never disagree about where a field lives. The visitor goes by value, so
// that what it holds stays in registers across the byte stores.
template <class Header, class Visit>
constexpr void for_each_field(Header& h, Visit field) {
  field(0, h.physical_end);
  field(4, h.deleted_head);
  field(8, h.logical_end);
  field(12, h.resource_anchor);
  field(16, h.member_link);
  field(20, h.serial_number);
  field(24, h.active_count);
  field(28, h.root_node);
  field(32, h.zero32);
  field(36, h.zero36);
  field(40, h.version);
  field(42, h.node_size);
  field(44, h.record_length);
  field(46, h.extension_size);
  field(48, h.file_mode);
  field(50, h.permanent_mode);
  field(52, h.leaf_key_space);
  field(54, h.nonleaf_key_space);
  field(56, h.update_state);
  field(57, h.key_type);
  field(58, h.duplicates);
  field(59, h.key_type_bit10);
  field(60, h.key_pad);
  field(61, h.layout_default1);
  field(62, h.record_alignment);
  field(63, h.layout_default3);
  field(64, h.file_type);
  field(66, h.key_length);
  field(68, h.member_count);
  field(70, h.member_number);
  field(72, h.leftmost_leaf);
  field(76, h.member_ordinal);
  field(80, h.header_position);
  field(84, h.first_member);
  field(88, h.zero88);
  field(92, h.superfile_kind);
  field(94, h.leaf_entry_limit);
  field(96, h.name_length_bound);
  field(98, h.flags);
  field(100, h.features);
  field(104, h.set_aside);
  field(108, h.write_counter);
  field(112, h.close_time);
  field(116, h.must_be_zero);
  field(120, h.zero120);
  field(124, h.zero124);
}

// Whether the header's members lie in memory exactly as its bytes do on
// disk: every field at its offset in little-endian order, no padding, all
// 128 bytes covered. Shown by giving each field the bytes its offsets
// number and reading the whole struct's bytes back. Where it holds, a copy
// is the whole conversion, which the header writes of every record change
// take instead of 46 loads and stores.
constexpr bool host_order_is_disk_order() {
  if constexpr (!std::has_unique_object_representations_v<FileHeader> || sizeof(FileHeader) != kFileHeaderSize) {
    return false;
  } else {
    FileHeader h;
    for_each_field(h, [](std::size_t off, auto& v) {
      using T = std::remove_reference_t<decltype(v)>;
      T value = 0;
      for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | (off + i + 1));
      v = value;
    });
    const auto bytes = std::bit_cast<std::array<std::uint8_t, kFileHeaderSize>>(h);
    for (std::size_t i = 0; i < kFileHeaderSize; ++i)
      if (bytes[i] != i + 1) return false;
    return true;
  }
}
constexpr bool kHostOrderIsDiskOrder = host_order_is_disk_order();
// A field moved or resized in the struct alone would quietly cost every
// header write the slow conversion.
static_assert(kHostOrderIsDiskOrder || std::endian::native != std::endian::little,
              "FileHeader's members no longer mirror the header's bytes");

}  // namespace

FileHeader decode(std::span<const std::uint8_t, kFileHeaderSize> bytes) {
  FileHeader h;
  if constexpr (kHostOrderIsDiskOrder) {
    std::memcpy(&h, bytes.data(), kFileHeaderSize);
    return h;
  }
  // The bytes' address by value: a byte store could alias the span, which
  // would make each field reload it.
  const std::uint8_t* const in = bytes.data();
  for_each_field(h, [in](std::size_t off, auto& v) {
    using T = std::remove_reference_t<decltype(v)>;
    const std::uint8_t* p = in + off;
    if constexpr (sizeof(T) == 4) v = codec::load_le32(p);
    else if constexpr (sizeof(T) == 2) v = codec::load_le16(p);
    else v = *p;
  });
  return h;
}

void encode(const FileHeader& header, std::span<std::uint8_t, kFileHeaderSize> bytes) {
  if constexpr (kHostOrderIsDiskOrder) {
    std::memcpy(bytes.data(), &header, kFileHeaderSize);
    return;
  }
  // By value, as in decode: a byte store could alias the span.
  std::uint8_t* const out = bytes.data();
  for_each_field(header, [out](std::size_t off, const auto& v) {
    using T = std::remove_cvref_t<decltype(v)>;
    std::uint8_t* p = out + off;
    if constexpr (sizeof(T) == 4) codec::store_le32(p, v);
    else if constexpr (sizeof(T) == 2) codec::store_le16(p, v);
    else *p = v;
  });
}

void encode_short(const FileHeader& header, std::span<std::uint8_t, kShortHeaderSize> bytes) {
  codec::store_le32(bytes.data() + 0, header.physical_end);
  codec::store_le32(bytes.data() + 4, header.deleted_head);
  codec::store_le32(bytes.data() + 8, header.logical_end);
}

}  // namespace isam
