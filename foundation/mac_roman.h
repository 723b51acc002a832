#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between Mac Roman text and Unicode (UTF-8, UTF-16), all driven
// by the one table in mac_roman_table.h. Every Mac Roman byte has a Unicode
// character; the way back fails for characters outside Mac Roman.

namespace mac_roman {

// The Unicode character of a Mac Roman byte.
char32_t ToUnicode(unsigned char byte);

// The Mac Roman byte of a Unicode character, or -1 when Mac Roman has none.
int FromUnicode(char32_t code_point);

// Appends the UTF-8 form of length Mac Roman bytes to out. False only when
// memory runs out (out is then unchanged).
bool AppendUtf8(const char* text, size_t length, std::string& out);

// Appends the Mac Roman form of UTF-8 text to out. False on malformed UTF-8,
// a character outside Mac Roman, or memory running out; out then holds what
// was converted before the failing character.
bool AppendFromUtf8(std::string_view utf8, std::string& out);

// Appends the UTF-16 form of length Mac Roman bytes to out. False only when
// memory runs out (out is then unchanged).
bool AppendUtf16(const char* text, size_t length, std::u16string& out);

// Converts UTF-16 code units into dest, writing at most capacity bytes and no
// terminator. Stops at the first unit that has no Mac Roman character (a
// surrogate, or a character outside the set) or when dest is full. Returns the
// number of bytes written; *complete tells whether every unit was converted.
size_t FromUtf16(const char16_t* units, size_t count, char* dest, size_t capacity,
                 bool* complete);

}  // namespace mac_roman
