#include "isam/access/key_fields.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "isam/access/segment_transform.h"
#include "isam/core/errors.h"
#include "isam/format/field_types.h"
#include "isam/store/layout_fields.h"

namespace isam {
namespace {

// A key segment of base mode 12 or 13 copies a text of these two types raw,
// without looking for its delimiter; 0x91 has no row in the field-type table.
inline constexpr std::uint8_t kTypeDelimitedRow = 0x90;
inline constexpr std::uint8_t kTypeDelimitedRow2 = 0x91;
inline constexpr std::uint8_t kLastPlainType = 0x8F;      // types up to here are copied as they stand

struct Cursor {
  const KeyRecord& record;
  std::uint8_t pad;
  std::uint8_t delimiter;

  const std::uint8_t* base() const { return record.bytes.data(); }
  std::uint64_t size() const { return record.bytes.size(); }
  const std::uint8_t* end() const { return base() + record.bytes.size(); }

  std::endian prefix_order() const { return record.disk_order ? std::endian::little : std::endian::big; }

  // The record from `pos` to its end; empty when `pos` lies past it.
  std::span<const std::uint8_t> from(std::uint64_t pos) const {
    return pos < size() ? record.bytes.subspan(static_cast<std::size_t>(pos)) : std::span<const std::uint8_t>{};
  }
};

// Copies `length` bytes at record offset `pos`.
int copy_plain(const Cursor& c, std::uint64_t pos, std::uint16_t length, std::uint8_t* out) {
  if (pos + length > c.size()) return IX_SEG_BEYOND_RECORD;
  std::memcpy(out, c.base() + pos, length);
  return IX_NO_ERROR;
}

// Base modes 4 and 5: delimited field `number` after the fixed part.
int gather_delimited(const Cursor& c, std::int16_t number, std::uint16_t length, std::uint8_t* out) {
  std::uint64_t pos = c.record.fixed_length;
  for (std::int16_t k = 0;; ++k) {
    if (pos >= c.size()) return IX_SEG_BEYOND_RECORD;
    if (k == number) break;
    // The record's last byte ends the last field whatever it holds.
    const void* d = std::memchr(c.base() + pos, c.delimiter, static_cast<std::size_t>(c.size() - pos));
    pos = d != nullptr ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(d) - c.base()) + 1
                       : c.size();
  }
  padrec(out, c.base() + pos, length, c.pad, c.delimiter, c.end());
  return IX_NO_ERROR;
}

// Base modes 12-15: field `number` of the record layout.
int gather_layout_field(const Cursor& c, std::uint16_t base, std::int16_t number, std::uint16_t length,
                        std::uint8_t* out) {
  const RecordLayout* layout = c.record.layout;
  if (layout == nullptr) return IX_NO_LAYOUT;
  if (number < 0 || static_cast<std::uint32_t>(number) >= layout->map.fields) return IX_SEG_BEYOND_LAYOUT;
  const std::uint8_t alignment = layout->map.alignment;

  // Positions are 64-bit so that a length prefix near 4 GB cannot wrap back
  // into the record.
  std::uint64_t pos = 0;
  std::uint8_t type = 0;
  const auto n = static_cast<std::size_t>(number);
  if (n < layout->field_starts.size()) {
    // Every field before it takes its row's length: its start is the
    // layout's, and the walk's checks on the way reduce to the last one.
    pos = layout->field_starts[n];
    type = layout->steps[n].type;
  } else {
    LayoutFieldCursor field(*layout);
    for (std::int16_t k = 0; k < number; ++k, field.next()) {
      if (!field.valid()) return IX_SEG_BEYOND_LAYOUT;
      if (pos > c.size()) return IX_SEG_BEYOND_RECORD;
      const convfld& f = field.field();
      pos += ixadjadr(alignment, f.type, static_cast<std::uint32_t>(pos));
      const std::optional<std::uint64_t> extent =
          field_extent(f.type, f.length, c.from(pos), c.delimiter, c.prefix_order());
      if (!extent) return IX_SEG_BEYOND_RECORD;
      pos += *extent;
    }
    if (!field.valid()) return IX_SEG_BEYOND_LAYOUT;
    type = field.field().type;
  }
  if (pos > c.size()) return IX_SEG_BEYOND_RECORD;
  pos += ixadjadr(alignment, type, static_cast<std::uint32_t>(pos));
  if (pos > c.size()) return IX_SEG_BEYOND_RECORD;

  const bool raw_row_text = (type == kTypeDelimitedRow || type == kTypeDelimitedRow2) && (base == 12 || base == 13);
  if (type <= kLastPlainType || raw_row_text) return copy_plain(c, pos, length, out);
  const FieldType* t = find_field_type(type);
  if (t != nullptr && t->to_delimiter) {
    padrec(out, c.base() + pos, length, c.pad, c.delimiter, c.end());
    return IX_NO_ERROR;
  }
  if (const std::uint8_t width = field_prefix_width(type); width != 0) {
    if (pos + width > c.size()) return IX_SEG_BEYOND_RECORD;
    const std::uint32_t stated = load_field_prefix(c.base() + pos, width, c.prefix_order());
    padrec2(out, c.base() + pos + width, length, stated, c.pad, c.end());
    return IX_NO_ERROR;
  }
  // A type that names no key bytes: pad bytes keep the segment's place.
  std::memset(out, c.pad, length);
  return IX_NO_ERROR;
}

}  // namespace

