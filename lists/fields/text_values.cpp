#include "lists/fields/text_values.h"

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

void Copy(char const* source, char* destination) {
  std::size_t length = source == nullptr ? 0 : ::strnlen(source, kMaxValueText);
  if (length > 0) std::memcpy(destination, source, length);
  destination[length] = 0;
}

CKVString IdentString(unsigned char const (&bits)[4]) {
  CKVString letters;
  for (int b = 0; b < 26; ++b) {
    if ((bits[b / 8] & (0x80 >> (b % 8))) != 0) letters += static_cast<char>('A' + b);
  }
  return letters;
}
