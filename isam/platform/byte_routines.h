// Small byte and name routines used throughout the engine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/byte_order.h"

// Copies at most n - 1 characters of src into dst and always terminates;
// a null src zero-fills all n bytes. Nothing happens for n = 0.
void cpynbuf(char* dst, const char* src, std::size_t n);

// Overlapping copy of n bytes from src to dst; nothing for n <= 0.
void BlockMove(const void* src, void* dst, int32_t n);

// The whole part of log2(v): 0 for v of 0 or 1.
int16_t ixfloor_log2(uint32_t v);

// Returns: 1 when any of the n bytes differs from `byte`, else 0.
int ixcfill(const void* buffer, uint8_t byte, std::size_t n);

// Separates a superfile host's name from a member's name in a file name.
inline constexpr char IX_MEMBER_SEPARATOR = '!';

// Compares two file names: case-insensitively (ASCII letters) up to the
// member separator '!', case-sensitively from there on.
// Returns: 0 when equal, else negative or positive as a is smaller or
// greater.
int ixrt_filcmp(const char* a, const char* b);

// Copies n bytes from src to dst, which do not overlap: a key's few bytes
// by two loads and two stores (overlapping when n is no power of two),
// where GCC calls the C library for a length it knows only at run time, as
// every key length is. Longer copies are memcpy's.
[[gnu::always_inline]] inline void ixcopy_key(void* dst, const void* src, std::size_t n) {
  auto* to = static_cast<uint8_t*>(dst);
  const auto* from = static_cast<const uint8_t*>(src);
  const auto pair = [&](auto word) {
    decltype(word) head;
    decltype(word) tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
  };
  if (n >= 8 && n <= 16) {
    pair(uint64_t{});
  } else if (n >= 4 && n < 8) {
    pair(uint32_t{});
  } else {
    std::memcpy(dst, src, n);
  }
}

// Compares n bytes as unsigned values. Key comparisons are built on it.
// Returns: 0 when equal, else the 1-based position of the first differing
// byte, positive when a's byte is greater and negative when it is smaller.
int IXCOMP(const void* a, const void* b, std::size_t n);

// IXCOMP for the key searches, inline so that where n is known the compiler
// reduces it to a load and a compare or two. Words are read most
// significant byte first, so the words compare as their bytes do and the
// highest differing bit lies in the first differing byte. Forced inline:
// GCC left it a call even where n was a constant, in the node searches.
[[gnu::always_inline]] inline int ixcomp_bytes(const uint8_t* a, const uint8_t* b, std::size_t n) {
  const auto differ = [](std::size_t at, uint64_t u, uint64_t v) {
    const int position = static_cast<int>(at) + std::countl_zero(u ^ v) / 8 + 1;
    return u > v ? position : -position;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t u = codec::load_be64(a + i);
    const uint64_t v = codec::load_be64(b + i);
    if (u != v) return differ(i, u, v);
  }
  if (i + 4 <= n) {
    const uint64_t u = uint64_t{codec::load_be32(a + i)} << 32;
    const uint64_t v = uint64_t{codec::load_be32(b + i)} << 32;
    if (u != v) return differ(i, u, v);
    i += 4;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? static_cast<int>(i) + 1 : -static_cast<int>(i) - 1;
  }
  return 0;
}

// Compares two unsigned 64-bit values given as 32-bit halves.
// Returns: -1, 0 or 1 as a is smaller than, equal to or greater than b.
int ixcmpdlng(uint32_t a_high, uint32_t a_low, uint32_t b_high, uint32_t b_low);
