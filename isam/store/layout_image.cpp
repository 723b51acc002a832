/*
 * Turns rows into the map and names images and back. The builders check and size all rows first,
 * then allocate once and write. Reading rows back starts with view_map checking the map's counts,
 * then a dry run of next_name over the names; after that layout_rows writes rows whose name
 * pointers aim into a copy placed behind them. Blocks and name entries pair up by position, so
 * both are walked in step.
 */
#include "isam/store/layout_image.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "codec/byte_order.h"
#include "isam/core/errors.h"
#include "isam/format/field_types.h"
#include "isam/format/structure_bytes.h"

namespace isam {
namespace {

// Width of a type below 109 by type / 8: 0x00-0x1F one byte, 0x20-0x2F two,
// 0x30-0x5F four, 0x60-0x67 eight, 0x68-0x6F ten.
constexpr std::array<std::uint8_t, 14> kWidthByType8{1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 8, 10};

constexpr std::uint16_t kFirstTypeNeedingLength = 109;
constexpr std::uint16_t kFirstTypeWithoutWidth = 146;
// An entry is its length byte, the text and a zero, so 253 characters give 255, the most the
// length byte can count.
constexpr std::size_t kMaxNameLength = 253;  // its length byte holds length + 2
constexpr std::uint8_t kNamelessEntry = 1;

std::uint16_t stored_type(std::uint16_t type) { return type == 0 ? kLayoutDefaultType : type; }

// The map's head and blocks as far as they are checked against its bytes.
struct MapView {
  std::uint8_t alignment = 0;
  std::uint32_t fields = 0;
  std::uint32_t blocks = 0;
  const std::uint8_t* block = nullptr;

