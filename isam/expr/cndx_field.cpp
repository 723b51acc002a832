#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/expr/cndx_values.h"

namespace isam::expr {
namespace {

// Bytes of a delimited text from p, searching at most limit bytes; limit when
// there is no delimiter among them.
std::uint32_t delimited_length(const std::uint8_t* p, std::uint32_t limit, std::uint8_t delimiter) {
  const void* d = std::memchr(p, delimiter, limit);
  return d ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(d) - p) : limit;
}

}  // namespace

std::int16_t cndx_read_field(std::span<const std::uint8_t> record, const FieldCatalog* layout,
                             std::uint32_t k, CndxFieldValue* out) {
  if (record.data() == nullptr) return kEvalNoRecord;
  if (layout == nullptr || k >= static_cast<std::uint32_t>(layout->field_count())) return kEvalBadField;
  const std::uint8_t* rec = record.data();
  // Records are far below 4 GB; a longer span is treated as its first 4 GB.
  const std::uint64_t len = std::min<std::uint64_t>(record.size(), UINT32_MAX);
  const auto field = static_cast<std::int32_t>(k);

  // Walk to field k. Positions are 64-bit so that a length prefix near 4 GB
  // cannot wrap back into the record; a field whose start lies past the end
  // is refused.
  std::int32_t i = 0;
  std::uint32_t start = 0;
  layout->walk_start(field, &i, &start);
  std::uint64_t pos = start;
  for (; i < field; ++i) {
    if (pos > len) return kEvalBadField;
    const std::uint16_t type = layout->type(i);
    switch (type) {
      case 154:
        if (pos + 1 > len) return kEvalBadField;
        pos += 1u + rec[pos];
        break;
      case 146: {
        const void* d = std::memchr(rec + pos, layout->delimiter(), static_cast<std::size_t>(len - pos));
        if (d == nullptr) return kEvalBadField;
        pos = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(d) - rec) + 1;
        break;
      }
      case 162:
        if (pos + 2 > len) return kEvalBadField;
        pos += 2u + codec::load_be16(rec + pos);
        break;
      case 170:
        if (pos + 4 > len) return kEvalBadField;
        pos += 4u + std::uint64_t{codec::load_be32(rec + pos)};
        break;
      default:
        pos += layout->padding(type, static_cast<std::uint32_t>(pos)) + layout->length(i);
        break;
    }
  }
  if (pos > len) return kEvalBadField;
  const std::uint16_t type = layout->type(field);
  pos += layout->padding(type, static_cast<std::uint32_t>(pos));
  if (pos > len) return kEvalBadField;

  const std::uint8_t* p = rec + pos;
  const auto avail = static_cast<std::uint32_t>(len - pos);
  const auto need = [&](std::uint32_t n) { return avail >= n; };
  const auto text = [&](std::uint32_t prefix, std::uint32_t stated) {
    out->expr_class = kClassText;
    out->text.p = p + prefix;
    out->text.readable = avail - prefix;
    out->text.length = std::min(stated, avail - prefix);
    return kEvalOK;
  };
  const auto number = [&](std::int16_t cls, std::uint32_t word) {
    out->expr_class = cls;
    out->word = word;
    return kEvalOK;
  };

  switch (type) {
    case 8:
      return need(1) ? number(kClassSigned, p[0] != 0 ? 1u : 0u) : kEvalBadField;
    case 16:
      return need(1) ? number(kClassSigned, static_cast<std::uint32_t>(static_cast<std::int8_t>(p[0])))
                     : kEvalBadField;
    case 24:
      return need(1) ? number(kClassUnsigned, p[0]) : kEvalBadField;
    case 33:
      return need(2) ? number(kClassSigned, static_cast<std::uint32_t>(
                                                static_cast<std::int16_t>(codec::load_be16(p))))
                     : kEvalBadField;
    case 41:
      return need(2) ? number(kClassUnsigned, codec::load_be16(p)) : kEvalBadField;
    case 51: case 67:
      return need(4) ? number(kClassSigned, codec::load_be32(p)) : kEvalBadField;
    case 59: case 75: case 83:
      return need(4) ? number(kClassUnsigned, codec::load_be32(p)) : kEvalBadField;
    case 91:
      if (!need(4)) return kEvalBadField;
      out->expr_class = kClassReal;
      out->real = codec::load_be_f32(p);
      return kEvalOK;
    case 103:
      if (!need(8)) return kEvalBadField;
      out->expr_class = kClassReal;
      out->real = codec::load_be_f64(p);
      return kEvalOK;
    case 128:
      return text(0, layout->length(field));
    case 144:
      return text(0, delimited_length(p, std::min<std::uint32_t>(layout->length(field), avail),
                                      layout->delimiter()));
    case 146:
      return text(0, delimited_length(p, avail, layout->delimiter()));
    case 152: case 154:
      return need(1) ? text(1, p[0]) : kEvalBadField;
    case 160: case 162:
      return need(2) ? text(2, codec::load_be16(p)) : kEvalBadField;
    case 168: case 170:
      return need(4) ? text(4, codec::load_be32(p)) : kEvalBadField;
    default:
      return kEvalBadField;
  }
}

}  // namespace isam::expr
