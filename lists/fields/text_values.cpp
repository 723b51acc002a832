#include "lists/fields/text_values.h"

#include <algorithm>
#include <cstring>

#include "lists/records/data_type.h"

CKVString CrLfToSpace(CKVString const& text) {
  CKVString result(text);
  // Replace changes the first occurrence; the space never forms a new one.
  while (result.Replace("\r\n", " ")) {
  }
  while (result.Replace("\r", " ")) {
  }
  return result;
}

void CopyText(std::string_view text, char* destination) {
  std::size_t const length = std::min(text.size(), static_cast<std::size_t>(kMaxValueText));
  if (length > 0) std::memcpy(destination, text.data(), length);
  destination[length] = 0;
}

void Copy(char const* source, char* destination) {
  CopyText(source == nullptr ? std::string_view() : std::string_view(source, ::strnlen(source, kMaxValueText)),
           destination);
}

void CopyTextCrLfToSpace(std::string_view text, char* destination) {
  // One pass: a space put for a pair or a CR never meets the next
  // character as part of a pair, as the replacements of CrLfToSpace find.
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size() && out < static_cast<std::size_t>(kMaxValueText); ++i) {
    char const c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      destination[out++] = ' ';
    } else {
      destination[out++] = c;
    }
  }
  destination[out] = 0;
}

CKVString IdentString(unsigned char const (&bits)[4]) {
  CKVString letters;
  for (int b = 0; b < 26; ++b) {
    if ((bits[b / 8] & (0x80 >> (b % 8))) != 0) letters += static_cast<char>('A' + b);
  }
  return letters;
}
