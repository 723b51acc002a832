#pragma once

#include <array>
#include <cstdint>

// Case and diacritic rules of Mac Roman text: upper- and lower-casing in
// place, and text equality with optional case and diacritic folding. Letters
// change case only where Mac Roman holds both forms (mac_roman_table.h).

// Converts length bytes of text to upper case, or to lower case, in place.
// A length below 1 or a null text does nothing.
void UppercaseText(char* text, int32_t length);
void LowercaseText(char* text, int32_t length);
// The upper-case form of each byte value, the map UppercaseText applies.
const std::array<unsigned char, 256>& UppercaseMap();

// True when the two texts are equal: same length and, byte for byte, equal
// after folding case (when case_sensitive is false) and removing diacritics
// (when diacritic_sensitive is false). Both flags true compares the bytes.
bool EqualString(const char* a, int32_t a_length, const char* b, int32_t b_length,
                 bool case_sensitive, bool diacritic_sensitive);
