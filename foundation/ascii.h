#pragma once

// Character classes of 8-bit text by explicit ASCII sets. The C library's
// <cctype> functions are undefined for negative char values and depend on
// the locale; Mac Roman bytes 0x80 and above must never count as letters,
// digits or white space here.

namespace ascii {

constexpr unsigned char byte(char c) { return static_cast<unsigned char>(c); }

// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_space(char c) {
  const unsigned char b = byte(c);
  return b == 0x20 || (b >= 0x09 && b <= 0x0D);
}
constexpr bool is_digit(char c) { return byte(c) >= '0' && byte(c) <= '9'; }
constexpr bool is_upper(char c) { return byte(c) >= 'A' && byte(c) <= 'Z'; }
constexpr bool is_lower(char c) { return byte(c) >= 'a' && byte(c) <= 'z'; }
constexpr bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// Only a-z and A-Z change; every other byte is returned as it is.
constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 32) : c; }
constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c + 32) : c; }

// Two zero-terminated texts equal with only a-z and A-Z folded together.
constexpr bool equal_folded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (to_upper(*a) != to_upper(*b)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace ascii
