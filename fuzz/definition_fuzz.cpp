// Feeds arbitrary stored definitions and record layouts to their readers.
//
// Input: 1 byte of choices (bit 0: read slot 0 as the short form; bit 1:
// ask for the extensions), 2 bytes (little-endian) splitting the rest into a
// layout map and a names slot, then the bytes. The same bytes are read as a
// slot 0 image, and the two parts as the slots GETLAYOUT hands out in kinds
// 1 to 4. Every reader must refuse what does not fit with an error; a
// definition that is accepted must be storable again, and every name and
// row it hands out must lie inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "isam/format/file_header.h"
#include "isam/store/definition_image.h"
#include "isam/store/layout_image.h"

namespace {

void check_inside(const void* p, const std::uint8_t* begin, std::size_t size) {
  if (p == nullptr) return;
  const auto* q = static_cast<const std::uint8_t*>(p);
  if (q < begin || q >= begin + size) std::abort();
}

void read_definition(const std::uint8_t* data, std::size_t size, std::uint8_t choices) {
  std::vector<std::uint8_t> image(data, data + size);
  isam::ifilview view;
  char dat[IX_EXTENSION_SIZE], idx[IX_EXTENSION_SIZE];
  const bool extensions = choices & 2;
  const std::uint32_t features = (choices & 1) ? 0 : isam::kFeatureLongDefinition;
  if (isam::makifil(image, features, extensions ? dat : nullptr, extensions ? idx : nullptr, view, nullptr) != 0)
    return;
  const ifil& def = view.def;
  check_inside(def.file_name, image.data(), image.size());
  for (int i = 0; i < def.index_count; ++i) {
    check_inside(def.indexes[i].index_name, image.data(), image.size());
    check_inside(def.indexes[i].pad_byte, image.data(), image.size());
  }
  ixslotimage again;
  const int e = isam::cptifil(&def, nullptr, nullptr, again);
  if (e != 0) std::abort();
}

void read_layout(const std::uint8_t* map, std::size_t map_size, const std::uint8_t* names,
                 std::size_t names_size) {
  const std::span<const std::uint8_t> m{map, map_size}, n{names, names_size};
  std::uint32_t needed = 0;
  for (int kind = isam::IX_LAYOUT_MAP; kind <= isam::IX_LAYOUT_BOTH; ++kind) {
    if (isam::layout_bytes(m, n, kind, nullptr, 0, needed) != 0) continue;
    std::vector<std::uint8_t> out(needed);
    if (isam::layout_bytes(m, n, kind, out.data(), needed, needed) != 0) std::abort();
  }
  if (isam::layout_rows(m, n, -1, nullptr, 0, needed) != 0 || needed == 0) return;
  std::vector<DATOBJ> rows(needed / sizeof(DATOBJ) + 1);
  if (isam::layout_rows(m, n, -1, rows.data(), needed, needed) != 0) std::abort();
  const auto* begin = reinterpret_cast<const std::uint8_t*>(rows.data());
  for (const DATOBJ& row : rows) {
    if (row.end_mark == IX_LAYOUT_END_MARK) break;
    check_inside(row.name, begin, needed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t choices = data[0];
  const std::size_t split = static_cast<std::size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  read_definition(data, size, choices);
  const std::size_t map_size = split < size ? split : size;
  read_layout(data, map_size, data + map_size, size - map_size);
  return 0;
}
