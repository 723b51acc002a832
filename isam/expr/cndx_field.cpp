/*
 * Finds field k of a record and turns it into a class and a value, without copying text. Positions
 * depend on padding and on the lengths of earlier fields, so the code walks from the point
 * walk_start gives, adding padding and extent for each field, then decodes by the type's table
 * entry. Positions are checked against the record's end before the field is decoded, and *out is
 * written just on success.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "codec/byte_order.h"
#include "isam/expr/cndx_values.h"
#include "isam/format/field_types.h"

namespace isam::expr {
namespace {

// Bytes of a delimited text from p, searching at most limit bytes; limit when
// there is no delimiter among them.
std::uint32_t delimited_length(const std::uint8_t* p, std::uint32_t limit, std::uint8_t delimiter) {
  // A limit of 0 finds nothing and gives 0.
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
    // pos is at most len here, and len fits 32 bits, so the cast loses nothing.
    pos += layout->padding(type, static_cast<std::uint32_t>(pos));
    // Padding may have moved pos past the end, where subspan would be undefined; field_extent then
    // gets an empty span.
    const std::span<const std::uint8_t> from =
        pos < len ? record.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(len - pos))
                  : std::span<const std::uint8_t>{};
    const std::optional<std::uint64_t> extent =
        field_extent(type, layout->length(i), from, layout->delimiter(), std::endian::big);
    if (!extent) return kEvalBadField;
    pos += *extent;
  }
  if (pos > len) return kEvalBadField;
  const std::uint16_t type = layout->type(field);
  pos += layout->padding(type, static_cast<std::uint32_t>(pos));
  // Needed again after the padding, or len - pos below would wrap. A pos equal to len passes, and
  // a fixed-length text there is empty.
  if (pos > len) return kEvalBadField;

  const std::uint8_t* p = rec + pos;
  const auto avail = static_cast<std::uint32_t>(len - pos);
  const auto need = [&](std::uint32_t n) { return avail >= n; };
  const auto text = [&](std::uint32_t prefix, std::uint32_t stated) {
    out->expr_class = kClassText;
    out->text.p = p + prefix;
    out->text.readable = avail - prefix;
    // Clips a stated length to the record: with a 2-byte prefix, 10 bytes left and 20 stated, the
    // length becomes 8.
    out->text.length = std::min(stated, avail - prefix);
    return kEvalOK;
  };
  const auto number = [&](std::int16_t cls, std::uint32_t word) {
    out->expr_class = cls;
    out->word = word;
    return kEvalOK;
  };

  const FieldType* t = find_field_type(type);
  if (t == nullptr) return kEvalBadField;
  if (t->expr == ExprClass::text) {
    if (t->prefix != 0) {
      // The prefix must be present before it is loaded; this also keeps avail - prefix from
      // wrapping in text.
      return need(t->prefix) ? text(t->prefix, load_field_prefix(p, t->prefix, std::endian::big))
                             : kEvalBadField;
    }
    if (t->rule == FieldWidth::delimited) return text(0, delimited_length(p, avail, layout->delimiter()));
    const std::uint32_t row = layout->length(field);
    // A row of 10 with the delimiter at offset 4 gives length 4; without one the row counts up to
    // the record's end.
    if (t->to_delimiter)
      return text(0, delimited_length(p, std::min(row, avail), layout->delimiter()));
    return text(0, row);
  }
  if (t->expr == ExprClass::none || !need(t->width)) return kEvalBadField;
  switch (t->expr) {
    case ExprClass::boolean:
      return number(kClassSigned, p[0] != 0 ? 1u : 0u);
    case ExprClass::signed_int:
      // Sign extension goes through the narrow signed type: byte 0xFE becomes -2, stored as
      // 0xFFFFFFFE.
      if (t->width == 1) return number(kClassSigned, static_cast<std::uint32_t>(static_cast<std::int8_t>(p[0])));
      if (t->width == 2)
        return number(kClassSigned, static_cast<std::uint32_t>(static_cast<std::int16_t>(codec::load_be16(p))));
      return number(kClassSigned, codec::load_be32(p));
    case ExprClass::unsigned_int:
      if (t->width == 1) return number(kClassUnsigned, p[0]);
      if (t->width == 2) return number(kClassUnsigned, codec::load_be16(p));
      return number(kClassUnsigned, codec::load_be32(p));
    case ExprClass::real:
      out->expr_class = kClassReal;
      out->real = t->width == 4 ? double{codec::load_be_f32(p)} : codec::load_be_f64(p);
      return kEvalOK;
    case ExprClass::none:
    case ExprClass::text:
      break;
  }
  return kEvalBadField;
}

}  // namespace isam::expr
