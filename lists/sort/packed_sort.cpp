#include "lists/sort/packed_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kWordBytes = 8;

// A byte column of the keys that some element differs in.
struct Column {
  std::uint8_t const* at = nullptr;  // the byte of element 0
  std::size_t stride = 0;
  std::uint8_t flip = 0;
};

// The columns of fields in which some element's byte differs from element
// 0's, in key order.
std::vector<Column> VaryingColumns(std::span<PackedField const> fields, std::size_t n) {
  std::vector<Column> columns;
  std::vector<std::uint8_t> differs;
  for (PackedField const& field : fields) {
    differs.assign(field.size, 0);
    std::uint8_t const* const first = field.base;
    for (std::size_t e = 1; e < n; ++e) {
      std::uint8_t const* const bytes = field.base + e * field.stride;
      for (std::size_t b = 0; b < field.size; ++b) differs[b] |= static_cast<std::uint8_t>(bytes[b] ^ first[b]);
    }
    for (std::size_t b = 0; b < field.size; ++b) {
      if (differs[b] == 0) continue;
      columns.push_back({first + b, field.stride, field.invert ? std::uint8_t{0xFF} : std::uint8_t{0}});
    }
  }
  return columns;
}

std::uint8_t ByteOf(Column const& column, std::size_t element) {
  return static_cast<std::uint8_t>(column.at[element * column.stride] ^ column.flip);
}

}  // namespace

void RadixSortPairs(PackedPair* pairs, PackedPair* scratch, std::size_t n, int bytes) {
  if (n < 2) return;
  // Pairs in order already (a list by identifier, records written in key
  // order) stay as they are, which a stable sort leaves them: one pass of
  // compares instead of the counts and the moves.
  std::uint64_t const sorted_on = static_cast<std::size_t>(bytes) >= kWordBytes ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * bytes));
  std::size_t in_order = 1;
  while (in_order < n && (pairs[in_order - 1].key & sorted_on) <= (pairs[in_order].key & sorted_on)) ++in_order;
  if (in_order == n) return;
  // Every digit's counts in one pass; the first byte of the key is digit 0.
  // Only the digits sorted on are cleared: the others are never read.
  std::array<std::array<std::size_t, 256>, kWordBytes> counts;
  for (int d = 0; d < bytes; ++d) counts[static_cast<std::size_t>(d)].fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t const key = pairs[i].key;
    for (int d = 0; d < bytes; ++d) ++counts[static_cast<std::size_t>(d)][(key >> ((7 - d) * 8)) & 0xFF];
  }
  PackedPair* from = pairs;
  PackedPair* to = scratch;
  for (int digit = bytes - 1; digit >= 0; --digit) {
    int const shift = (7 - digit) * 8;
    std::array<std::size_t, 256>& count = counts[static_cast<std::size_t>(digit)];
    // One bucket holding every pair: this digit orders nothing.
    if (count[(from[0].key >> shift) & 0xFF] == n) continue;
    std::size_t at = 0;
    for (std::size_t& c : count) at += std::exchange(c, at);
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i].key >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != pairs) std::memcpy(pairs, from, n * sizeof(PackedPair));
}

bool SortByPackedFields(std::span<PackedField const> fields, std::size_t n, std::uint32_t* order) {
  if (n == 0) return true;
  std::vector<Column> columns;
  std::vector<PackedPair> pairs;
  std::vector<PackedPair> scratch;
  std::vector<std::uint8_t> rest;  // each element's bytes past the first word
  std::size_t restWidth = 0;
  try {
    columns = VaryingColumns(fields, n);
    pairs.resize(n);
    scratch.resize(n);
    if (columns.size() > kWordBytes) {
      restWidth = columns.size() - kWordBytes;
      rest.resize(n * restWidth);
    }
  } catch (std::bad_alloc const&) {
    return false;
  }
  std::size_t const word = std::min(columns.size(), kWordBytes);
  // The pairs go in order's order, which the radix passes keep for ties;
  // the keys of elements a few ahead are asked of the processor, as
  // order's may lie anywhere in fields larger than its caches.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      for (PackedField const& field : fields) __builtin_prefetch(field.base + order[i + kAhead] * field.stride);
    }
    std::uint32_t const e = order[i];
    std::uint64_t key = 0;
    for (std::size_t c = 0; c < word; ++c) key = key << 8 | ByteOf(columns[c], e);
    pairs[i] = {word == 0 ? 0 : key << (8 * (kWordBytes - word)), e};
    for (std::size_t c = 0; c < restWidth; ++c) rest[e * restWidth + c] = ByteOf(columns[kWordBytes + c], e);
  }
  if (word > 0) RadixSortPairs(pairs.data(), scratch.data(), n, static_cast<int>(word));
  // Elements equal in the first word stand in their order: the rest of
  // their keys orders them, stably.
  if (restWidth > 0) {
    auto const byRest = [&rest, restWidth](PackedPair const& a, PackedPair const& b) {
      return std::memcmp(&rest[a.element * restWidth], &rest[b.element * restWidth], restWidth) < 0;
    };
    for (std::size_t start = 0; start < n;) {
      std::size_t end = start + 1;
      while (end < n && pairs[end].key == pairs[start].key) ++end;
      if (end - start > 1) std::stable_sort(pairs.begin() + start, pairs.begin() + end, byRest);
      start = end;
    }
  }
  for (std::size_t i = 0; i < n; ++i) order[i] = pairs[i].element;
  return true;
}
