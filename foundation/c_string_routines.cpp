#include "foundation/c_string_routines.h"

#include <cstdio>
#include <cstring>

#include "foundation/ascii.h"

namespace {

// Formatting goes through a local work buffer of the size the system always
// allowed for formatted text; being on the stack, it keeps the routines
// reentrant.
constexpr int kFormatBufferSize = 8192;

int bounded_length(const char* text, int max) {
  return static_cast<int>(strnlen(text, static_cast<size_t>(max)));
}

// Puts count bytes of src at dest + at and zeroes the buffer from there on.
void place_and_clear(char* dest, int size, int at, const char* src, int count) {
  std::memcpy(dest + at, src, static_cast<size_t>(count));
  std::memset(dest + at + count, 0, static_cast<size_t>(size - at - count));
}

char* bounded_copy(char* dest, int size, const char* src, int limit) {
  if (dest == nullptr || size < 1) return dest;
  if (src == nullptr) {
    std::memset(dest, 0, static_cast<size_t>(size));
    return dest;
  }
  const int max = limit < size - 1 ? limit : size - 1;
  place_and_clear(dest, size, 0, src, bounded_length(src, max < 0 ? 0 : max));
  return dest;
}

char* bounded_concat(char* dest, int size, const char* src, int limit) {
  if (dest == nullptr || src == nullptr || size < 1) return dest;
  const int cur = bounded_length(dest, size);
  if (cur >= size) return dest;  // not terminated within size: leave it alone
  const int room = size - cur - 1;
  const int max = limit < room ? limit : room;
  place_and_clear(dest, size, cur, src, bounded_length(src, max < 0 ? 0 : max));
  return dest;
}

// Formats into the work buffer, bounded to it, then hands the text to
// StringCopy or StringConcat.
char* format_then(char* (*place)(char*, int, const char*), char* dest, int size,
                  const char* format, va_list args) {
  if (dest == nullptr || format == nullptr) return dest;
  char work[kFormatBufferSize];
  if (std::vsnprintf(work, sizeof work, format, args) < 0) work[0] = '\0';
  return place(dest, size, work);
}

bool chars_match(char text, char pattern, bool fold) {
  return fold ? ascii::to_upper(text) == ascii::to_upper(pattern) : text == pattern;
}

// Greedy matching that falls back to the most recent '*' on a mismatch: it
// accepts exactly the texts that trying every split point at each '*'
// accepts, in time proportional to text length times pattern length.
bool match_wild(const char* text, const char* pattern, bool fold) {
  if (text == nullptr || pattern == nullptr) return false;
  const char* star = nullptr;
  const char* star_text = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      star = ++pattern;
      star_text = text;
    } else if (*pattern != '\0' && (*pattern == '?' || chars_match(*text, *pattern, fold))) {
      ++text;
      ++pattern;
    } else if (star != nullptr) {
      pattern = star;
      text = ++star_text;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

char* StringCopy(char* dest, int size, const char* src) {
  return bounded_copy(dest, size, src, size);
}

char* StringNCopy(char* dest, int size, const char* src, int n) {
  return bounded_copy(dest, size, src, n);
}

char* StringConcat(char* dest, int size, const char* src) {
  return bounded_concat(dest, size, src, size);
}

char* StringNConcat(char* dest, int size, const char* src, int n) {
  return bounded_concat(dest, size, src, n);
}

char* StringCopyVargList(char* dest, int size, const char* format, va_list args) {
  return format_then(StringCopy, dest, size, format, args);
}

char* StringConcatVargList(char* dest, int size, const char* format, va_list args) {
  return format_then(StringConcat, dest, size, format, args);
}

char* StringCopyVarg(char* dest, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  StringCopyVargList(dest, size, format, args);
  va_end(args);
  return dest;
}

char* StringConcatVarg(char* dest, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  StringConcatVargList(dest, size, format, args);
  va_end(args);
  return dest;
}

char* FitString(char* text, int n) {
  if (text == nullptr || n < 0) return text;
  const int len = bounded_length(text, n);
  std::memset(text + len, ' ', static_cast<size_t>(n - len));
  text[n] = '\0';
  return text;
}

char* SqueezeString(char* text) {
  return text == nullptr ? text : CompressString(text, 2);
}

char* CompressString(char* text, int flags) {
  if (text == nullptr) return text;
  size_t len = std::strlen(text);
  if (flags == 0) {
    size_t kept = 0;
    for (size_t i = 0; i < len; ++i)
      if (text[i] != ' ') text[kept++] = text[i];
    text[kept] = '\0';
    return text;
  }
  if (flags & 2) {
    while (len > 0 && text[len - 1] == ' ') --len;
    text[len] = '\0';
  }
  if (flags & 1) {
    size_t lead = 0;
    while (lead < len && text[lead] == ' ') ++lead;
    std::memmove(text, text + lead, len - lead + 1);
  }
  return text;
}

char* StringToUpper(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) *p = ascii::to_upper(*p);
  return text;
}

char* StringToLower(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) *p = ascii::to_lower(*p);
  return text;
}

int stricmp(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    if (*a == '\0') return *b != '\0' ? -1 : 0;
    if (*b == '\0') return 1;
    // Signed on purpose: the lists sorted with this order expect bytes 0x80
    // and above before every ASCII character.
    const signed char fa = static_cast<signed char>(ascii::to_upper(*a));
    const signed char fb = static_cast<signed char>(ascii::to_upper(*b));
    if (fa != fb) return fa < fb ? -1 : 1;
  }
}

bool StringMatchWild(const char* text, const char* pattern) {
  return match_wild(text, pattern, false);
}

bool StringIMatchWild(const char* text, const char* pattern) {
  return match_wild(text, pattern, true);
}