std::uint8_t* padrec(std::uint8_t* out, const std::uint8_t* field, std::uint16_t length,
                     std::uint8_t pad, std::uint8_t delimiter, const std::uint8_t* end) {
  const std::size_t readable = field < end ? std::min<std::size_t>(length, static_cast<std::size_t>(end - field)) : 0;
  const void* d = readable > 0 ? std::memchr(field, delimiter, readable) : nullptr;
  const std::size_t copied = d != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(d) - field) : readable;
  if (copied > 0) std::memcpy(out, field, copied);
  std::memset(out + copied, pad, length - copied);
  return out + length;
}

std::uint8_t* padrec2(std::uint8_t* out, const std::uint8_t* field, std::uint16_t length,
                      std::uint32_t field_length, std::uint8_t pad, const std::uint8_t* end) {
  std::size_t copied = std::min<std::size_t>(length, field_length);
  copied = field < end ? std::min<std::size_t>(copied, static_cast<std::size_t>(end - field)) : 0;
  if (copied > 0) std::memcpy(out, field, copied);
  std::memset(out + copied, pad, length - copied);
  return out + length;
}

KeyGather gather_key(std::span<const KeySegment> segments, const KeyRecord& record,
                     std::span<std::uint8_t> key) {
  KeyGather result;
  if (record.bytes.empty()) {
    result.error = IX_SEG_BEYOND_RECORD;
    return result;
  }
  const Cursor c{record, record.layout != nullptr ? record.layout->map.pad : kDefaultPad,
                 record.layout != nullptr ? record.layout->map.delimiter : std::uint8_t{0}};

  std::size_t used = 0;
  const std::size_t count = std::min<std::size_t>(segments.size(), kMaxKeySegments);
  for (std::size_t s = 0; s < count && segments[s].position >= 0; ++s) {
    const KeySegment& seg = segments[s];
    if (used + seg.length > key.size()) {
      result.error = IX_KEY_LEN_SEGMENTS;
      return result;
    }
    std::uint8_t* out = key.data() + used;
    const std::uint16_t base = seg.mode & kSegBaseMask;
    int error = IX_NO_ERROR;
    if (base == kSegDelimited || base == kSegDelimitedUpper) {
      error = gather_delimited(c, seg.position, seg.length, out);
      result.data_file = error != IX_NO_ERROR;
    } else if (base >= kSegLayoutFirst && base <= kSegLayoutLast) {
      error = gather_layout_field(c, base, seg.position, seg.length, out);
    } else {
      error = copy_plain(c, static_cast<std::uint64_t>(seg.position), seg.length, out);
    }
    if (error != IX_NO_ERROR) {
      result.error = error;
      return result;
    }
    used += seg.length;
  }
  result.length = static_cast<std::uint16_t>(used);
  return result;
}

int chkvfin(const RecordLayout* layout, std::int32_t field, std::uint16_t length,
            std::uint32_t record_length) {
  if (layout == nullptr) return -IX_NO_LAYOUT;
  if (field < 0 || static_cast<std::uint32_t>(field) >= layout->map.fields) return -IX_SEG_BEYOND_LAYOUT;
  std::uint64_t fixed = 0;
  LayoutFieldCursor cursor(*layout);
  for (std::int32_t k = 0; k < field && cursor.valid(); ++k, cursor.next()) {
    if (width_from_record(cursor.field().type)) return 1;
    fixed += cursor.field().length;
  }
  return fixed + length > record_length ? 1 : 0;
}

}  // namespace isam
