// A stable sort of element numbers by keys of bytes: each element's key is
// its fields' bytes one after another, compared as memcmp compares them.
// Byte columns that hold the same byte in every element decide nothing and
// are left out, so most keys pack into one 64-bit word and sort by radix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// An element number with its key's first (or only) eight bytes, the first
// byte highest.
struct PackedPair {
  std::uint64_t key = 0;
  std::uint32_t element = 0;
};

// Orders pairs (n of them) stably by the first `bytes` (1 to 8) bytes of
// their keys, through scratch (room for n); the result is in pairs.
void RadixSortPairs(PackedPair* pairs, PackedPair* scratch, std::size_t n, int bytes);

// One field of every element's key: `size` bytes at base + element ×
// stride, every bit inverted when `invert` (a descending key).
struct PackedField {
  std::uint8_t const* base = nullptr;
  std::size_t stride = 0;
  std::size_t size = 0;
  bool invert = false;
};

// Sorts order (n entries, each of the element numbers 0 to n - 1 once) by
// the elements' keys, stably: elements with equal keys keep the order they
// had in it. False, order as it was, when memory runs out.
bool SortByPackedFields(std::span<PackedField const> fields, std::size_t n, std::uint32_t* order);
