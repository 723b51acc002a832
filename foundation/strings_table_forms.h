#pragma once

// The two text forms of string tables, over decoded characters. Used by
// ParseStringsTable, which decodes the bytes first; each answers false on
// malformed input (out may then hold a part) and may throw std::bad_alloc.

#include <string>
#include <string_view>

#include "foundation/strings_table.h"

bool ParseOldStyleStrings(std::u32string_view text, StringsTable* out);
bool ParseXmlPropertyList(std::u32string_view text, StringsTable* out);

// Sets the entry of key to value, both given as characters already checked
// to be Unicode scalar values; a repeated key keeps its last value.
void StoreStringsEntry(std::u32string_view key, std::u32string_view value, StringsTable* out);

// Unicode scalar values: up to 0x10FFFF, no surrogates.
constexpr bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }
