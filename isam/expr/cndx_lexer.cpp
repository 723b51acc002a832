/*
 * Splits condition text into tokens, one per LexScan call, from a position that finish moves
 * forward. The first byte selects the scan for numbers, character constants, text constants, names
 * or operators, and a value found goes into the caller's CndxTokenValue. Input that fits no longer
 * form becomes a one-byte token whose code is that byte, so scanning can go on after it. A
 * negative result from at marks the end of the text.
 */
#include "isam/expr/cndx_lexer.h"

#include <charconv>

namespace isam::expr {
namespace {

bool is_blank(int c) { return (c >= 9 && c <= 13) || c == ' '; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(int c) { return is_letter(c) || c == '_'; }
// The point is part of a name, so a.b is one token.
bool is_name_part(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == '.'; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Columns: word, token.
struct Keyword {
  std::string_view word;
  std::int32_t token;
};
// Matching is exact and case-sensitive: ABS or abs1 is scanned as a field name.
constexpr Keyword kKeywords[] = {
    {"atoi", kTokAtoi},       {"atol", kTokAtol},       {"abs", kTokAbs},
    {"labs", kTokLabs},       {"atof", kTokAtof},       {"fabs", kTokFabs},
    {"ceil", kTokCeil},       {"floor", kTokFloor},     {"fmod", kTokFmod},
    {"strlen", kTokStrlen},   {"strcmp", kTokStrcmp},   {"stricmp", kTokStricmp},
    {"strncmp", kTokStrncmp}, {"strnicmp", kTokStrnicmp}, {"memcmp", kTokMemcmp},
};

double decimal_as_real(std::string_view digits) {
  double v = 0.0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

}  // namespace

// Other bytes stand for themselves: an escaped quote gives the quote, and \0 gives the digit 0
// (48), not a zero byte.
int cndx_escape_value(int c) {
  switch (c) {
    case 'a': case 'A': return 7;
    case 'b': case 'B': return 8;
    case 'f': case 'F': return 12;
    case 'n': case 'N': return 10;
    case 'r': case 'R': return 13;
    case 't': case 'T': return 9;
    case 'v': case 'V': return 11;
    default: return c;
  }
}

std::int32_t CndxLexer::finish(std::size_t start, std::size_t end, std::int32_t token) {
  // Moves on even when the token is too long, so the next scan starts behind it.
  pos_ = end;
  return end - start > kMaxTokenLength ? kTokTooLong : token;
}

std::int32_t CndxLexer::LexScan(CndxTokenValue* value) {
  while (is_blank(at(pos_))) ++pos_;
  const std::size_t s = pos_;
  const int c = at(s);
  if (c < 0) return kTokEnd;

  // A sign is not part of a number: -5 gives the token '-' and then 5. A point needs a digit after
  // it to start a number.
  if (is_digit(c) || (c == '.' && is_digit(at(s + 1)))) return scan_number(s, value);
  if (c == '\'') return scan_char(s, value);
  if (c == '"') {
    const std::size_t end = text_constant_end(s);
    if (end != 0) {
      const std::int32_t token = finish(s, end, kTokText);
      // Runs after the length check and leaves out both quotes.
      if (token == kTokText) unescape_text(s + 1, end - 1, &value->text);
      return token;
    }
    return finish(s, s + 1, c);
  }
  if (is_name_start(c)) {
    std::size_t e = s + 1;
    while (is_name_part(at(e))) ++e;
    const std::string_view word = text_.substr(s, e - s);
    for (const Keyword& k : kKeywords)
      if (k.word == word) return finish(s, e, k.token);
    value->name = word;
    return finish(s, e, kTokFieldName);
  }
  const int n = at(s + 1);
  switch (c) {
    case '&': if (n == '&') return finish(s, s + 2, kTokLogAnd); break;
    case '|': if (n == '|') return finish(s, s + 2, kTokLogOr); break;
    case '<': return n == '=' ? finish(s, s + 2, kTokLE) : finish(s, s + 1, kTokLT);
    case '>': return n == '=' ? finish(s, s + 2, kTokGE) : finish(s, s + 1, kTokGT);
    case '=': if (n == '=') return finish(s, s + 2, kTokEQ); break;
    case '!': if (n == '=') return finish(s, s + 2, kTokNE); break;
    default: break;
  }
  return finish(s, s + 1, c);
}

std::int32_t CndxLexer::scan_number(std::size_t s, CndxTokenValue* value) {
  // Without a hex digit after the x, the 0 is a decimal number and the x starts a name.
  if (at(s) == '0' && (at(s + 1) == 'x' || at(s + 1) == 'X') && hex_value(at(s + 2)) >= 0) {
    std::size_t i = s + 2;
    std::uint32_t v = 0;
    // Eight digits fill 32 bits; a ninth starts the next token.
    for (int digits = 0; digits < 8 && hex_value(at(i)) >= 0; ++digits, ++i)
      v = (v << 4) | static_cast<std::uint32_t>(hex_value(at(i)));
    value->word = v;
    if (at(i) == 'u' || at(i) == 'U') return finish(s, i + 1, kTokUnsigned);
    // Unlike a decimal, a hex constant without u stays signed: 0xFFFFFFFF is -1.
    return finish(s, i, kTokSigned);
  }

  std::size_t i = s;
  std::uint64_t v = 0;
  bool big = false;
  while (is_digit(at(i))) {
    if (!big) {
      v = v * 10 + static_cast<std::uint64_t>(at(i) - '0');
      // Adding stops once v passes UINT32_MAX, so v stays below 2^36 and cannot overflow.
      big = v > UINT32_MAX;
    }
    ++i;
  }
  const std::string_view digits = text_.substr(s, i - s);

  if (at(i) == '.') {
    std::size_t j = i + 1;
    while (is_digit(at(j))) ++j;
    // An exponent needs a digit after the point and one of its own: 1.5e3 is one token, but 1.e3
    // gives the real 1. and the name e3.
    if (j > i + 1 && (at(j) == 'e' || at(j) == 'E')) {
      std::size_t k = j + 1;
      if (at(k) == '+' || at(k) == '-') ++k;
      if (is_digit(at(k))) {
        while (is_digit(at(k))) ++k;
        j = k;
      }
    }
    value->real = decimal_as_real(text_.substr(s, j - s));
    return finish(s, j, kTokReal);
  }

  const bool suffixed = at(i) == 'u' || at(i) == 'U';
  const std::size_t end = suffixed ? i + 1 : i;
  if (big) {
    // Past 4294967295 the number becomes real, even with a u, which is consumed.
    value->real = decimal_as_real(digits);
    return finish(s, end, kTokReal);
  }
  value->word = static_cast<std::uint32_t>(v);
  // So 2147483647 is signed and 2147483648 unsigned.
  if (suffixed || v > INT32_MAX) return finish(s, end, kTokUnsigned);
  return finish(s, end, kTokSigned);
}

std::int32_t CndxLexer::scan_char(std::size_t s, CndxTokenValue* value) {
  const int b1 = at(s + 1);
  if (b1 == '\\') {
    const int b2 = at(s + 2);
    if (b2 == 'x' || b2 == 'X') {
      std::size_t i = s + 3;
      int v = 0;
      int digits = 0;
      for (; digits < 2 && hex_value(at(i)) >= 0; ++digits, ++i) v = v * 16 + hex_value(at(i));
      // Takes one or two hex digits, '\x41' giving 65; with none, or with a third, the opening
      // quote becomes a token of its own.
      if (digits > 0 && at(i) == '\'') {
        value->word = static_cast<std::uint32_t>(v);
        return finish(s, i + 1, kTokSigned);
      }
    } else if (b2 >= 0 && b2 != '\n' && at(s + 3) == '\'') {
      value->word = static_cast<std::uint32_t>(cndx_escape_value(b2));
      return finish(s, s + 4, kTokSigned);
    } else if (b2 == '\'') {
      // The four-byte form is tested first; here the backslash stands directly between two quotes
      // and gives 39 as well.
      value->word = '\'';
      return finish(s, s + 3, kTokSigned);
    }
  } else if (b1 >= 0 && b1 != '\n' && b1 != '\r' && b1 != '\'' && at(s + 2) == '\'') {
    value->word = static_cast<std::uint32_t>(b1);
    return finish(s, s + 3, kTokSigned);
  }
  return finish(s, s + 1, '\'');
}

// One past the closing double quote of a text constant starting at s, or 0
// when there is none (the quote is then a token of its own).
std::size_t CndxLexer::text_constant_end(std::size_t s) const {
  std::size_t i = s + 1;
  for (;;) {
    const int c = at(i);
    if (c < 0) return 0;
    if (c == '"') return i + 1;
    if (c == '\\') {
      // A backslash takes the next byte along, so an escaped quote does not close the constant.
      const int n = at(i + 1);
      if (n < 0 || n == '\n') return 0;
      i += 2;
    } else {
      ++i;
    }
  }
}

void CndxLexer::unescape_text(std::size_t i, std::size_t stop, std::string* out) const {
  out->clear();
  while (i < stop) {
    const int c = at(i);
    if (c != '\\') {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const int e = at(i + 1);
    if (e == 'x' || e == 'X') {
      // For example \x4Gz gives byte 4 and z, while \xGz gives z alone.
      const int d1 = i + 2 < stop ? hex_value(at(i + 2)) : -1;
      if (d1 < 0) {
        i += 3;  // the backslash, the x and the byte after them are dropped
      } else {
        const int d2 = i + 3 < stop ? hex_value(at(i + 3)) : -1;
        out->push_back(static_cast<char>(d2 < 0 ? d1 : d1 * 16 + d2));
        i += 4;  // a lone digit takes the byte after it along
      }
    } else {
      out->push_back(static_cast<char>(cndx_escape_value(e)));
      i += 2;
    }
  }
  // The constant is kept as a zero-terminated copy: an escaped zero ends it.
  const std::size_t zero = out->find('\0');
  if (zero != std::string::npos) out->resize(zero);
}

}  // namespace isam::expr
