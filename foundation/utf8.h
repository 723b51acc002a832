#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 sequences one character at a time.

namespace utf8 {

// Decodes the sequence at text[*pos] and moves *pos past it. Returns the
// code point, or -1 (pos unchanged) for a malformed, truncated, overlong or
// surrogate sequence. Requires *pos < text.size().
int32_t Decode(std::string_view text, size_t* pos);

// Appends the sequence of a code point up to 0x10FFFF. May throw
// std::bad_alloc like any string growth.
void Append(char32_t code_point, std::string& out);

}  // namespace utf8
