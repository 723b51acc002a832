#include <climits>
#include <cstdlib>
#include <cstring>

#include "isam/expr/cndx_values.h"

namespace isam::expr {
namespace {

// Texts longer than this convert to 0, as the conversions work on a bounded
// zero-terminated copy.
constexpr std::uint32_t kMaxConvertedText = 126;

int signed_byte(std::uint8_t b, bool fold_case) {
  if (fold_case && b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
  return static_cast<std::int8_t>(b);
}

// The byte at position i, where i may be one past the text; 0 when the byte
// lies outside what may be read (the record's end).
std::uint8_t byte_at(const CndxText& t, std::uint32_t i) { return i < t.readable ? t.p[i] : 0; }

// Texts without an address sort before those with one; true when that
// decides, with the answer in *result.
bool address_rule(const CndxText& a, const CndxText& b, std::int32_t* result) {
  if (a.p != nullptr && b.p != nullptr) return false;
  *result = a.p ? 1 : (b.p ? -1 : 0);
  return true;
}

bool bounded_copy(const CndxText& t, char (&buffer)[kMaxConvertedText + 1]) {
  if (t.p == nullptr || t.length > kMaxConvertedText) return false;
  std::memcpy(buffer, t.p, t.length);
  buffer[t.length] = '\0';
  return true;
}

}  // namespace

std::int32_t StrComp(const CndxText& a, const CndxText& b, bool fold_case) {
  std::int32_t result = 0;
  if (address_rule(a, b, &result)) return result;
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  for (std::uint32_t i = 0; i < a.length; ++i) {
    const int ca = signed_byte(a.p[i], fold_case);
    const int cb = signed_byte(b.p[i], fold_case);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

std::int32_t StrNComp(const CndxText& a, const CndxText& b, std::int32_t n, bool fold_case) {
  std::int32_t result = 0;
  if (address_rule(a, b, &result)) return result;
  for (std::int32_t k = 0; k < n; ++k) {
    const auto i = static_cast<std::uint32_t>(k);
    const int ca = signed_byte(byte_at(a, i), fold_case);
    const int cb = signed_byte(byte_at(b, i), fold_case);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (i >= a.length || i >= b.length) return 0;
  }
  return 0;
}

std::int32_t runMemoryCompare(const CndxText& a, const CndxText& b, std::int32_t n) {
  std::int32_t result = 0;
  if (address_rule(a, b, &result)) return result;
  if (static_cast<std::int64_t>(a.length) < n) return -1;
  if (static_cast<std::int64_t>(n) > b.length) return 1;
  // A count of zero or below compares nothing (rather than a huge size).
  for (std::int32_t i = 0; i < n; ++i)
    if (a.p[i] != b.p[i]) return static_cast<std::int32_t>(a.p[i]) - static_cast<std::int32_t>(b.p[i]);
  return 0;
}

std::int32_t cndx_atol(const CndxText& t) {
  char buffer[kMaxConvertedText + 1];
  if (!bounded_copy(t, buffer)) return 0;
  // long is 64-bit here: read wide, then hold to the 32-bit range that the
  // language's integers have.
  const long v = std::strtol(buffer, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

double cndx_atof(const CndxText& t) {
  char buffer[kMaxConvertedText + 1];
  if (!bounded_copy(t, buffer)) return 0.0;
  return std::strtod(buffer, nullptr);
}

}  // namespace isam::expr
