#pragma once

#include <string_view>

#include "foundation/kv_string.h"

// A copy in which every CR LF pair, then every remaining CR, is one space.
CKVString CrLfToSpace(CKVString const& text);

// Copies at most 255 characters of source and a terminating zero into a
// value buffer (kValueBufferSize bytes).
void Copy(char const* source, char* destination);
// Copy of the text's first 255 characters, and the same with every CR LF
// pair, then every remaining CR, as one space (Copy of CrLfToSpace),
// without a string made between.
void CopyText(std::string_view text, char* destination);
void CopyTextCrLfToSpace(std::string_view text, char* destination);

// The identifier letters of a 32-bit set: "A" + b for each set bit b from 0
// to 25, bit 0 being the most significant bit of the first byte.
CKVString IdentString(unsigned char const (&bits)[4]);