  std::uint16_t block_length(std::uint32_t b) const { return load_host16(block + kLayoutBlock * b); }
  std::uint8_t block_type(std::uint32_t b) const { return block[kLayoutBlock * b + 2]; }
  std::uint8_t block_repeat(std::uint32_t b) const { return block[kLayoutBlock * b + 3]; }
};

// The head's block count must lie inside the map and the blocks must add up
// to its field count: the rows handed out are sized by that count.
int view_map(std::span<const std::uint8_t> map, MapView& v) {
  if (map.size() < kLayoutMapHead) return IX_DEF_TOO_LARGE;
  v.alignment = map[1];
  v.fields = load_host32(map.data() + 8);
  v.blocks = load_host32(map.data() + 12);
  // Dividing the room left, rather than multiplying the count, avoids overflow: a 24-byte map has
  // room for (24 - 16) / 4 = 2 blocks.
  if (v.blocks > (map.size() - kLayoutMapHead) / kLayoutBlock) return IX_DEF_TOO_LARGE;
  v.block = map.data() + kLayoutMapHead;
  std::uint64_t rows = 0;
  // Summed in 64 bits because a block can stand for up to 256 rows and a 32-bit sum could wrap
  // round to a matching field count.
  for (std::uint32_t b = 0; b < v.blocks; ++b) rows += std::uint64_t{v.block_repeat(b)} + 1;
  return rows == v.fields ? 0 : IX_DEF_TOO_LARGE;
}

// Steps over one names entry at `cur`; `name` is its text or null for a
// nameless field. False when the entry is damaged or the names have ended.
bool next_name(std::span<const std::uint8_t> names, std::size_t& cur, const std::uint8_t*& name) {
  if (cur >= names.size()) return false;
  const std::size_t size = names[cur];
  // A size of zero would leave the cursor standing still, and one past the end would make the
  // zero-byte test below read outside.
  if (size == 0 || size > names.size() - cur) return false;
  if (size == kNamelessEntry) {
    name = nullptr;
  } else {
    // The name AB is stored as 4, 'A', 'B', 0: the byte at cur + 3 must be zero so that the name
    // handed out is terminated.
    if (names[cur + size - 1] != 0) return false;
    name = names.data() + cur + 1;
  }
  cur += size;
  return true;
}

}  // namespace

int dodaflen(std::uint16_t type, std::uint16_t length) {
  if (length != 0) return length;
  // Type 100 gives 100 / 8 = 12, so eight bytes; the largest type that gets here, 108, gives 13,
  // the last entry.
  if (type < kFirstTypeNeedingLength) return kWidthByType8[type / 8u];
  if (type < kFirstTypeWithoutWidth) return -IX_FIELD_NO_LENGTH;
  return 0;
}

int ixadjfld(std::uint8_t type, std::span<std::uint8_t> field) {
  const int width = reversal_width(type);
  if (width < 0 || static_cast<std::size_t>(width) > field.size()) return -1;
  if (width == 0) return 0;
  codec::reverse_bytes(field.data(), static_cast<std::size_t>(width));
  return 1;
}

int build_layout_map(std::span<const DATOBJ> rows, ixslotimage& out) {
  // Every row is checked before the allocation, so a rejected row leaves `out` as it was and the
  // store loop can narrow types and lengths without loss.
  for (const DATOBJ& row : rows) {
    if (stored_type(row.type) > std::numeric_limits<std::uint8_t>::max()) return IX_FIELD_NO_LENGTH;
    if (dodaflen(stored_type(row.type), row.length) < 0) return IX_FIELD_NO_LENGTH;
  }
  const auto n = static_cast<std::uint32_t>(rows.size());
  const std::uint64_t length = kLayoutMapHead + std::uint64_t{kLayoutBlock} * n;
  if (length > std::numeric_limits<std::uint32_t>::max() ||
      !ixslotalloc(out, static_cast<std::uint32_t>(length)))
    return IX_DEF_ALLOC;
  std::uint8_t* p = out.bytes.get();
  p[0] = kLayoutKind;
  p[1] = kLayoutAlignment;
  p[2] = kLayoutDelimiter;
  p[3] = kLayoutPad;
  store_host32(p + 4, static_cast<std::uint32_t>(length));
  store_host32(p + 8, n);
  store_host32(p + 12, n);
  std::uint8_t* block = p + kLayoutMapHead;
  for (const DATOBJ& row : rows) {
    const std::uint16_t type = stored_type(row.type);
    store_host16(block, static_cast<std::uint16_t>(dodaflen(type, row.length)));
    block[2] = static_cast<std::uint8_t>(type);
    block[3] = 0;
    block += kLayoutBlock;
  }
  return 0;
}

int build_layout_names(std::span<const DATOBJ> rows, ixslotimage& out) {
  std::uint64_t length = 0;
  bool any = false;
  for (const DATOBJ& row : rows) {
    if (row.name == nullptr) {
      length += 1;
      continue;
    }
    const std::size_t n = std::strlen(row.name);
    if (n > kMaxNameLength) return IX_NAME_TOO_LONG;
    length += n + 2;
    any = true;
  }
  // Nameless rows have added 1 each by now; dropping that gives an empty slot instead of a run of
  // 1 bytes.
  if (!any) length = 0;
  if (length > std::numeric_limits<std::uint32_t>::max() ||
      !ixslotalloc(out, static_cast<std::uint32_t>(length)))
    return IX_DEF_ALLOC;
  if (!any) return 0;
  std::uint8_t* p = out.bytes.get();
  for (const DATOBJ& row : rows) {
    if (row.name == nullptr) {
      *p++ = kNamelessEntry;
      continue;
    }
    const std::size_t n = std::strlen(row.name);
    *p++ = static_cast<std::uint8_t>(n + 2);
    std::memcpy(p, row.name, n + 1);
    p += n + 1;
  }
  return 0;
}

int layout_bytes(std::span<const std::uint8_t> map, std::span<const std::uint8_t> names,
                 int kind, void* buffer, std::uint32_t length, std::uint32_t& needed) {
  needed = 0;
  std::span<const std::uint8_t> first, second;
  switch (kind) {
    case IX_LAYOUT_MAP: first = map; break;
    case IX_LAYOUT_NAMES: first = names; break;
    case IX_LAYOUT_BOTH: first = map; second = names; break;
    default: return IX_BAD_MODE;
  }
  const std::uint64_t total = std::uint64_t{first.size()} + second.size();
  if (total > std::numeric_limits<std::int32_t>::max()) return IX_DEF_TOO_LARGE;
  needed = static_cast<std::uint32_t>(total);
  // A null or short buffer is no error: the caller must compare `needed` with its own length to
  // know whether anything was copied.
  if (buffer == nullptr || length < needed) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (!first.empty()) std::memcpy(out, first.data(), first.size());
  if (!second.empty()) std::memcpy(out + first.size(), second.data(), second.size());
  return 0;
}

int layout_rows(std::span<const std::uint8_t> map, std::span<const std::uint8_t> names,
                int alignment, void* buffer, std::uint32_t length, std::uint32_t& needed) {
  needed = 0;
  if (buffer != nullptr) std::memset(buffer, 0, length);
  MapView v;
  if (int e = view_map(map, v)) return e;
  // Each block adds at least one row, so no fields means no blocks either; `needed` stays 0 and
  // not even the end row is written.
  if (v.fields == 0) return 0;

  // Each block's first row takes the next name: check them all before a row is written.
  std::size_t cur = 0;
  for (std::uint32_t b = 0; b < v.blocks; ++b) {
    const std::uint8_t* name = nullptr;
    if (!next_name(names, cur, name)) return IX_DEF_TOO_LARGE;
  }

  const std::uint64_t rows_size = (std::uint64_t{v.fields} + 1) * sizeof(DATOBJ);
  const std::uint64_t total = rows_size + names.size();
  if (total > std::numeric_limits<std::int32_t>::max()) return IX_DEF_TOO_LARGE;
  needed = static_cast<std::uint32_t>(total);
  if (buffer == nullptr || length < needed) return 0;
  if (reinterpret_cast<std::uintptr_t>(buffer) % alignof(DATOBJ) != 0) return IX_NO_BUFFER;

  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint8_t* names_copy = out + rows_size;
  if (!names.empty()) std::memcpy(names_copy, names.data(), names.size());
  const auto align = static_cast<std::uint8_t>(alignment == -1 ? v.alignment : alignment);

  DATOBJ* row = reinterpret_cast<DATOBJ*>(out);
  std::uint32_t offset = 0;
  cur = 0;
  for (std::uint32_t b = 0; b < v.blocks; ++b) {
    const std::uint8_t* name = nullptr;
    next_name(names, cur, name);
    const std::uint8_t type = v.block_type(b);
    for (unsigned rep = 0; rep <= v.block_repeat(b); ++rep, ++row) {
      DATOBJ* r = std::construct_at(row);
      // Only a block's first row carries its name; the repeats keep the null from construction.
      // The pointer keeps its distance from the start of `names` but is based on the copy.
      if (rep == 0 && name != nullptr)
        r->name = reinterpret_cast<const char*>(names_copy + (name - names.data()));
      // ixadjadr gives the padding, not the new offset: with 1 byte of padding at offset 3 the row
      // lands at 4 and, if 4 long, leaves 8 for the next.
      offset += ixadjadr(align, type, offset);
      r->position = static_cast<std::int32_t>(offset);
      r->type = type;
      r->length = v.block_length(b);
      offset += r->length;
    }
  }
  // The loops have written `fields` rows in all, as view_map checked, so `row` now stands on the
  // spare last row.
  std::construct_at(row)->end_mark = IX_LAYOUT_END_MARK;
  return 0;
}

}  // namespace isam
