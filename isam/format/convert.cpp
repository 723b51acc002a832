#include "isam/format/convert.h"

#include <new>
#include <optional>

#include "codec/byte_order.h"
#include "isam/format/convert_errors.h"
#include "isam/format/field_types.h"

namespace isam {
namespace {

namespace err = convert_errors;

std::uint16_t load16(const std::uint8_t* p, std::endian order) {
  return order == std::endian::big ? codec::load_be16(p) : codec::load_le16(p);
}

std::uint32_t load32(const std::uint8_t* p, std::endian order) {
  return order == std::endian::big ? codec::load_be32(p) : codec::load_le32(p);
}

// One pass over the buffer. Converts at most `max_fields` fields and reports
// how many it converted, so that a failed pass can be walked back.
struct Walk {
  std::span<std::uint8_t> buf;
  const convmap& table;
  std::span<const convfld> blocks;
  std::uint32_t length;
  std::uint8_t delimiter;
  bool swap;                 // disk order differs from host order
  std::endian buffer_order;  // order of the length prefixes as the buffer stands

  std::int16_t run(std::uint32_t max_fields, std::uint32_t& done, bool& reversed) const {
    done = 0;
    std::uint64_t p = 0;
    for (std::uint32_t b = 0; b < table.blocks; ++b) {
      const convfld& blk = blocks[b];
      for (unsigned rep = 0; rep <= blk.repeat; ++rep) {
        if (done == max_fields || p >= length) return 0;
        const int width = reversal_width(blk.type);
        if (width < 0) return err::kBadLayoutField;
        p += ixadjadr(table.alignment, blk.type, static_cast<std::uint32_t>(p));
        std::uint64_t flen = 0;
        if (std::int16_t e = field_length(blk, p, flen)) return e;
        if (p + flen > length) return err::kFieldBeyondRecord;
        if (static_cast<std::uint64_t>(width) > flen) return err::kBadLayoutField;
        if (swap && width > 0) {
          codec::reverse_bytes(buf.data() + p, static_cast<std::size_t>(width));
          reversed = true;
        }
        p += flen;
        ++done;
      }
    }
    return 0;
  }

  std::int16_t field_length(const convfld& blk, std::uint64_t p, std::uint64_t& flen) const {
    const std::span<const std::uint8_t> from =
        p < length ? std::span<const std::uint8_t>(buf.data() + p, length - p)
                   : std::span<const std::uint8_t>{};
    const std::optional<std::uint64_t> extent =
        field_extent(blk.type, blk.length, from, delimiter, buffer_order);
    if (!extent) return err::kFieldBeyondRecord;
    flen = *extent;
    return 0;
  }
};

// The reversals of a layout whose every field has a fixed width, in the
// order ixconvert1 makes them; false when a width comes from the record or
// the walk would refuse the layout.
bool plan_fixed_walk(RecordLayout& layout) {
  const convmap& table = layout.map;
  std::uint64_t p = 0;
  std::uint32_t done = 0;
  for (std::uint32_t b = 0; b < table.blocks && done < table.fields; ++b) {
    const convfld& blk = layout.blocks[b];
    for (unsigned rep = 0; rep <= blk.repeat && done < table.fields; ++rep) {
      const int width = reversal_width(blk.type);
      if (width < 0 || width_from_record(blk.type)) return false;
      p += ixadjadr(table.alignment, blk.type, static_cast<std::uint32_t>(p));
      const std::uint64_t flen = blk.length;
      if (static_cast<std::uint64_t>(width) > flen || p > UINT32_MAX) return false;
      if (width > 0) layout.reversals.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint8_t>(width)});
      p += flen;
      ++done;
    }
  }
  layout.extent = p;
  return true;
}

}  // namespace

std::int16_t ixconvert1(std::span<std::uint8_t> buffer, const convmap* table,
                        std::span<const convfld> blocks, std::uint32_t length,
                        std::uint8_t delimiter, int direction, std::endian host,
                        bool* reversed) {
  if (reversed) *reversed = false;
  if (table == nullptr || table->fields == 0) return 0;
  if (length > buffer.size()) return err::kFieldBeyondRecord;
  if (table->blocks > blocks.size()) return err::kDefinitionTooLarge;

  const bool swap = host != std::endian::little;
  const std::endian disk = std::endian::little;
  Walk forward{buffer, *table, blocks, length, delimiter, swap,
               direction == kToHost ? disk : host};
  std::uint32_t done = 0;
  bool any = false;
  std::int16_t e = forward.run(table->fields, done, any);
  if (e != 0) {
    // Undo the fields already reversed: the walk back reads their prefixes in
    // the order they now have and stops where the failed pass stopped.
    if (any) {
      Walk back = forward;
      back.buffer_order = direction == kToHost ? host : disk;
      std::uint32_t undone = 0;
      bool ignored = false;
      back.run(done, undone, ignored);
    }
    return e;
  }
  if (reversed) *reversed = any;
  return 0;
}

std::int16_t decode_layout(std::span<const std::uint8_t> image, std::endian order,
                           RecordLayout& out) {
  constexpr std::size_t kHead = 16;
  if (image.size() < kHead) return err::kDefinitionTooLarge;
  convmap map{image[0], image[1], image[2], image[3], load32(image.data() + 4, order),
              load32(image.data() + 8, order), load32(image.data() + 12, order)};
  if (map.blocks > (image.size() - kHead) / 4) return err::kDefinitionTooLarge;
  try {
    out.blocks.resize(map.blocks);
  } catch (const std::bad_alloc&) {
    return err::kNoMemoryForDefinition;
  }
  for (std::uint32_t i = 0; i < map.blocks; ++i) {
    const std::uint8_t* b = image.data() + kHead + 4 * std::size_t{i};
    out.blocks[i] = convfld{load16(b, order), b[2], b[3]};
  }
  out.map = map;
  out.fixed = false;
  out.extent = 0;
  out.reversals.clear();
  try {
    out.fixed = plan_fixed_walk(out);
  } catch (const std::bad_alloc&) {
    out.fixed = false;
  }
  if (!out.fixed) out.reversals.clear();
  return 0;
}

std::int16_t convert_record(std::span<std::uint8_t> record, std::uint32_t length,
                            const RecordLayout& layout, int direction, bool* reversed) {
  // A record that holds every field of a fixed layout: the walk's outcome
  // is known, only its reversals are made.
  if (layout.fixed && layout.map.fields != 0 && length >= layout.extent && length <= record.size()) {
    for (const RecordLayout::Reversal& r : layout.reversals) codec::reverse_bytes(record.data() + r.at, r.width);
    if (reversed) *reversed = !layout.reversals.empty();
    return 0;
  }
  return ixconvert1(record, &layout.map, layout.blocks, length, layout.map.delimiter, direction,
                    kRecordOrder, reversed);
}

std::int16_t convert_structure(std::span<std::uint8_t> bytes, const convmap& table,
                               std::span<const convfld> blocks, int direction,
                               std::endian host) {
  if (table.blocks > blocks.size()) return err::kDefinitionTooLarge;
  std::uint64_t extent = 0;
  for (std::uint32_t b = 0; b < table.blocks; ++b)
    extent += std::uint64_t{blocks[b].length} * (blocks[b].repeat + 1u);
  if (extent > bytes.size()) return err::kFieldBeyondRecord;
  return ixconvert1(bytes, &table, blocks, static_cast<std::uint32_t>(extent), table.delimiter,
                    direction, host, nullptr);
}

}  // namespace isam
