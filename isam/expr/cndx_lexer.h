// The condition language's scanner: one token at a time, longest match
// first, the earlier rule winning a tie. A zero byte in the text reads as a
// blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace isam::expr {

// Token numbers. Single-character operators and punctuation, and any byte
// that starts no other token, are their own byte value (1 to 255).
enum CndxToken : std::int32_t {
  kTokEnd = 0,
  kTokTooLong = -1000,  // a token of 100 characters or more; taken as the end
  kTokFieldName = 257,
  kTokText = 258,
  kTokSigned = 259,
  kTokUnsigned = 260,
  kTokReal = 261,
  kTokLogAnd = 262,
  kTokLogOr = 263,
  kTokLT = 264,
  kTokLE = 265,
  kTokEQ = 266,
  kTokNE = 267,
  kTokGT = 268,
  kTokGE = 269,
  kTokAtoi = 274,
  kTokAtol = 275,
  kTokAbs = 276,
  kTokLabs = 277,
  kTokFabs = 278,
  kTokAtof = 279,
  kTokCeil = 280,
  kTokFloor = 281,
  kTokFmod = 282,
  kTokStrlen = 283,
  kTokStrcmp = 284,
  kTokStricmp = 285,
  kTokStrncmp = 286,
  kTokStrnicmp = 287,
  kTokMemcmp = 288,
};

// Longest token text the scanner hands out; one more ends the text.
inline constexpr std::size_t kMaxTokenLength = 99;

struct CndxTokenValue {
  std::uint32_t word = 0;  // signed or unsigned constant, as 32 bits
  double real = 0.0;
  std::string_view name;   // field name: a view into the condition's text
  std::string text;        // text constant: unescaped, up to its first zero byte
};

class CndxLexer {
 public:
  explicit CndxLexer(std::string_view text) : text_(text) {}

  // Next token and its value. May throw std::bad_alloc for a text constant.
  std::int32_t LexScan(CndxTokenValue* value);

 private:
  // The byte at i, a zero byte read as a blank; -1 past the end.
  int at(std::size_t i) const {
    if (i >= text_.size()) return -1;
    const auto c = static_cast<unsigned char>(text_[i]);
    return c == 0 ? ' ' : c;
  }
  std::int32_t scan_number(std::size_t start, CndxTokenValue* value);
  std::int32_t scan_char(std::size_t start, CndxTokenValue* value);
  std::size_t text_constant_end(std::size_t start) const;
  void unescape_text(std::size_t start, std::size_t end, std::string* out) const;
  std::int32_t finish(std::size_t start, std::size_t end, std::int32_t token);

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Value of an escaped byte after a backslash in a character or text constant
// (the hex form excepted).
int cndx_escape_value(int c);

}  // namespace isam::expr
