/*
 * Builds three 256-entry byte maps at compile time from the table of letter pairs; casing and
 * comparison are then lookups by byte value. Text is handled one byte per character, so lengths
 * never change.
 */
#include "foundation/text_utilities.h"

#include <array>
#include <cstring>

#include "foundation/mac_roman_table.h"

namespace {

using ByteMap = std::array<unsigned char, 256>;

enum class Fold { kUpper, kLower, kStripDiacritic };

// Starts from the identity map, so a byte that is not in the letter table maps to itself.
constexpr ByteMap make_map(Fold fold) {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
  for (const auto& letter : mac_roman::kLetterCases) {
    switch (fold) {
      case Fold::kUpper: map[letter.lower] = letter.upper; break;
      case Fold::kLower: map[letter.upper] = letter.lower; break;
      case Fold::kStripDiacritic:
        map[letter.lower] = letter.lower_base;
        map[letter.upper] = letter.upper_base;
        break;
    }
  }
  return map;
}

constexpr ByteMap kUpper = make_map(Fold::kUpper);
constexpr ByteMap kLower = make_map(Fold::kLower);
constexpr ByteMap kStripDiacritic = make_map(Fold::kStripDiacritic);

void apply(const ByteMap& map, char* text, int32_t length) {
  if (text == nullptr) return;
  for (int32_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(map[static_cast<unsigned char>(text[i])]);
}

// The cast to unsigned keeps bytes from 0x80 up from becoming negative indexes where char is
// signed. Stripping keeps the case, so with both flags false é becomes e and then E.
unsigned char fold(char c, bool case_sensitive, bool diacritic_sensitive) {
  auto b = static_cast<unsigned char>(c);
  if (!diacritic_sensitive) b = kStripDiacritic[b];
  if (!case_sensitive) b = kUpper[b];
  return b;
}

}  // namespace

void UppercaseText(char* text, int32_t length) { apply(kUpper, text, length); }

void LowercaseText(char* text, int32_t length) { apply(kLower, text, length); }

const std::array<unsigned char, 256>& UppercaseMap() { return kUpper; }

bool EqualString(const char* a, int32_t a_length, const char* b, int32_t b_length,
                 bool case_sensitive, bool diacritic_sensitive) {
  if (a_length != b_length) return false;
  // Both lengths are equal here, so for empty texts neither pointer is read.
  if (a_length <= 0) return true;
  // With nothing to fold, a plain byte comparison gives the answer.
  if (case_sensitive && diacritic_sensitive)
    return std::memcmp(a, b, static_cast<size_t>(a_length)) == 0;
  for (int32_t i = 0; i < a_length; ++i)
    if (fold(a[i], case_sensitive, diacritic_sensitive) !=
        fold(b[i], case_sensitive, diacritic_sensitive))
      return false;
  return true;
}
