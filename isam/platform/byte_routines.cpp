/*
 * Copies and compares raw bytes, names and numbers without keeping state between calls. The two
 * copying routines do nothing for an empty length; the name comparison relies on both strings
 * being terminated.
 */
#include "isam/platform/byte_routines.h"

#include <cstring>


void cpynbuf(char* dst, const char* src, std::size_t n) {
  if (dst == nullptr || n == 0) return;
  if (src == nullptr) {
    std::memset(dst, 0, n);
    return;
  }
  // Looks at no more than n - 1 bytes of src, so a longer field needs no terminator: with n = 4,
  // "abcdef" is stored as "abc" and a zero.
  std::size_t len = strnlen(src, n - 1);
  std::memcpy(dst, src, len);
  dst[len] = '\0';
}

void BlockMove(const void* src, void* dst, int32_t n) {
  if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n));
}

int16_t ixfloor_log2(uint32_t v) {
  int16_t r = 0;
  // Counts the shifts that bring v down to 1: 10 goes to 5, 2 and 1, giving 3.
  while (v > 1) {
    v >>= 1;
    ++r;
  }
  return r;
}

int ixcfill(const void* buffer, uint8_t byte, std::size_t n) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != byte) return 1;
  return 0;
}

int ixrt_filcmp(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  bool in_member = false;   // past the separator, names compare exactly
  for (std::size_t i = 0;; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    int x = in_member ? ca : fold(ca);
    int y = in_member ? cb : fold(cb);
    if (x != y) return x - y;
    if (ca == '\0') return 0;
    if (ca == static_cast<unsigned char>(IX_MEMBER_SEPARATOR)) in_member = true;
  }
}

int IXCOMP(const void* a, const void* b, std::size_t n) {
  return ixcomp_bytes(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), n);
}

int ixcmpdlng(uint32_t a_high, uint32_t a_low, uint32_t b_high, uint32_t b_low) {
  const uint64_t a = (uint64_t{a_high} << 32) | a_low;
  const uint64_t b = (uint64_t{b_high} << 32) | b_low;
  return a < b ? -1 : (a > b ? 1 : 0);
}
